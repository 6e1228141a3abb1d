// Moving to the Trash by the desktop's Trash rules (see Trash.h).
#include "OrlentisCore/Trash.h"

#include "OrlentisCore/Error.h"
#include "OrlentisCore/FileDescriptor.h"
#include "OrlentisCore/OutputPolicy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>
#include <QUuid>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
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
// folder in its place is refused.
bool ensureFolder(const QString& folder, Links links)
{
    const QByteArray path = local(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st { };
    const int found = links == Links::followed ? ::stat(path.constData(), &st) : ::lstat(path.constData(), &st);
    return found == 0 && S_ISDIR(st.st_mode);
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

// Moves `from` to `to` unless something is there already: 0, or the
// system's error number (EEXIST for a taken name).
int moveWithoutReplacing(const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without RENAME_NOREPLACE: the name was found free just before.
    struct stat st { };
    if (::lstat(to.constData(), &st) == 0)
        return EEXIST;
    return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

// Copies the file, folder or link at `from` to the new name `to` with its
// permissions and times, never replacing anything; something inside a
// folder that lies on another disk, or that is no file, folder or link, is
// refused. 0 or the system's error number; `made` is set once `to` exists
// as this copy's own.
int copyItem(const QByteArray& from, const QByteArray& to, dev_t device, bool& made)
{
    struct stat st { };
    if (::lstat(from.constData(), &st) != 0)
        return errno;
    if (st.st_dev != device)
        return EXDEV;
    int error = 0;
    if (S_ISDIR(st.st_mode)) {
        if (::mkdir(to.constData(), 0700) != 0)
            return errno;
        made = true;
        DIR* dir = ::opendir(from.constData());
        if (!dir)
            return errno;
        while (const dirent* entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name == "." || name == "..")
                continue;
            bool inner = false;
            if ((error = copyItem(from + '/' + name, to + '/' + name, device, inner)) != 0)
                break;
        }
        ::closedir(dir);
        if (error == 0 && ::chmod(to.constData(), st.st_mode & 07777) != 0)
            error = errno;
    } else if (S_ISLNK(st.st_mode)) {
        QByteArray target(qsizetype(st.st_size) + 1, '\0');
        const ssize_t length = ::readlink(from.constData(), target.data(), size_t(target.size()));
        if (length < 0 || length >= target.size())
            return length < 0 ? errno : EIO;
        target.truncate(length);
        if (::symlink(target.constData(), to.constData()) != 0)
            return errno;
        made = true;
    } else if (S_ISREG(st.st_mode)) {
        const FileDescriptor in(::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (in.get() < 0)
            return errno;
        FileDescriptor out(::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (out.get() < 0)
            return errno;
        made = true;
        // The system copies within one disk itself (sharing the blocks where
        // the file system can); read and written where it will not.
        bool copied = false;
        for (;;) {
            const ssize_t got = ::copy_file_range(in.get(), nullptr, out.get(), nullptr, size_t(1) << 30, 0);
            if (got > 0)
                continue;
            if (got == 0) {
                copied = true;
            } else if (errno == EINTR) {
                continue;
            } else if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
                error = errno;
            }
            break;
        }
        char buffer[1 << 16];
        while (!copied && error == 0) {
            const ssize_t got = ::read(in.get(), buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                error = got < 0 ? errno : 0;
                break;
            }
            if ((error = writeAll(out.get(), buffer, size_t(got))) != 0)
                break;
        }
        if (error == 0 && ::fchmod(out.get(), st.st_mode & 07777) != 0)
            error = errno;
        if (error == 0 && ::fsync(out.get()) != 0)
            error = errno;
        if (const int closed = out.close(); error == 0)
            error = closed;
    } else {
        return EOPNOTSUPP; // a pipe, socket or device: nothing a copy can keep
    }
    const timespec times[2] = {st.st_atim, st.st_mtim};
    if (error == 0)
        ::utimensat(AT_FDCWD, to.constData(), times, AT_SYMLINK_NOFOLLOW);
    return error;
}

// Removes the file, folder or link at `path` with all it holds: 0 or the
// first error; `removed` is set once anything went.
int removeItem(const QByteArray& path, bool& removed)
{
    struct stat st { };
    if (::lstat(path.constData(), &st) != 0)
        return errno;
    if (S_ISDIR(st.st_mode)) {
        DIR* dir = ::opendir(path.constData());
        if (!dir)
            return errno;
        QList<QByteArray> names;
        while (const dirent* entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                names.append(name);
        }
        ::closedir(dir);
        for (const QByteArray& name : std::as_const(names)) {
            if (const int error = removeItem(path + '/' + name, removed); error != 0)
                return error;
        }
        if (::rmdir(path.constData()) != 0)
            return errno;
    } else if (::unlink(path.constData()) != 0) {
        return errno;
    }
    removed = true;
    return 0;
}

// Moves `from` to `to` where one disk is reached through two mounts (a bind
// mount) and the system refuses to rename across them: copied whole, then
// the original removed. A copy that fails goes again; 0 or the system's
// error number, with `touched` set once the original lost anything (its
// copy then stays, the only whole one).
int copyThenRemove(const QByteArray& from, const QByteArray& to, dev_t device, bool& touched)
{
    touched = false;
    bool made = false;
    if (const int error = copyItem(from, to, device, made); error != 0) {
        bool removed = false;
        if (made)
            removeItem(to, removed);
        return error;
    }
    const int error = removeItem(from, touched);
    if (error != 0 && !touched) {
        bool removed = false;
        removeItem(to, removed);
    }
    return error;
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

QString moveToTrash(const QString& given)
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

    // The home Trash when the item is on the home Trash's disk (its record
    // names the item as it was named), else the Trash at the top of the disk
    // the item is really on (its record names it from that top).
    const QString home = homeTrash();
    QDir().mkpath(parentOf(home));
    struct stat homeTrashStat { };
    QString trash;
    QString recorded = path;
    if (ensureTrash(home, Links::followed) && ::stat(local(home).constData(), &homeTrashStat) == 0
        && homeTrashStat.st_dev == parent.st_dev) {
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
    const QString recordExtension = QStringLiteral(".trashinfo");
    errno = 0;
    const long limit = ::pathconf(local(info).constData(), _PC_NAME_MAX);
    const qsizetype room = (limit > 0 ? qsizetype(limit) : NAME_MAX) - recordExtension.size();
    for (quint64 n = 0; n < 100000; ++n) {
        const QString trashed = OutputPolicy::fittedName(base, n, extension, room);
        const QByteArray destination = local(files + QLatin1Char('/') + trashed);
        struct stat taken { };
        if (::lstat(destination.constData(), &taken) == 0)
            continue;
        const QString recordName = trashed + recordExtension;
        if (const int error = writeNewFile(info, recordName, record); error == EEXIST)
            continue;
        else if (error != 0)
            throw failure(error);
        int error = moveWithoutReplacing(local(real), destination);
        bool touched = false;
        if (error == EXDEV)
            error = copyThenRemove(local(real), destination, item.st_dev, touched);
        if (error == 0)
            return files + QLatin1Char('/') + trashed;
        // An item partly removed after its copy: the record stays with the copy.
        if (!touched)
            ::unlink(local(info + QLatin1Char('/') + recordName).constData());
        if (error != EEXIST)
            throw failure(error);
    }
    throw failure(EEXIST);
}

} // namespace orlentis::Trash
