// Writing a whole file from memory (see FileWriting.h).
#include "OrlentisCore/FileWriting.h"

#include "OrlentisCore/Error.h"
#include "OrlentisCore/FileDescriptor.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace orlentis {

FileError writeError(const QString& path, int errorNumber)
{
    return FileError::fromErrno(QStringLiteral("Couldn\u2019t write \u201C%1\u201D").arg(QFileInfo(path).fileName()), errorNumber);
}

void writeWholeFile(const QString& path, const char* bytes, qint64 size)
{
    const auto failure = [&path](int code) { return writeError(path, code); };
    FileDescriptor file(::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (file.get() < 0)
        throw failure(errno);
    if (const int writing = writeAll(file.get(), bytes, size_t(size)); writing != 0)
        throw failure(writing);
    // Some file systems report a failed write only when the file is closed.
    if (const int closing = file.close(); closing != 0)
        throw failure(closing);
}

} // namespace orlentis
