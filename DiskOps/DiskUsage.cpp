/*
 * Sums the disk space a file or folder tree occupies. The public functions settle what kind of
 * path they were given, then hand directories to one recursive walk that lists a directory, adds
 * its plain entries and descends into its subdirectories. The cancellation token and mount list
 * are passed down unchanged, so all levels share them, and an unreadable directory simply
 * contributes 0.
 */
#include "DiskUsage.h"

#include "DirectoryReader.h"

#include "OrlentisCore/MountPoint.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <sys/stat.h>

namespace orlentis {
namespace {

qint64 treeSize(const std::string& path, bool followLink, const CancellationToken* cancellation, QStringList* mounts)
{
    if (cancellation && cancellation->isCancelled())
        return 0;
    // The listing is complete and its descriptor closed before descending, so
    // one descriptor at most is open however deep the tree.
    const std::optional<std::vector<DirectoryReader::RawEntry>> entries = DirectoryReader::rawEntries(path, followLink);
    if (!entries)
        return 0;
    const std::string prefix = !path.empty() && path.back() == '/' ? path : path + '/';
    qint64 total = 0;
    for (const DirectoryReader::RawEntry& entry : *entries) {
        // Tested before the directory check, so a mounted file is left out of the sum as well as a
        // mounted folder.
        if (entry.isMountPoint) {
            if (mounts)
                mounts->append(QString::fromStdString(prefix + entry.name));
        } else if (!entry.isDirectory) {
            total += entry.size;
        } else {
            // Only the starting path may be a link; below it links are never followed.
            total += treeSize(prefix + entry.name, false, cancellation, mounts);
        }
    }
    return total;
}

} // namespace

qint64 DiskUsage::directorySize(const std::string& path, const CancellationToken* cancellation)
{
    return treeSize(path, true, cancellation, nullptr);
}

qint64 DiskUsage::directorySize(const QString& path, const CancellationToken* cancellation)
{
    return directorySize(path.toStdString(), cancellation);
}

qint64 DiskUsage::allocatedSize(const QString& path, const CancellationToken* cancellation, QStringList* mounts)
{
    const QString clean = QDir::cleanPath(path);
    const std::string local = clean.toStdString();
    struct stat info { };
    if (::lstat(local.c_str(), &info) != 0)
        return 0;
    struct stat above { };
    if (::stat(QFileInfo(clean).absolutePath().toStdString().c_str(), &above) != 0
        || MountPoint::isRoot(AT_FDCWD, local.c_str(), above.st_dev)) {
        if (mounts)
            mounts->append(clean);
        return 0;
    }
    // st_blocks counts 512-byte units whatever the file system's block size: 8 blocks give 4096
    // bytes.
    if (!S_ISDIR(info.st_mode))
        return static_cast<qint64>(info.st_blocks) * 512;
    return treeSize(local, true, cancellation, mounts);
}

} // namespace orlentis
