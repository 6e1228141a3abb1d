#include "RecordingBundle/RecordingRecovery.h"

#include "RecordingBundle/BundlePath.h"
#include "RecordingBundle/RecordingManifest.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <unistd.h>

namespace orlentis::RecordingRecovery {

QStringList unfinished(const QString& folder)
{
    QStringList result;
    const QDir dir(folder);
    const QFileInfoList entries
        = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        if (entry.suffix() != QLatin1String("orrec"))
            continue;
        if (QFileInfo::exists(BundlePath::of(entry.filePath(), RecordingManifest::recoveryFile)))
            result << entry.filePath();
    }
    return result;
}

static void removeRecoveryFile(const QString& path)
{
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
        throw FileError::fromErrno(QStringLiteral("Could not remove %1").arg(path), errno);
}

void recover(const QString& bundle)
{
    const QString recovery = BundlePath::of(bundle, RecordingManifest::recoveryFile);
    const QString project = BundlePath::of(bundle, RecordingManifest::projectFile);
    // The room the recording kept is not part of it: given back first, it
    // makes room for project.json on a disk the recording filled.
    ::unlink(QFile::encodeName(BundlePath::of(bundle, RecordingManifest::reserveFile)).constData());
    if (QFileInfo::exists(project)) {
        bool readable = true;
        try {
            RecordingManifest::readFrom(project);
        } catch (const Error&) {
            readable = false;
        }
        if (readable) {
            // Its counts and errors are the better record: keep it.
            removeRecoveryFile(recovery);
            return;
        }
    }
    RecordingManifest manifest = RecordingManifest::readFrom(recovery);
    manifest.finished = true;
    manifest.recovered = true;
    manifest.write(project);
    removeRecoveryFile(recovery);
}

} // namespace orlentis::RecordingRecovery
