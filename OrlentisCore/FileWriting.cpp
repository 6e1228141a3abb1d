// Writing a whole file from memory (see FileWriting.h).
#include "OrlentisCore/FileWriting.h"

#include "OrlentisCore/Error.h"
#include "OrlentisCore/FileDescriptor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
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

int folderWriteError(const QString& folder)
{
    QString existing = QDir::cleanPath(folder);
    struct stat st { };
    while (::stat(QFile::encodeName(existing).constData(), &st) != 0) {
        if (errno != ENOENT)
            return errno;
        const QString parent = QFileInfo(existing).path();
        if (parent == existing)
            return ENOENT;
        existing = parent;
    }
    if (!S_ISDIR(st.st_mode))
        return ENOTDIR;
    const QByteArray path = QFile::encodeName(existing);
    struct statvfs disk { };
    if (::statvfs(path.constData(), &disk) == 0) {
        if (disk.f_flag & ST_RDONLY)
            return EROFS;
        if (quint64(disk.f_bavail) * disk.f_frsize < (quint64(1) << 20))
            return ENOSPC;
    }
    // Making a file says what no look at the modes can (an ACL, a file
    // system that refuses): unnamed where it can be, else under a hidden
    // name that goes at once.
    FileDescriptor probe(::open(path.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (probe.get() >= 0)
        return 0;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return errno;
    const QByteArray hidden = path + "/.orlentis-write-check-" + QByteArray::number(::getpid());
    probe = FileDescriptor(::open(hidden.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (probe.get() < 0)
        return errno;
    ::unlink(hidden.constData());
    return 0;
}

} // namespace orlentis
