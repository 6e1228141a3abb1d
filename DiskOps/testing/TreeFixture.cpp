/*
 * Creates files, folders and links under a unique temporary directory and measures them with plain
 * lstat calls. Creating methods take paths relative to that directory, make missing parents and
 * return the full path, which the static helpers then accept. QTemporaryDir deletes the tree when
 * the fixture is destroyed, so returned paths are valid only during its lifetime.
 */
#include "DiskOps/testing/TreeFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orlentis::testing {

TreeFixture::TreeFixture()
    : m_dir(QDir::tempPath() + "/orlentis-disk-XXXXXX")
{
}

QString TreeFixture::path(const QString& relative) const
{
    return relative.isEmpty() ? m_dir.path() : m_dir.path() + '/' + relative;
}

QString TreeFixture::folder(const QString& relative) const
{
    QDir().mkpath(path(relative));
    return path(relative);
}

QString TreeFixture::file(const QString& relative, qint64 bytes) const
{
    const QString full = path(relative);
    QDir().mkpath(QFileInfo(full).path());
    QFile out(full);
    out.open(QIODevice::WriteOnly);
    out.write(QByteArray(static_cast<qsizetype>(bytes), 'x'));
    out.close();
    return full;
}

QString TreeFixture::sparse(const QString& relative, qint64 length, qint64 allocated) const
{
    // Writes the real data first, then sets the length; the added part is a hole without blocks.
    // With length 1000000 and allocated 4096, the last 995904 bytes read as zeros.
    const QString full = file(relative, allocated);
    ::truncate(full.toUtf8().constData(), length);
    return full;
}

QString TreeFixture::symlink(const QString& relative, const QString& target) const
{
    const QString full = path(relative);
    QDir().mkpath(QFileInfo(full).path());
    ::symlink(target.toUtf8().constData(), full.toUtf8().constData());
    return full;
}

qint64 TreeFixture::allocated(const QString& path)
{
    struct stat info { };
    if (::lstat(path.toUtf8().constData(), &info) != 0)
        return 0;
    return static_cast<qint64>(info.st_blocks) * 512;
}

bool TreeFixture::exists(const QString& path)
{
    struct stat info { };
    // lstat looks at the entry itself, so a dangling link counts as existing.
    return ::lstat(path.toUtf8().constData(), &info) == 0;
}

bool TreeFixture::setImmutable(const QString& path, bool on)
{
    const int fd = ::open(path.toUtf8().constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    // Starts from the flags just read, so the file's other attributes survive the change.
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
}

qint64 TreeFixture::allocatedBelow(const QString& relative, qint64* files) const
{
    qint64 total = 0;
    qint64 count = 0;
    // Without FollowSymlinks the iterator does not descend through links; Hidden and System bring
    // in dotfiles and special files.
    QDirIterator it(path(relative), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString entry = it.next();
        struct stat info { };
        // Directories' own blocks stay out of both total and count; a link adds its own blocks and
        // counts as one file.
        if (::lstat(entry.toUtf8().constData(), &info) != 0 || S_ISDIR(info.st_mode))
            continue;
        total += static_cast<qint64>(info.st_blocks) * 512;
        ++count;
    }
    if (files)
        *files = count;
    return total;
}

} // namespace orlentis::testing
