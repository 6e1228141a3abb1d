// Opening files for reading only when they are regular files (see RegularFile.h).
#include "OrlentisCore/RegularFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orlentis {

namespace {

QString kindOf(unsigned mode)
{
    if (S_ISFIFO(mode))
        return QStringLiteral("a named pipe (FIFO)");
    if (S_ISCHR(mode))
        return QStringLiteral("a character device");
    if (S_ISBLK(mode))
        return QStringLiteral("a block device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("a special file");
}

} // namespace

NotRegularFileError::NotRegularFileError(const QString& path, unsigned mode)
    : FileError(QStringLiteral("\u201C%1\u201D is not a regular file.").arg(QFileInfo(path).fileName()), EINVAL,
        QStringLiteral("%1 is %2.").arg(path, kindOf(mode)))
{
}

namespace RegularFile {

FileDescriptor open(const QString& path, Links links)
{
    // O_NONBLOCK: opening a FIFO for reading otherwise waits for a writer.
    int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    if (links == Links::refuse)
        flags |= O_NOFOLLOW;
    FileDescriptor file(::open(QFile::encodeName(path).constData(), flags));
    if (file.get() < 0)
        throw FileError::reading(path, errno);
    struct stat status { };
    if (::fstat(file.get(), &status) != 0)
        throw FileError::reading(path, errno);
    if (S_ISDIR(status.st_mode))
        throw FileError::reading(path, EISDIR);
    if (!S_ISREG(status.st_mode))
        throw NotRegularFileError(path, status.st_mode);
    // A regular file: reads wait for the disk as readers expect.
    const int state = ::fcntl(file.get(), F_GETFL);
    if (state < 0 || ::fcntl(file.get(), F_SETFL, state & ~O_NONBLOCK) != 0)
        throw FileError::reading(path, errno);
    return file;
}

QByteArray read(const QString& path, Links links)
{
    const FileDescriptor file = open(path, links);
    QByteArray data;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(file.get(), chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw FileError::reading(path, errno);
        }
        if (n == 0)
            break;
        data.append(chunk, n);
    }
    return data;
}

} // namespace RegularFile

} // namespace orlentis
