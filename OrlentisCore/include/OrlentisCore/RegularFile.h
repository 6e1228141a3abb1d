// Opening a file that the application reads by path, only when it is a
// regular file. A FIFO, a device or a socket put where a picture, a track or
// a dropped file is expected makes a plain open() wait for a writer that
// never comes, and takes the thread that opened it with it. The open here
// never waits, looks at what it actually opened (so something swapped in
// after any earlier look at the path is caught too), and refuses everything
// but a regular file before a byte is read.
#pragma once

#include "OrlentisCore/Error.h"
#include "OrlentisCore/FileDescriptor.h"

#include <QByteArray>
#include <QString>

namespace orlentis {

// The path names a FIFO, a device or a socket: not a file with content of its own.
class NotRegularFileError : public FileError {
public:
    // `mode` is the st_mode the opened descriptor reported.
    NotRegularFileError(const QString& path, unsigned mode);
};

namespace RegularFile {

enum class Links {
    follow,
    // For a path whose links the caller has already resolved: a link put
    // in the last place since then fails the open (ELOOP).
    refuse,
};

// `path` open for reading, with blocking reads, closed on exec. Throws
// FileError::reading() when it cannot be opened (EISDIR for a folder) and
// NotRegularFileError for anything else that is not a regular file.
FileDescriptor open(const QString& path, Links links = Links::follow);

// The whole file at `path`, opened as above. Throws FileError.
QByteArray read(const QString& path, Links links = Links::follow);

} // namespace RegularFile

} // namespace orlentis
