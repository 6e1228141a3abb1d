// Private temporary folders that outlive no process for long (see ScratchFolder.h).
#include "OrlentisCore/ScratchFolder.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orlentis {
namespace {

// "orlentis-estimate-4242-Ab12Cd"; earlier versions named their estimate's
// folder without the process ("orlentis-estimate-Ab12Cd").
const QRegularExpression& scratchName()
{
    static const QRegularExpression name(
        QStringLiteral("^orlentis-(?:[a-z]+-([0-9]{1,9})|estimate)-[A-Za-z0-9]{6}$"));
    return name;
}

bool isRunning(pid_t process)
{
    return ::kill(process, 0) == 0 || errno == EPERM;
}

// Empties the folder open at `folder` of its files and links, except a file
// some process holds locked (a write still under way).
void removeFilesIn(int folder)
{
    for (const std::string& name : folderEntries(folder)) {
        struct stat named { };
        if (::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISLNK(named.st_mode)) {
            ::unlinkat(folder, name.c_str(), 0); // the link itself, never what it names
            continue;
        }
        struct stat opened { };
        const FileDescriptor file = openAbandonedFile(folder, name.c_str(), opened);
        if (file.get() >= 0)
            removeIfStill(folder, name.c_str(), opened);
    }
}

} // namespace

ScratchFolder::ScratchFolder(const QString& purpose)
    : m_folder(QDir::temp().filePath(QStringLiteral("orlentis-%1-%2-XXXXXX").arg(purpose).arg(::getpid())))
{
    if (!m_folder.isValid())
        return;
    // Held until the folder has gone: the lock drops with the process,
    // however it ends.
    m_hold = FileDescriptor(::open(QFile::encodeName(m_folder.path()).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (m_hold.get() >= 0)
        ::flock(m_hold.get(), LOCK_EX);
}

// The hold goes first, then the folder; meanwhile this process still runs,
// which keeps a sweep away.
ScratchFolder::~ScratchFolder() = default;

int ScratchFolder::removeAbandoned()
{
    const FileDescriptor temporary(::open(QFile::encodeName(QDir::tempPath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (temporary.get() < 0)
        return 0;
    int removed = 0;
    for (const std::string& name : folderEntries(temporary.get())) {
        const QRegularExpressionMatch match = scratchName().match(QString::fromLatin1(name.c_str()));
        if (!match.hasMatch())
            continue;
        const FileDescriptor folder(::openat(temporary.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat opened { };
        if (folder.get() < 0 || ::fstat(folder.get(), &opened) != 0 || opened.st_uid != ::geteuid())
            continue;
        if (::flock(folder.get(), LOCK_EX | LOCK_NB) != 0)
            continue; // its process is using it
        if (match.hasCaptured(1) && isRunning(pid_t(match.captured(1).toLong())))
            continue; // made, not yet held, or the hold just dropped
        removeFilesIn(folder.get());
        struct stat named { };
        if (::fstatat(temporary.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev
            && named.st_ino == opened.st_ino && ::unlinkat(temporary.get(), name.c_str(), AT_REMOVEDIR) == 0)
            ++removed;
    }
    return removed;
}

} // namespace orlentis
