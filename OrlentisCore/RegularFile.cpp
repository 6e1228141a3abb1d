// Opening files for reading only when they are regular files (see RegularFile.h).
#include "OrlentisCore/RegularFile.h"

#include "OrlentisCore/ByteCount.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orlentis {

namespace {

// Names the file type for the error's detail text. It is called once regular files and folders
// have been ruled out, so the last line takes whatever type is left.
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

// `size` is the file's full size when the check before reading refuses it, but only the bytes read
// so far, `maximum` + 1, when the reading loop does.
FileTooLargeError::FileTooLargeError(const QString& path, qint64 size, qint64 maximum)
    : FileError(QStringLiteral("\u201C%1\u201D is %2; files of up to %3 are read.")
                    .arg(QFileInfo(path).fileName(), formatByteCount(size), formatByteCount(maximum)),
        EFBIG, QStringLiteral("%1 holds %2 bytes, more than %3.").arg(path).arg(size).arg(maximum))
    , m_size(size)
{
}

namespace RegularFile {

FileDescriptor open(const QString& path, Links links)
{
    // O_NONBLOCK: opening a FIFO for reading otherwise waits for a writer.
    int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    // This covers the last part of the path only: a link there fails with ELOOP, while linked
    // folders on the way are still followed.
    if (links == Links::refuse)
        flags |= O_NOFOLLOW;
    FileDescriptor file(::open(QFile::encodeName(path).constData(), flags));
    if (file.get() < 0)
        throw FileError::reading(path, errno);
    struct stat status { };
    // The open descriptor is asked, not the path, so the file checked is the one read even if the
    // name is replaced meanwhile.
    if (::fstat(file.get(), &status) != 0)
        throw FileError::reading(path, errno);
    // Opening a folder for reading succeeds, so it has to be refused here.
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

QByteArray read(const QString& path, Links links, std::optional<qint64> maximum)
{
    const FileDescriptor file = open(path, links);
    // Refuses a large file before reading any of it. The loop still counts, as a file can grow or
    // report a size of 0.
    if (maximum) {
        struct stat status { };
        if (::fstat(file.get(), &status) != 0)
            throw FileError::reading(path, errno);
        if (status.st_size > *maximum)
            throw FileTooLargeError(path, status.st_size, *maximum);
    }
    QByteArray data;
    char chunk[65536];
    for (;;) {
        // One byte past the maximum is enough to know it is too much.
        const size_t wanted = maximum ? size_t(std::min<qint64>(sizeof chunk, *maximum + 1 - data.size())) : sizeof chunk;
        // With a maximum of 100000, the reads ask for 65536, then 34465 bytes; getting all 100001
        // throws. `wanted` never falls to 0, which would pass for the end of the file.
        const ssize_t n = ::read(file.get(), chunk, wanted);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw FileError::reading(path, errno);
        }
        if (n == 0)
            break;
        data.append(chunk, n);
        if (maximum && data.size() > *maximum)
            throw FileTooLargeError(path, data.size(), *maximum);
    }
    return data;
}

} // namespace RegularFile

} // namespace orlentis
