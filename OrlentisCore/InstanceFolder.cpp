/*
 * Works out a fixed folder below the user's home and makes it one level at a time, stopping at the
 * first level that OwnFolder finds a problem with. path() only builds the text, canonicalPath()
 * resolves links in the home part, and ensure() makes the folders and returns the same text as
 * path(). All three start from home(), whose empty result means that no home is known.
 */
#include "OrlentisCore/InstanceFolder.h"

#include "OrlentisCore/FileDescriptor.h"
#include "OrlentisCore/OwnFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orlentis::InstanceFolder {
namespace {

const QStringList belowHome {QStringLiteral(".local"), QStringLiteral("state"), QStringLiteral("orlentis"),
    QStringLiteral("instance")};

QString home()
{
    const QString variable = qEnvironmentVariable("HOME");
    // An unset, empty or relative HOME is passed over for the password database.
    if (QDir::isAbsolutePath(variable))
        return QDir::cleanPath(variable);
    struct passwd entry { };
    struct passwd* found = nullptr;
    // The strings of `entry` lie in this buffer, so pw_dir is turned into a QString before the
    // function returns.
    char buffer[4096];
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
        return QDir::cleanPath(QFile::decodeName(found->pw_dir));
    return {};
}

// Nobody but the user can rename, replace or fill it; else what to change.
QString problemOf(int folder, const QString& path)
{
    // Asks the open descriptor, not the path, so the answer is about the very folder that ensure()
    // goes on to use. An empty result means no problem.
    struct stat st { };
    if (::fstat(folder, &st) != 0)
        return QObject::tr("\u201C%1\u201D can't be read: %2.").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    return OwnFolder::problem(path, st, folder);
}

} // namespace

QString path()
{
    const QString base = home();
    return base.isEmpty() ? QString() : base + QLatin1Char('/') + belowHome.join(QLatin1Char('/'));
}

QString canonicalPath()
{
    const QString base = home();
    // canonicalFilePath is empty for a home that does not exist, and the plain path() then serves.
    // With /home/u a link to /disk/u, the result starts with /disk/u.
    const QString real = base.isEmpty() ? QString() : QFileInfo(base).canonicalFilePath();
    return real.isEmpty() ? path() : real + QLatin1Char('/') + belowHome.join(QLatin1Char('/'));
}

std::optional<QString> ensure(QString* refusal)
{
    const auto refused = [refusal](const QString& why) -> std::optional<QString> {
        if (refusal)
            *refusal = why;
        return std::nullopt;
    };
    const QString base = home();
    if (base.isEmpty())
        return refused(QObject::tr("The home folder is not known."));
    // The home folder itself may be reached through a link (/home on another
    // disk); nothing below it is.
    FileDescriptor folder(::open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    QString reached = base;
    // To be called straight after a failed open: it reads errno, and takes `reached` by reference
    // to name the level then being opened.
    const auto cannotOpen = [&] {
        struct stat st { };
        if ((errno == ELOOP || errno == ENOTDIR) && ::lstat(QFile::encodeName(reached).constData(), &st) == 0)
            return refused(OwnFolder::problem(reached, st));
        return refused(QObject::tr("\u201C%1\u201D can't be opened as a folder: %2.")
                           .arg(reached, QString::fromLocal8Bit(std::strerror(errno))));
    };
    if (folder.get() < 0)
        return cannotOpen();
    if (const QString problem = problemOf(folder.get(), reached); !problem.isEmpty())
        return refused(problem);
    for (const QString& name : belowHome) {
        reached += QLatin1Char('/') + name;
        const QByteArray encoded = QFile::encodeName(name);
        // EEXIST is the usual case after the first run; what is already there is judged by the
        // open and the check that follow.
        if (::mkdirat(folder.get(), encoded.constData(), 0700) != 0 && errno != EEXIST)
            return refused(QObject::tr("\u201C%1\u201D can't be made: %2.")
                               .arg(reached, QString::fromLocal8Bit(std::strerror(errno))));
        // Making and opening both go through the descriptor of the level just checked, so a path
        // renamed meanwhile does not lead elsewhere.
        folder = FileDescriptor(::openat(folder.get(), encoded.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (folder.get() < 0)
            return cannotOpen();
        if (const QString problem = problemOf(folder.get(), reached); !problem.isEmpty())
            return refused(problem);
    }
    return path();
}

QStringList formerHoldPlaces()
{
    QStringList places;
    for (const auto location : {QStandardPaths::RuntimeLocation, QStandardPaths::GenericCacheLocation}) {
        // Without this test, an unknown location would give "/orlentis-holds" at the root of the
        // disk.
        if (const QString folder = QStandardPaths::writableLocation(location); !folder.isEmpty())
            places.append(folder + QStringLiteral("/orlentis-holds"));
    }
    return places;
}

} // namespace orlentis::InstanceFolder
