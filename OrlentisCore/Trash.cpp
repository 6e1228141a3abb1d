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

// A folder of ours for the Trash: made private when missing; a link or
// anything else in its place is refused.
bool ensureFolder(const QString& folder)
{
    const QByteArray path = local(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st { };
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ensureTrash(const QString& trash)
{
    return ensureFolder(trash) && ensureFolder(trash + QStringLiteral("/files"))
        && ensureFolder(trash + QStringLiteral("/info"));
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
        && ensureTrash(trash);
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
    if (ensureTrash(home) && ::stat(local(home).constData(), &homeTrashStat) == 0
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
        const int error = moveWithoutReplacing(local(real), destination);
        if (error == 0)
            return files + QLatin1Char('/') + trashed;
        ::unlink(local(info + QLatin1Char('/') + recordName).constData());
        if (error != EEXIST)
            throw failure(error);
    }
    throw failure(EEXIST);
}

} // namespace orlentis::Trash
