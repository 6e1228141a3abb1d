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

#include <optional>

namespace orlentis {

// The path names a FIFO, a device or a socket: not a file with content of its own.
class NotRegularFileError : public FileError {
public:
    // `mode` is the st_mode the opened descriptor reported.
    NotRegularFileError(const QString& path, unsigned mode);
};

// The file holds more than its reader takes.
class FileTooLargeError : public FileError {
public:
    FileTooLargeError(const QString& path, qint64 size, qint64 maximum);
    // The file's size, or as much of it as was seen when it grew meanwhile.
    qint64 size() const { return m_size; }

private:
    qint64 m_size;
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

// The whole file at `path`, opened as above. Throws FileError; with a
// `maximum`, FileTooLargeError for a file of more bytes than that, told by
// the opened file's size and never reading past it (one that grows while it
// is read is caught too).
QByteArray read(const QString& path, Links links = Links::follow, std::optional<qint64> maximum = std::nullopt);

} // namespace RegularFile

} // namespace orlentis
