// Writing a whole file from memory so that a failure keeps the system's own
// reason (a full disk, no permission): a short write is continued, not taken
// for the end, and the error number reaches the caller.
#pragma once

#include "OrlentisCore/Error.h"

#include <QByteArray>
#include <QString>

namespace orlentis {

// The error of a write to `path` that failed with `errorNumber`, naming the file.
FileError writeError(const QString& path, int errorNumber);

// Makes `bytes` the whole content of `path`, creating the file or emptying
// it first. Throws FileError with the system's error number.
void writeWholeFile(const QString& path, const char* bytes, qint64 size);
inline void writeWholeFile(const QString& path, const QByteArray& bytes)
{
    writeWholeFile(path, bytes.constData(), bytes.size());
}

// Why files cannot be saved in `folder` now, as an error number: 0 when a
// file can be made there and its disk has room; EROFS for a read-only disk,
// EACCES without permission, ENOSPC for a full disk (less than a megabyte
// left), ENOTDIR where a file stands in the way. A folder not made yet is
// judged by the nearest one above it that exists, where it would be made.
int folderWriteError(const QString& folder);

} // namespace orlentis
