// Moving to the Trash by the desktop's Trash rules (see Trash.h).
#include "OrlentisCore/Trash.h"

#include "OrlentisCore/Error.h"
#include "OrlentisCore/FileDescriptor.h"
#include "OrlentisCore/OutputPolicy.h"
#include "OrlentisCore/OwnFolder.h"
#include "OrlentisCore/RemovalCheck.h"
#include "OrlentisCore/TreeRemoval.h"
#include "TreeCopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QStandardPaths>
#include <QUrl>
#include <QUuid>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orlentis::Trash {
namespace {

QByteArray local(const QString& path)
{
    return QFile::encodeName(path);
}

FileError failure(int errorNumber)
{
    const QString systemText = QString::fromLocal8Bit(std::strerror(errorNumber));
    const QString reason = writeFailureReason(errorNumber);
    return FileError(reason.isEmpty() ? systemText : reason, errorNumber, systemText);
}

// Whether a folder of the Trash may be a link to where it really is: the
// home Trash may (the user's own choice, dotfiles kept elsewhere), a disk's
// Trash, which others share, may not.
enum class Links { followed,
    refused };

// A folder of ours for the Trash: made private when missing; anything but a
// folder in its place is refused, as is a followed link to a folder that is
// not the user's alone.
bool ensureFolder(const QString& folder, Links links)
{
    const QByteArray path = local(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st { };
    if (links == Links::followed)
        return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && OwnFolder::isUsersAlone(folder, st);
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ensureTrash(const QString& trash, Links links)
{
    return ensureFolder(trash, links) && ensureFolder(trash + QStringLiteral("/files"), links)
        && ensureFolder(trash + QStringLiteral("/info"), links);
}

// A Trash of a disk that others may share: made when missing, and used only
// as a real folder (no link) of the user's own.
bool ensureOwnTrash(const QString& trash)
{
    const QByteArray path = local(trash);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st { };
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()
        && ensureTrash(trash, Links::refused);
}

QString parentOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString childOf(const QString& folder, const QString& name)
{
    return folder == QLatin1String("/") ? QLatin1Char('/') + name : folder + QLatin1Char('/') + name;
}

// Where `folder` really is: every link on the way followed.
QString resolved(const QString& folder)
{
    char* real = ::realpath(local(folder).constData(), nullptr);
    if (!real)
        return {};
    const QString path = QFile::decodeName(real);
    std::free(real);
    return path;
}

// The top folder of the file system holding `folder` (a path without links),
// on device `device`.
QString topOf(QString folder, dev_t device)
{
    while (folder != QLatin1String("/")) {
        const QString parent = parentOf(folder);
        struct stat st { };
        if (::lstat(local(parent).constData(), &st) != 0 || st.st_dev != device)
            break;
        folder = parent;
    }
    return folder;
}

// The Trash of a disk other than the home folder's, by the Trash rules: the
// shared $top/.Trash/$uid where the administrator made $top/.Trash sticky
// (and no link), else $top/.Trash-$uid; either only when it is the user's
// own folder.
std::optional<QString> diskTrash(const QString& top)
{
    const QString root = top == QLatin1String("/") ? QString() : top;
    const QString uid = QString::number(::getuid());
    const QString shared = root + QStringLiteral("/.Trash");
    struct stat st { };
    if (::lstat(local(shared).constData(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        if (const QString trash = shared + QLatin1Char('/') + uid; ensureOwnTrash(trash))
            return trash;
    }
    if (const QString own = root + QStringLiteral("/.Trash-") + uid; ensureOwnTrash(own))
        return own;
    return std::nullopt;
}

// Writes `content` as the new file `name` of `folder` whole or not at all:
// written unnamed (or under a hidden name where the file system cannot make
// unnamed files), flushed to the disk, then linked to its name, which fails
// with EEXIST when the name is taken. 0 or the system's error number.
int writeNewFile(const QString& folder, const QString& name, const QByteArray& content)
{
    const QByteArray target = local(folder + QLatin1Char('/') + name);
    QByteArray hidden;
    FileDescriptor file(::open(local(folder).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (file.get() < 0) {
        hidden = local(folder + QStringLiteral("/.") + QUuid::createUuid().toString(QUuid::WithoutBraces)
            + QStringLiteral(".partial"));
        file = FileDescriptor(::open(hidden.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (file.get() < 0)
            return errno;
    }
    int error = writeAll(file.get(), content.constData(), size_t(content.size()));
    if (error == 0 && ::fsync(file.get()) != 0)
        error = errno;
    if (error == 0) {
        const int linked = hidden.isEmpty()
            ? ::linkat(AT_FDCWD, ("/proc/self/fd/" + QByteArray::number(file.get())).constData(), AT_FDCWD,
                target.constData(), AT_SYMLINK_FOLLOW)
            : ::link(hidden.constData(), target.constData());
        if (linked != 0)
            error = errno;
    }
    if (!hidden.isEmpty())
        ::unlink(hidden.constData());
    return error;
}

// Moves the entry `from` of the folder open at `fromFolder` to `to` of
// `toFolder` unless something is there already: 0, or the system's error
// number (EEXIST for a taken name).
int moveWithoutReplacing(int fromFolder, const char* from, int toFolder, const char* to)
{
    if (::renameat2(fromFolder, from, toFolder, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without RENAME_NOREPLACE: the name was found free just before.
    struct stat st { };
    if (::fstatat(toFolder, to, &st, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    return ::renameat(fromFolder, from, toFolder, to) == 0 ? 0 : errno;
}

int moveWithoutReplacing(const QByteArray& from, const QByteArray& to)
{
    return moveWithoutReplacing(AT_FDCWD, from.constData(), AT_FDCWD, to.constData());
}

// A move that copies keeps its copy in "files" and its record in "info"
// under these hidden names until both are named together; the record stays
// open and locked (flock) for as long as the move runs, so that a later move
// knows one whose process is gone.
const std::string moveMark = ".orlentis-move-";
const std::string recordMark = ".partial";
const std::string recordExtension = ".trashinfo";

bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Clears what moves that crashed left in a Trash. A copy still under its
// hidden name was never put in place: it goes, with the record its hidden
// record was linked to (the same file), if it got that far. A copy put in
// place stays with its record (its original may be partly gone): only its
// hidden record goes. Only this user's records that nobody holds locked.
void clearCrashedMoves(int files, int info)
{
    for (const std::string& name : folderEntries(info)) {
        if (name.rfind(moveMark, 0) != 0 || !endsWith(name, recordMark))
            continue;
        struct stat record { };
        const FileDescriptor lock = openAbandonedFile(info, name.c_str(), record);
        if (lock.get() < 0)
            continue; // its move still runs
        const std::string copy = name.substr(0, name.size() - recordMark.size());
        struct stat copied { };
        if (::fstatat(files, copy.c_str(), &copied, AT_SYMLINK_NOFOLLOW) == 0) {
            if (record.st_nlink > 1) {
                for (const std::string& other : folderEntries(info)) {
                    if (endsWith(other, recordExtension))
                        removeIfStill(info, other.c_str(), record);
                }
            }
            TreeRemoval::removeEntry(files, copy.c_str());
        }
        removeIfStill(info, name.c_str(), record);
    }
}

FileDescriptor openFolder(const QString& folder)
{
    return FileDescriptor(::open(local(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// The failure of a copy, in the user's words where the system's are not.
[[noreturn]] void fail(int error)
{
    if (error == ECANCELED)
        throw CancellationError();
    const QString systemText = QString::fromLocal8Bit(std::strerror(error));
    if (error == EOPNOTSUPP)
        throw FileError(QObject::tr("It holds a pipe, a socket or a device, which can't be copied to the Trash."), error,
            systemText);
    if (error == EXDEV)
        throw FileError(QObject::tr("Another disk is mounted inside it, which can't be copied to the Trash."), error,
            systemText);
    throw failure(error);
}

// Moves the entry `name` of `folder` (on disk `device`) into the Trash
// `trash` where the system will not rename it there (two mounts of one
// disk): copied under a hidden name beside a hidden record, both named
// together once the copy is whole and its original is found unchanged, and
// only then is the original removed. `trashedName(n)` gives the n-th name to
// try. Returns the trashed item's name.
QString moveByCopy(const QString& trash, const QString& folder, const QString& name, dev_t device,
    const QByteArray& record, const std::function<QString(quint64)>& trashedName, const Progress& progress)
{
    const FileDescriptor files = openFolder(trash + QStringLiteral("/files"));
    const FileDescriptor info = openFolder(trash + QStringLiteral("/info"));
    const FileDescriptor from = openFolder(folder);
    if (files.get() < 0 || info.get() < 0 || from.get() < 0)
        throw failure(errno);
    clearCrashedMoves(files.get(), info.get());
    const std::string item = local(name).toStdString();
    const CancellationToken* cancellation = progress.cancellation ? &*progress.cancellation : nullptr;

    const std::string copy = moveMark + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    const std::string partial = copy + recordMark;
    FileDescriptor held(
        ::openat(info.get(), partial.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (held.get() < 0)
        throw failure(errno);
    const auto withdraw = [&] {
        TreeRemoval::removeEntry(files.get(), copy.c_str());
        ::unlinkat(info.get(), partial.c_str(), 0);
    };
    int error = ::flock(held.get(), LOCK_EX) == 0 ? 0 : errno;
    if (error == 0)
        error = writeAll(held.get(), record.constData(), size_t(record.size()));
    if (error == 0 && ::fsync(held.get()) != 0)
        error = errno;

    TreeCopy::State before;
    if (error == 0)
        error = TreeCopy::state(from.get(), item, device, before, cancellation);
    bool made = false;
    if (error == 0) {
        const double total = double(std::max<qint64>(before.bytes, 1));
        const std::function<void(qint64)> copied = [&](qint64 done) {
            if (progress.report)
                progress.report(std::min(1.0, double(done) / total));
        };
        error = TreeCopy::copy(from.get(), item, device, files.get(), copy, copied, cancellation, made);
    }
    if (error != 0) {
        withdraw();
        fail(error);
    }
    // Anything written, added or removed meanwhile would be lost with the
    // original: the copy goes instead.
    TreeCopy::State after;
    error = TreeCopy::state(from.get(), item, device, after, cancellation);
    if (error == ECANCELED || (error != 0 && error != ENOENT)) {
        withdraw();
        fail(error);
    }
    if (error != 0 || after != before) {
        withdraw();
        throw ChangedError();
    }

    // Named with its record: the record is linked first, so a crash leaves
    // the copy under its hidden name for the next move to clear.
    QString trashed;
    for (quint64 n = 0; trashed.isEmpty(); ++n) {
        if (n == 100000) {
            withdraw();
            throw failure(EEXIST);
        }
        const QString candidate = trashedName(n);
        const std::string target = local(candidate).toStdString();
        const std::string recordName = target + recordExtension;
        struct stat taken { };
        if (::fstatat(files.get(), target.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0)
            continue;
        if (::linkat(info.get(), partial.c_str(), info.get(), recordName.c_str(), 0) != 0) {
            if (errno == EEXIST)
                continue;
            error = errno;
            withdraw();
            throw failure(error);
        }
        error = moveWithoutReplacing(files.get(), copy.c_str(), files.get(), target.c_str());
        if (error != 0) {
            ::unlinkat(info.get(), recordName.c_str(), 0);
            if (error == EEXIST)
                continue;
            withdraw();
            throw failure(error);
        }
        trashed = candidate;
    }

    // The original goes by folder descriptors, never following a link put
    // in a folder's place.
    const std::string target = local(trashed).toStdString();
    error = TreeRemoval::removeEntry(from.get(), item.c_str());
    if (error != 0) {
        TreeCopy::State left;
        if (TreeCopy::state(from.get(), item, device, left) == 0 && left == before
            && moveWithoutReplacing(files.get(), target.c_str(), files.get(), copy.c_str()) == 0) {
            // Nothing of it went: the item stays where it was, alone.
            ::unlinkat(info.get(), (target + recordExtension).c_str(), 0);
            withdraw();
        } else {
            // Partly gone: the whole copy and its record stay in the Trash.
            ::unlinkat(info.get(), partial.c_str(), 0);
        }
        throw failure(error);
    }
    ::unlinkat(info.get(), partial.c_str(), 0);
    return trashed;
}

} // namespace

QString homeTrash()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash");
}

QByteArray infoRecord(const QString& path, const QDateTime& deleted)
{
    return QByteArrayLiteral("[Trash Info]\nPath=") + QUrl::toPercentEncoding(local(path), "/")
        + QByteArrayLiteral("\nDeletionDate=")
        + deleted.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1() + '\n';
}

RefusedError::RefusedError(const RemovalCheck::Refusal& refusal)
    : FileError(refusal.message, EBUSY)
    , m_kind(refusal.kind)
{
}

ChangedError::ChangedError()
    : FileError(QObject::tr("It changed while it was being copied to the Trash, so it was left where it was."), EBUSY)
{
}

QString moveToTrash(const QString& given, const Progress& progress)
{
    // The item as named (its own link, if it is one, is not followed), and
    // where it really is: the folder holding it with every link followed.
    const QString path = QDir::cleanPath(QFileInfo(given).absoluteFilePath());
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    if (name.isEmpty())
        throw failure(EBUSY); // the root folder
    const QString folder = resolved(parentOf(path));
    const QString real = folder.isEmpty() ? QString() : childOf(folder, name);
    struct stat item { };
    if (real.isEmpty() || ::lstat(local(real).constData(), &item) != 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            throw FileError(QStringLiteral("It no longer exists."), error, QString::fromLocal8Bit(std::strerror(error)));
        throw failure(error);
    }
    struct stat parent { };
    if (::stat(local(folder).constData(), &parent) != 0)
        throw failure(errno);
    // Nothing of a recording still being made, nor a mount, goes.
    if (const std::optional<RemovalCheck::Refusal> refusal = RemovalCheck::refusal(real, RemovalCheck::Action::move))
        throw RefusedError(*refusal);

    // The home Trash when the item is on the home Trash's disk (its record
    // names the item as it was named), else the Trash at the top of the disk
    // the item is really on (its record names it from that top).
    const QString home = homeTrash();
    QDir().mkpath(parentOf(home));
    const bool homeUsable = ensureTrash(home, Links::followed);
    struct stat homeTrashStat { };
    QString trash;
    QString recorded = path;
    if (::stat(local(home).constData(), &homeTrashStat) == 0 && homeTrashStat.st_dev == parent.st_dev) {
        // Where a linked home Trash leads must be the user's alone: nothing
        // goes to a folder someone else could read out or swap.
        if (!homeUsable) {
            QString change;
            for (const QString& part : {home, home + QStringLiteral("/files"), home + QStringLiteral("/info")}) {
                struct stat st { };
                if (change.isEmpty() && ::stat(local(part).constData(), &st) == 0)
                    change = OwnFolder::problem(part, st);
            }
            const QString refusal = QObject::tr("The Trash folder is not yours alone, so nothing was moved there.");
            throw FileError(change.isEmpty() ? refusal : refusal + QLatin1Char(' ') + change, EPERM);
        }
        trash = home;
    } else {
        const QString top = topOf(folder, parent.st_dev);
        const std::optional<QString> own = diskTrash(top);
        if (!own)
            throw FileError(QStringLiteral("Its disk has no Trash that can be used."), EXDEV);
        trash = *own;
        recorded = top == QLatin1String("/") ? real.mid(1) : real.mid(top.size() + 1);
    }
    const QString files = trash + QStringLiteral("/files");
    const QString info = trash + QStringLiteral("/info");
    const QByteArray record = infoRecord(recorded, QDateTime::currentDateTime());

    // The item's name, with " (1)", " (2)", … while it is taken, short enough
    // for its record's name too.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const OutputName base {dot > 0 ? name.left(dot) : name, QString()};
    const QString extension = dot > 0 ? name.mid(dot + 1) : QString();
    errno = 0;
    const long limit = ::pathconf(local(info).constData(), _PC_NAME_MAX);
    const qsizetype room = (limit > 0 ? qsizetype(limit) : NAME_MAX) - qsizetype(recordExtension.size());
    const auto trashedName = [&](quint64 n) { return OutputPolicy::fittedName(base, n, extension, room); };
    for (quint64 n = 0; n < 100000; ++n) {
        const QString trashed = trashedName(n);
        const QByteArray destination = local(files + QLatin1Char('/') + trashed);
        struct stat taken { };
        if (::lstat(destination.constData(), &taken) == 0)
            continue;
        const QString recordName = trashed + QString::fromStdString(recordExtension);
        if (const int error = writeNewFile(info, recordName, record); error == EEXIST)
            continue;
        else if (error != 0)
            throw failure(error);
        const int error = moveWithoutReplacing(local(real), destination);
        if (error == 0)
            return files + QLatin1Char('/') + trashed;
        ::unlink(local(info + QLatin1Char('/') + recordName).constData());
        // Two mounts of one disk: the rename is refused, the item is copied.
        if (error == EXDEV)
            return files + QLatin1Char('/') + moveByCopy(trash, folder, name, item.st_dev, record, trashedName, progress);
        if (error != EEXIST)
            throw failure(error);
    }
    throw failure(EEXIST);
}

} // namespace orlentis::Trash
