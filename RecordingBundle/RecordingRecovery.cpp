#include "RecordingBundle/RecordingRecovery.h"

#include "RecordingBundle/BundleKeeper.h"
#include "RecordingBundle/BundlePath.h"
#include "RecordingBundle/RecordingManifest.h"

#include <QDir>
#include <QFileInfo>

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
        // One still being recorded, by this process or another, is not
        // unfinished; one of which that cannot be told is, and its recovery
        // says why it is left.
        if (QFileInfo::exists(BundlePath::of(entry.filePath(), RecordingManifest::recoveryFile))
            && !BundleKeeper(entry.filePath()).isBeingRecorded())
            result << entry.filePath();
    }
    return result;
}

void recover(const QString& bundle)
{
    const BundleKeeper keeper(bundle);
    keeper.refuseWhileRecorded();
    WritingMark::removeAbandoned(bundle);
    const QString recovery = BundlePath::of(bundle, RecordingManifest::recoveryFile);
    const QString project = BundlePath::of(bundle, RecordingManifest::projectFile);
    // The room the recording kept is not part of it: given back first, it
    // makes room for project.json on a disk the recording filled.
    keeper.releaseRoom();
    if (QFileInfo::exists(project)) {
        bool readable = true;
        try {
            RecordingManifest::readFrom(project);
        } catch (const Error&) {
            readable = false;
        }
        if (readable) {
            // Its counts and errors are the better record: keep it.
            keeper.removeRecovery();
            return;
        }
    }
    RecordingManifest manifest = RecordingManifest::readFrom(recovery);
    manifest.finished = true;
    manifest.recovered = true;
    keeper.writeProject(manifest);
}

} // namespace orlentis::RecordingRecovery
