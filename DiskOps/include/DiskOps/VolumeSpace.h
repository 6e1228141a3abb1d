// How full the file system holding a folder is. Linux keeps no purgeable
// space, so `available` equals `free` for volumes read from the system.
#pragma once

#include <QString>

#include <algorithm>

namespace orlentis {

struct VolumeSpace {
    VolumeSpace() = default;
    // `available` is raised to `free` when smaller.
    VolumeSpace(QString name, qint64 total, qint64 free, qint64 available);

    QString name;
    qint64 total = 0;
    qint64 free = 0;
    qint64 available = 0;

    qint64 used() const { return std::max<qint64>(0, total - available); }
    qint64 purgeable() const { return available - free; }

    bool operator==(const VolumeSpace& other) const = default;

    // The volume holding `path`; throws FileError when it cannot be read.
    static VolumeSpace of(const QString& path);
};

} // namespace orlentis
