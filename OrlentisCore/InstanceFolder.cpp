#include "OrlentisCore/InstanceFolder.h"

#include "OrlentisCore/FileDescriptor.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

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
    if (QDir::isAbsolutePath(variable))
        return QDir::cleanPath(variable);
    struct passwd entry { };
    struct passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
        return QDir::cleanPath(QFile::decodeName(found->pw_dir));
    return {};
}

// Nobody but the user can rename, replace or fill it.
bool isOwn(int folder)
{
    struct stat st { };
    return ::fstat(folder, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()
        && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

QString path()
{
    const QString base = home();
    return base.isEmpty() ? QString() : base + QLatin1Char('/') + belowHome.join(QLatin1Char('/'));
}

std::optional<QString> ensure()
{
    const QString base = home();
    if (base.isEmpty())
        return std::nullopt;
    // The home folder itself may be reached through a link (/home on another
    // disk); nothing below it is.
    FileDescriptor folder(::open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0 || !isOwn(folder.get()))
        return std::nullopt;
    for (const QString& name : belowHome) {
        const QByteArray encoded = QFile::encodeName(name);
        if (::mkdirat(folder.get(), encoded.constData(), 0700) != 0 && errno != EEXIST)
            return std::nullopt;
        folder = FileDescriptor(::openat(folder.get(), encoded.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (folder.get() < 0 || !isOwn(folder.get()))
            return std::nullopt;
    }
    return path();
}

QStringList formerHoldPlaces()
{
    QStringList places;
    for (const auto location : {QStandardPaths::RuntimeLocation, QStandardPaths::GenericCacheLocation}) {
        if (const QString folder = QStandardPaths::writableLocation(location); !folder.isEmpty())
            places.append(folder + QStringLiteral("/orlentis-holds"));
    }
    return places;
}

} // namespace orlentis::InstanceFolder
