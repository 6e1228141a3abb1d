#include "DiskOps/VolumeSpace.h"

#include "OrlentisCore/Error.h"

#include <QStorageInfo>

#include <sys/statvfs.h>

#include <cerrno>

namespace orlentis {

VolumeSpace::VolumeSpace(QString name, qint64 total, qint64 free, qint64 available)
    : name(std::move(name))
    , total(total)
    , free(free)
    , available(std::max(available, free))
{
}

VolumeSpace VolumeSpace::of(const QString& path)
{
    struct statvfs info { };
    if (::statvfs(path.toStdString().c_str(), &info) != 0)
        throw FileError::fromErrno(QStringLiteral("Couldn't read the space of “%1”").arg(path), errno);
    const auto unit = static_cast<qint64>(info.f_frsize);
    const qint64 total = static_cast<qint64>(info.f_blocks) * unit;
    // What an unprivileged user may still write, as file managers show it.
    const qint64 free = static_cast<qint64>(info.f_bavail) * unit;
    // The file system's label; mount paths mean little to people.
    QString name = QStorageInfo(path).name();
    if (name.isEmpty())
        name = QStringLiteral("Disk");
    return VolumeSpace(name, total, free, free);
}

} // namespace orlentis
