// The edited timeline of a recording: the kept pieces of its screen, camera
// and recorded sound laid end to end (with their speeds), the added sounds,
// the levels of every sound track, and one render instruction per kept
// segment. Built from the bundle's manifest, the edit and the files' facts
// alone (nothing is decoded), then driven by the exporter and the editor's
// player alike.
#pragma once

#include "EditorKit/EditModel.h"
#include "EditorKit/timeline/AudioMix.h"
#include "EditorKit/timeline/Composition.h"
#include "RecordingBundle/RecordingTracks.h"
#include "EditorKit/timeline/VideoComposition.h"
#include "MediaKit/MediaInfo.h"
#include "OrlentisCore/Error.h"
#include "RecordingBundle/OpenedRecording.h"

#include <QSize>
#include <QSizeF>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace orlentis {

struct EditTimeline {
    Composition composition;
    VideoComposition videoComposition;
    std::optional<AudioMix> audioMix; // none when no sound track takes part
    Ticks duration = 0; // the edited output duration

    class Failure : public Error {
    public:
        enum class Kind { noScreenTrack };
        explicit Failure(Kind kind);
        Kind kind() const { return m_kind; }
        bool operator==(const Failure& other) const { return m_kind == other.m_kind; }

    private:
        Kind m_kind;
    };

    using MediaProbe = orlentis::MediaProbe;
    static MediaProbe fileProbe();

    // Builds the timeline. `renderSize` is the output size the caller chose;
    // `fps` the requested rate (none: the recording's own). The segments are
    // cut at the recording's length (RecordingTracks::length()): the latest
    // end of what can be read, the screen holding its last picture till then. A screen that cannot be
    // read at all places no pictures (the background shows). Throws
    // Failure(noScreenTrack) when nothing of the recording can be read.
    // Tracks other than the screen that cannot be read are left out without
    // a message (RecordingTracks says which).
    static EditTimeline build(const OpenedRecording& recording, const EditModel& edit, QSize renderSize,
        std::shared_ptr<const RenderScene> scene, std::optional<int> fps, const MediaProbe& probe = fileProbe());

    // The output size for a source size and an optional short side: scaled
    // down (never up) to that short side, each side an even number ≥ 2.
    static QSize renderSize(QSizeF source, std::optional<double> shortSide);

    // The output stretches (seconds) where the recorded sound is muted:
    // sorted, with overlapping or touching ranges merged.
    static std::vector<std::pair<double, double>> mutedOutputRanges(const EditModel& edit);

    // The levels of one recorded-sound track: the recording volume, faded out
    // and back in over at most 50 ms at each muted range's edges.
    static AudioMixInputParameters recordedSoundParameters(
        int trackID, double volume, const std::vector<std::pair<double, double>>& muted);

    // Places the edit's added sounds on new tracks of `composition`, each cut
    // at the output's end, and returns their parameters in clip order. A clip
    // that cannot be placed (missing, unreadable, outside the bundle, no room)
    // is left out.
    static std::vector<AudioMixInputParameters> addClips(const EditModel& edit, const QString& bundle,
        Composition& composition, Ticks duration, const MediaProbe& probe = fileProbe());
};

} // namespace orlentis
