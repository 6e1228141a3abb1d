/*
 * Opens the edit stored in a recording's bundle, or builds a new one when that is absent or
 * unreadable. The new edit takes its settings from the manifest and its length from a probe, by
 * default the recording's own tracks. With read-write access an unreadable edit is first moved
 * aside, and the result carries its new path and the reason it couldn't be read.
 */
#include "EditorKit/session/EditOpener.h"

#include "RecordingBundle/BundleKeeper.h"
#include "RecordingBundle/BundlePath.h"
#include "RecordingBundle/JsonCoding.h"
#include "RecordingBundle/RecordingManifest.h"
#include "RecordingBundle/RecordingTracks.h"

#include <QFileInfo>
#include <cmath>

namespace orlentis {

EditOpener::Opened EditOpener::open(const QString& bundle, const DurationProbe& screenDuration, Access access)
{
    const QString path = BundlePath::of(bundle, RecordingManifest::editFile);
    const bool exists = QFileInfo::exists(path);
    QString unreadableBecause;
    if (exists) {
        try {
            return EditModel::read(bundle);
        } catch (const DecodingError& error) {
            // Falls back to a new edit below.
            unreadableBecause = error.message();
        } catch (const FileError& error) {
            // Unreadable, or not a regular file (a FIFO would never answer): the same.
            unreadableBecause = error.message();
        }
    }

    // Read before anything is moved: if the manifest throws, the unreadable edit is still in its
    // place.
    const RecordingManifest manifest = RecordingManifest::read(bundle);
    QString setAsideAs;
    if (exists && access == Access::readWrite) {
        try {
            setAsideAs = BundleKeeper(bundle).setAside(path);
        } catch (const FileError& error) {
            // Ends the opening, so no new edit is handed out while the unreadable one still holds
            // its path.
            throw EditOpenerError(
                QStringLiteral("The edit of this recording couldn\u2019t be read, and it couldn\u2019t be kept aside."),
                error.message());
        }
    }
    std::optional<double> duration = screenDuration ? screenDuration(bundle) : std::nullopt;
    // A length that is not a number would make every later save fail.
    if (duration && !std::isfinite(*duration))
        duration.reset();
    // An unknown length becomes 0, and a manifest silent on the pointer or mirroring counts as
    // true for both.
    EditModel edit(duration.value_or(0), manifest.showsPointer.value_or(true), Background::none());
    edit.camera.mirror = manifest.mirrorsCamera.value_or(true);
    return {edit, setAsideAs, unreadableBecause};
}

std::optional<double> EditOpener::recordingLength(const QString& bundle)
{
    // A failure here costs only the length: the edit still opens, with 0.
    try {
        return RecordingTracks::length(OpenedRecording::read(bundle));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

EditOpener::Opened EditOpener::open(const QString& bundle, Access access)
{
    return open(bundle, &recordingLength, access);
}

} // namespace orlentis
