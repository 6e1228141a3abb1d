// Private temporary folders that outlive no process for long (see ScratchFolder.h).
#include "OrlentisCore/ScratchFolder.h"

#include "OrlentisCore/OutputPolicy.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orlentis {

const char* const ScratchFolder::markerName = ".orlentis-scratch";

namespace {

// "orlentis-estimate-4242-Ab12Cd".
const QRegularExpression& scratchName()
{
    static const QRegularExpression name(QStringLiteral("^orlentis-[a-z]+-([0-9]{1,9})-[A-Za-z0-9]{6}$"));
    return name;
}

// A marker lists a few names; anything much larger was not written here.
constexpr off_t largestMarker = 64 << 10;

// The marker's first line: it names the folder it was made in, so that a
// marker copied or moved into another folder marks nothing.
std::string markerHeading(const struct stat& folder)
{
    return "Orlentis scratch folder " + std::to_string(quint64(folder.st_dev)) + ':'
        + std::to_string(quint64(folder.st_ino)) + '\n';
}

bool isRunning(pid_t process)
{
    return ::kill(process, 0) == 0 || errno == EPERM;
}

// The names listed by the marker in the folder open at `folder` (described
// by `opened`) when it is that folder's own: a regular file of this user's
// (not a link) whose heading names the folder. None otherwise. A last line
// without its line feed (a kill in the middle of writing it) is left out.
std::optional<std::vector<std::string>> markedNames(int folder, const struct stat& opened)
{
    const FileDescriptor marker(
        ::openat(folder, ScratchFolder::markerName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat read { };
    if (marker.get() < 0 || ::fstat(marker.get(), &read) != 0 || !S_ISREG(read.st_mode) || read.st_uid != ::geteuid()
        || read.st_size > largestMarker)
        return std::nullopt;
    std::string text(size_t(read.st_size), '\0');
    if (readAt(marker.get(), text.data(), text.size(), 0) != ssize_t(text.size()))
        return std::nullopt;
    const std::string heading = markerHeading(opened);
    if (text.compare(0, heading.size(), heading) != 0)
        return std::nullopt;
    std::vector<std::string> names;
    size_t start = heading.size();
    for (size_t end = text.find('\n', start); end != std::string::npos; end = text.find('\n', start)) {
        std::string name = text.substr(start, end - start);
        start = end + 1;
        if (!name.empty() && name != "." && name != ".." && name != ScratchFolder::markerName
            && name.find('/') == std::string::npos)
            names.push_back(std::move(name));
    }
    return names;
}

// Removes `name` from the folder open at `folder` when it is a file of this
// user's that no process holds locked, or a link (the link itself, never
// what it names).
void removeListed(int folder, const std::string& name)
{
    struct stat named { };
    if (::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    if (S_ISLNK(named.st_mode)) {
        if (named.st_uid == ::geteuid())
            ::unlinkat(folder, name.c_str(), 0);
        return;
    }
    struct stat opened { };
    const FileDescriptor file = openAbandonedFile(folder, name.c_str(), opened);
    if (file.get() >= 0)
        removeIfStill(folder, name.c_str(), opened);
}

} // namespace

ScratchFolder::ScratchFolder(const QString& purpose)
    : m_folder(QDir::temp().filePath(QStringLiteral("orlentis-%1-%2-XXXXXX").arg(purpose).arg(::getpid())))
{
    if (!m_folder.isValid()) {
        m_error = m_folder.errorString();
        return;
    }
    // Held until the folder has gone: the lock drops with the process,
    // however it ends.
    m_hold = FileDescriptor(::open(QFile::encodeName(m_folder.path()).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat made { };
    if (m_hold.get() < 0 || ::fstat(m_hold.get(), &made) != 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    ::flock(m_hold.get(), LOCK_EX);
    // Before any file is made in it. Without its marker the folder is not
    // used at all: a kill would leave it for good.
    m_marker = FileDescriptor(::openat(m_hold.get(), markerName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_APPEND | O_CLOEXEC, 0600));
    const std::string heading = markerHeading(made);
    const int err = m_marker.get() < 0 ? errno : writeAll(m_marker.get(), heading.data(), heading.size());
    if (err != 0) {
        m_error = QString::fromLocal8Bit(std::strerror(err));
        m_marker = FileDescriptor();
        return;
    }
    m_path = m_folder.path();
}

// The hold goes first, then the folder; meanwhile this process still runs,
// which keeps a sweep away.
ScratchFolder::~ScratchFolder() = default;

QString ScratchFolder::filePath(const QString& name)
{
    const QByteArray line = QFile::encodeName(name) + '\n';
    if (m_marker.get() >= 0 && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\n')))
        writeAll(m_marker.get(), line.constData(), size_t(line.size()));
    return m_folder.filePath(name);
}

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
        if (isRunning(pid_t(match.captured(1).toLong())))
            continue; // made, not yet held, or the hold just dropped
        const std::optional<std::vector<std::string>> names = markedNames(folder.get(), opened);
        if (!names)
            continue; // not made here, whatever its name
        for (const std::string& listed : *names)
            removeListed(folder.get(), listed);
        OutputPolicy::removeAbandonedPartialsIn(folder.get());
        // Anything else in it was not put there by us: the folder stays,
        // marker and all.
        if (folderEntries(folder.get()) != std::vector<std::string> {markerName})
            continue;
        if (::unlinkat(folder.get(), markerName, 0) != 0)
            continue;
        struct stat named { };
        if (::fstatat(temporary.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev
            && named.st_ino == opened.st_ino && ::unlinkat(temporary.get(), name.c_str(), AT_REMOVEDIR) == 0)
            ++removed;
    }
    return removed;
}

} // namespace orlentis
