// Bytes allocated on disk by a file or a whole folder tree, read through the
// bulk directory reader. Symbolic links count with their own size and are
// never followed; nothing mounted inside (another disk, a bind mount) is
// ever entered.
#pragma once

#include "OrlentisCore/Cancellation.h"

#include <QString>
#include <QStringList>
#include <string>

namespace orlentis {

class DiskUsage {
public:
    // Everything below the directory at `path`; 0 when it cannot be read.
    // A cancelled `cancellation` stops the walk early (the sum is then partial).
    static qint64 directorySize(const QString& path, const CancellationToken* cancellation = nullptr);
    static qint64 directorySize(const std::string& path, const CancellationToken* cancellation = nullptr);

    // The file's allocated size, or the tree's for a directory (not for a
    // link to one); 0 when nothing can be read there. Never fails. A folder
    // where something is mounted (another disk, or a bind mount of this
    // one), `path` itself too, adds nothing, and goes to `mounts` when given.
    static qint64 allocatedSize(const QString& path, const CancellationToken* cancellation = nullptr,
        QStringList* mounts = nullptr);
};

} // namespace orlentis
