/*
 * Gives a test a folder where writes can be made to fail for lack of room. The constructor tries a
 * tmpfs mount, then a loop-mounted ext2 image, and otherwise falls back to a limit on file size,
 * which needs no mount. fill() uses up the space or lowers the limit; release() removes the filler
 * file or puts the saved limit and signal handler back. The destructor releases first and then
 * unmounts.
 */
#include "testsupport/FullDisk.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

namespace orlentis::testing {
namespace {

QByteArray local(const QString& path)
{
    return QFile::encodeName(path);
}

bool runQuietly(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // A program that cannot be started also makes waitForFinished() return false, so a missing
    // mkfs.ext2 counts as a failed mount.
    return process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Writes `chunk`-sized pieces until the file system refuses even that much.
void writeUntilFull(int fd, size_t chunk)
{
    const QByteArray zeros(qsizetype(chunk), '\0');
    for (;;) {
        const ssize_t n = ::write(fd, zeros.constData(), chunk);
        if (n < 0 && errno == EINTR)
            continue;
        // A short write counts as progress: the next attempt shows whether any room is left.
        if (n <= 0)
            return;
    }
}

} // namespace

FullDisk::FullDisk(qint64 bytes)
{
    if (!m_scratch.isValid())
        return;
    m_path = m_scratch.filePath(QStringLiteral("disk"));
    if (!QDir().mkpath(m_path))
        return;
    // Unset, the variable lets each kind be tried in turn. Set to tmpfs, loop or limit, it allows
    // that one alone, and a failed mount does not fall through to the next.
    const QByteArray forced = qgetenv("ORLENTIS_TEST_FULL_DISK");
    if ((forced.isEmpty() || forced == "tmpfs") && mountTmpfs(bytes))
        m_kind = Kind::tmpfs;
    else if ((forced.isEmpty() || forced == "loop") && mountLoopImage(bytes))
        m_kind = Kind::loopImage;
    else if (forced.isEmpty() || forced == "limit")
        m_kind = Kind::fileSizeLimit;
}

FullDisk::~FullDisk()
{
    release();
    if (m_kind == Kind::tmpfs || m_kind == Kind::loopImage)
        ::umount2(local(m_path).constData(), MNT_DETACH);
}

const char* FullDisk::kindName() const
{
    switch (m_kind) {
    case Kind::tmpfs:
        return "tmpfs";
    case Kind::loopImage:
        return "loop-mounted image";
    case Kind::fileSizeLimit:
        return "file size limit";
    case Kind::none:
        break;
    }
    return "none";
}

bool FullDisk::mountTmpfs(qint64 bytes)
{
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
    return ::mount("orlentis-test", local(m_path).constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) == 0;
}

bool FullDisk::mountLoopImage(qint64 bytes)
{
    const QString image = m_scratch.filePath(QStringLiteral("disk.img"));
    QFile file(image);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(bytes))
        return false;
    file.close();
    // No blocks kept back for root: full means full for everyone.
    return runQuietly(QStringLiteral("mkfs.ext2"), {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-m"), QStringLiteral("0"), image})
        && runQuietly(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), image, m_path});
}

void FullDisk::fill(qint64 largest)
{
    if (m_kind == Kind::fileSizeLimit) {
        // Saved on the first call only: a second fill() would otherwise record the lowered limit
        // as the one to restore.
        if (!m_limited) {
            rlimit limit {};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            m_savedSoftLimit = limit.rlim_cur;
            // Writes past the limit then fail with EFBIG instead of ending the process.
            m_savedHandler = std::signal(SIGXFSZ, SIG_IGN);
            m_limited = true;
        }
        rlimit limit {};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        // Only the soft limit moves, since an unprivileged process cannot raise its hard limit
        // again. It applies to each file the process writes, wherever it lies: with `largest` at
        // 4096, a file can still grow to 4096 bytes.
        limit.rlim_cur = rlim_t(std::max<qint64>(largest, 0));
        ::setrlimit(RLIMIT_FSIZE, &limit);
        return;
    }
    if (m_kind == Kind::none)
        return;
    const int fd = ::open(local(m_path + QStringLiteral("/.filler")).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    // A refused large write can leave room for a smaller one, so the pieces shrink from 1 MiB to
    // 4096 bytes to a single byte.
    for (size_t chunk : {size_t(1) << 20, size_t(4096), size_t(1)})
        writeUntilFull(fd, chunk);
    ::fsync(fd);
    ::close(fd);
}

void FullDisk::release()
{
    if (m_limited) {
        rlimit limit {};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = rlim_t(m_savedSoftLimit);
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::signal(SIGXFSZ, m_savedHandler);
        m_limited = false;
    }
    if (m_kind == Kind::tmpfs || m_kind == Kind::loopImage)
        QFile::remove(m_path + QStringLiteral("/.filler"));
}

} // namespace orlentis::testing
