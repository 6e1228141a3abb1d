#include "OrlentisCore/OutputPolicy.h"

#include "OrlentisCore/FileDescriptor.h"
#include "OrlentisCore/ScratchFolder.h"
#include "PartialLedger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QStringList>
#include <QTextBoundaryFinder>
#include <QThread>
#include <QUuid>

#include <QHash>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orlentis {
namespace {

bool pathExists(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// The folder part of a path ("/a/b/c.png" → "/a/b"), keeping "/" for the root.
QString parentOf(const QString& path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QStringLiteral(".");
    if (slash == 0)
        return QStringLiteral("/");
    return trimmed.left(slash);
}

QString lastComponent(const QString& path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

// "clip.final.mov" → {"clip.final", "mov"}; "README" → {"README", ""}.
// A leading point alone (".profile") is part of the name, not an extension.
std::pair<QString, QString> splitExtension(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return {fileName, QString()};
    return {fileName.left(dot), fileName.mid(dot + 1)};
}

qsizetype localBytes(const QString& text)
{
    return QFile::encodeName(text).size();
}

// The longest name the file system of `folder` takes, in bytes; a folder not
// made yet is asked of its nearest existing parent.
qsizetype nameLimit(const QString& folder)
{
    QString existing = folder;
    for (;;) {
        errno = 0;
        const long limit = ::pathconf(QFile::encodeName(existing).constData(), _PC_NAME_MAX);
        if (limit > 0)
            return qsizetype(limit);
        if (errno != ENOENT && errno != ENOTDIR)
            break;
        const QString parent = parentOf(existing);
        if (parent == existing)
            break;
        existing = parent;
    }
    return NAME_MAX;
}

// The longest start of `text` that takes at most `bytes`, cut between two
// characters as a reader sees them (never inside a UTF-8 sequence, a
// surrogate pair or a letter with its accents).
QString cutToBytes(const QString& text, qsizetype bytes)
{
    if (localBytes(text) <= bytes)
        return text;
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    qsizetype fits = 0;
    for (qsizetype at = characters.toNextBoundary(); at > 0; at = characters.toNextBoundary()) {
        if (localBytes(text.left(at)) > bytes)
            break;
        fits = at;
    }
    return text.left(fits);
}

void removeQuietly(const QString& path)
{
    ::unlink(QFile::encodeName(path).constData());
}

// Moves `from` to `to` unless something exists at `to`, atomically.
int moveWithoutReplacing(const QString& from, const QString& to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray destination = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, destination.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // File systems without RENAME_NOREPLACE: a hard link fails when the name is taken.
    if (::link(source.constData(), destination.constData()) != 0)
        return errno;
    ::unlink(source.constData());
    return 0;
}

// The name of a temporary file of write(): ".<UUID>.partial.<ext>".
const QRegularExpression& partialName()
{
    static const QRegularExpression name(QStringLiteral(
        "^\\.[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.partial\\.[^/]*$"));
    return name;
}

// A write's temporary file, locked by the writer for as long as it is being
// written: a sweep tells a live write's file from a dead one's by the lock,
// which the system drops when the writer ends, however it ends. The file is
// made unnamed, locked, and only then given its name, so that it never
// shows unlocked; where the file system cannot make unnamed files, it is
// locked at once after it was made.
class PartialFile {
public:
    PartialFile(const QString& folder, const QString& path)
    {
        const QByteArray local = QFile::encodeName(path);
        m_fd = ::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (m_fd >= 0) {
            const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_fd);
            if (::flock(m_fd, LOCK_EX) == 0
                && ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, local.constData(), AT_SYMLINK_FOLLOW) == 0)
                return;
            ::close(m_fd);
        }
        m_fd = ::open(local.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (m_fd >= 0)
            ::flock(m_fd, LOCK_EX);
        // Else the body meets the same refusal and reports it in its own words.
    }
    ~PartialFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

private:
    int m_fd = -1;
};

// The folders this process has swept already: once is enough, as later
// leftovers can only come from other processes that died since.
bool firstSweepOf(const QString& folder)
{
    static std::mutex mutex;
    static QSet<QString> swept;
    const std::lock_guard guard(mutex);
    if (swept.contains(folder))
        return false;
    swept.insert(folder);
    return true;
}

// Names handed out for files that are still being written. A batch encodes
// several outputs of one name at once, and none of them exists on disk
// before its encoder has finished: without this, two items would be given
// the same free name and the later one renamed again after encoding.
class ClaimedNames {
public:
    // The first of "name.ext", "name (1).ext", … that neither exists nor is
    // claimed; claimed for the caller when `claim` is set.
    QString firstFree(const QString& folder, const OutputName& name, const QString& pathExtension, bool claim)
    {
        QString prefix = folder;
        if (!prefix.endsWith(QLatin1Char('/')))
            prefix += QLatin1Char('/');
        const qsizetype limit = nameLimit(folder);
        const std::lock_guard lock(m_mutex);
        for (quint64 n = 0;; ++n) {
            const QString path = prefix + OutputPolicy::fittedName(name, n, pathExtension, limit);
            if (m_claims.contains(path) || pathExists(path))
                continue;
            if (claim)
                m_claims.insert(path, name);
            return path;
        }
    }

    // The name a claimed path was made free from ("photo" for
    // "photo (2).jpg"); nothing for a path nobody claimed.
    std::optional<OutputName> baseOf(const QString& path)
    {
        const std::lock_guard lock(m_mutex);
        const auto it = m_claims.constFind(path);
        if (it == m_claims.constEnd())
            return std::nullopt;
        return *it;
    }

    void release(const QString& path)
    {
        const std::lock_guard lock(m_mutex);
        m_claims.remove(path);
    }

private:
    std::mutex m_mutex;
    QHash<QString, OutputName> m_claims; // claimed path → the name it was made from
};

ClaimedNames& claimedNames()
{
    static ClaimedNames names;
    return names;
}

// Gives up the names a write held, however it ends.
struct ClaimRelease {
    ~ClaimRelease()
    {
        for (const QString& path : paths)
            claimedNames().release(path);
    }
    QStringList paths;
};

} // namespace

QString OutputPolicy::fittedName(const OutputName& name, quint64 number, const QString& pathExtension, qsizetype limit)
{
    const QString numbering = number == 0 ? QString() : QStringLiteral(" (%1)").arg(number);
    const QString extension = pathExtension.isEmpty() ? QString() : QLatin1Char('.') + pathExtension;
    // What goes first when room runs out: the name, then the tool's suffix;
    // the numbering and the extension tell outputs apart and say what they are.
    const QString ending = numbering + extension;
    const qsizetype room = limit - localBytes(ending);
    if (room <= 0)
        return cutToBytes(ending, limit);
    const QString suffix = cutToBytes(name.suffix, room);
    return cutToBytes(name.base, room - localBytes(suffix)) + suffix + ending;
}

OutputPolicy::OutputPolicy(Destination destination_, QString fallbackFolder_)
    : destination(std::move(destination_))
    , fallbackFolder(std::move(fallbackFolder_))
{
}

QString OutputPolicy::defaultFolder()
{
    QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (downloads.isEmpty())
        downloads = QDir::homePath() + QStringLiteral("/Downloads");
    return downloads + QStringLiteral("/Orlentis");
}

QString OutputPolicy::folder(const std::optional<QString>& input) const
{
    if (destination.kind == Destination::Kind::folder)
        return destination.folder;
    if (!input)
        return fallbackFolder;
    const QString inputFolder = parentOf(*input);
    const QByteArray encoded = QFile::encodeName(inputFolder);
    struct stat st;
    if (::stat(encoded.constData(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(encoded.constData(), W_OK) == 0)
        return inputFolder;
    return fallbackFolder;
}

QString OutputPolicy::availablePath(const std::optional<QString>& input, const std::optional<QString>& baseName,
    const QString& suffix, const QString& pathExtension) const
{
    QString base;
    if (baseName)
        base = *baseName;
    else if (input)
        base = splitExtension(lastComponent(*input)).first;
    else
        base = QStringLiteral("Untitled");
    return claimedNames().firstFree(folder(input), {base, suffix}, pathExtension, true);
}

void OutputPolicy::releaseClaim(const QString& path)
{
    claimedNames().release(path);
}

QString OutputPolicy::uniquePath(const QString& folder, const QString& name, const QString& pathExtension)
{
    return claimedNames().firstFree(folder, {name, QString()}, pathExtension, false);
}

QString OutputPolicy::write(const QString& target, const std::function<void(const QString&)>& body,
    const CancellationToken& token)
{
    // However the write ends, the names it held are free for others again.
    ClaimRelease claims {{target}};
    const QString folder = parentOf(target);
    if (!QDir().mkpath(folder)) {
        const int err = errno ? errno : EACCES;
        throw FileError::writing(QStringLiteral("The folder “%1” couldn’t be created.").arg(folder), err);
    }
    if (firstSweepOf(folder))
        removeAbandonedPartials(folder);
    const auto [targetName, extension] = splitExtension(lastComponent(target));
    const OutputName name = claimedNames().baseOf(target).value_or(OutputName {targetName, QString()});
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString hidden = QStringLiteral(".") + id + QStringLiteral(".partial.");
    // Only the extension of the target's name goes into it, cut to fit.
    const QString temporary
        = folder + QLatin1Char('/') + hidden + cutToBytes(extension, nameLimit(folder) - localBytes(hidden));
    // Recorded before the partial file is made, struck out after it is gone:
    // should this process be killed, the next launch finds it, wherever it is.
    const PartialLedgerEntry recorded(id, folder);
    // Unlocked only once it is gone or has its final name.
    const PartialFile partial(folder, temporary);

    try {
        body(temporary);
    } catch (...) {
        removeQuietly(temporary);
        throw;
    }
    if (token.isCancelled()) {
        removeQuietly(temporary);
        throw CancellationError();
    }
    // The target was claimed when it was chosen, so no other write of ours
    // takes it; a file put there from outside meanwhile makes the move fail,
    // and we go on to the next free name made from the same name as the
    // target ("photo (1).jpg", never "photo (2) (1).jpg").
    QString final = target;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const int err = moveWithoutReplacing(temporary, final);
        if (err == 0)
            return final;
        if (err != EEXIST && err != ENOTEMPTY) {
            removeQuietly(temporary);
            throw FileError::writing(QStringLiteral("The file “%1” couldn’t be saved.").arg(lastComponent(final)), err);
        }
        final = claimedNames().firstFree(folder, name, extension, true);
        claims.paths.append(final);
    }
    removeQuietly(temporary);
    throw FileError::writing(QStringLiteral("The file “%1” couldn’t be saved.").arg(lastComponent(target)), EEXIST);
}

int OutputPolicy::removeAbandonedPartials(const QString& folder)
{
    const FileDescriptor directory(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() < 0)
        return 0;
    return removeAbandonedPartialsIn(directory.get());
}

int OutputPolicy::removeAbandonedPartialsIn(int directory)
{
    int removed = 0;
    for (const std::string& entry : folderEntries(directory)) {
        if (!partialName().match(QFile::decodeName(QByteArray::fromStdString(entry))).hasMatch())
            continue;
        // Only the user's own regular files; a lock held means a live write.
        struct stat opened { };
        const FileDescriptor file = openAbandonedFile(directory, entry.c_str(), opened);
        if (file.get() >= 0 && removeIfStill(directory, entry.c_str(), opened))
            ++removed;
    }
    return removed;
}

int OutputPolicy::removeAbandonedWrites()
{
    int removed = 0;
    PartialLedger::visitAbandoned([&removed](int folder) { removed += removeAbandonedPartialsIn(folder); });
    ScratchFolder::removeAbandoned();
    return removed;
}

void OutputPolicy::removeAbandonedPartialsSoon(const QStringList& folders)
{
    // Each folder once per process: a folder swept here is not swept again
    // by the first write into it.
    QStringList distinct;
    for (const QString& folder : folders) {
        if (!folder.isEmpty() && firstSweepOf(folder))
            distinct.append(folder);
    }
    QThread* sweeping = QThread::create([distinct] {
        removeAbandonedWrites();
        for (const QString& folder : distinct)
            removeAbandonedPartials(folder);
    });
    QObject::connect(sweeping, &QThread::finished, sweeping, &QObject::deleteLater);
    if (QCoreApplication::instance())
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, sweeping, [sweeping] { sweeping->wait(); });
    sweeping->start(QThread::LowPriority);
}

} // namespace orlentis
