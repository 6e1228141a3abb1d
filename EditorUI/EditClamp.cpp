// Mending the times of an edit read from a file (see EditClamp.h).
#include "EditClamp.h"

#include <algorithm>
#include <cmath>

namespace orlentis {
namespace {

bool finite(double a, double b)
{
    return std::isfinite(a) && std::isfinite(b);
}

// Clamps [start, end] into [0, limit]; false when nothing of it is left.
bool clampRange(double& start, double& end, double limit)
{
    if (!finite(start, end))
        return false;
    start = std::clamp(start, 0.0, limit);
    end = std::clamp(end, 0.0, limit);
    return end > start;
}

} // namespace

EditModel clampedEdit(EditModel edit, std::optional<double> recordingLength)
{
    double duration = edit.sourceDuration;
    if (!std::isfinite(duration) || duration < 0) {
        duration = 0;
        for (const SourceRange& segment : edit.segments) {
            if (finite(segment.start, segment.end))
                duration = std::max(duration, segment.end);
        }
    }
    if (recordingLength && std::isfinite(*recordingLength) && *recordingLength > 0)
        duration = std::min(duration, *recordingLength);
    if (duration != edit.sourceDuration)
        edit.sourceDuration = duration;

    QList<SourceRange> segments;
    for (SourceRange segment : edit.segments) {
        if (clampRange(segment.start, segment.end, duration)) {
            segment.speed = SourceRange::sanitizedSpeed(segment.speed);
            segments.append(segment);
        }
    }
    if (segments.isEmpty() && duration > 0)
        segments.append(SourceRange(0, duration, 1));
    if (segments != edit.segments)
        edit.segments = segments;

    QList<SourceRange> mutes;
    for (SourceRange mute : edit.audio.mutes) {
        if (clampRange(mute.start, mute.end, duration))
            mutes.append(mute);
    }
    if (mutes != edit.audio.mutes)
        edit.audio.mutes = mutes;

    QList<AudioClip> clips;
    for (AudioClip clip : edit.audio.clips) {
        if (!finite(clip.start, clip.duration) || clip.duration < 0)
            continue;
        if (!std::isfinite(clip.volume))
            clip.volume = 1;
        clips.append(clip);
    }
    if (clips != edit.audio.clips)
        edit.audio.clips = clips;

    QList<ZoomSegment> zooms;
    for (ZoomSegment zoom : edit.zooms) {
        if (!clampRange(zoom.start, zoom.end, duration))
            continue;
        if (!std::isfinite(zoom.scale))
            zoom.scale = ZoomSegment::defaultScale;
        zooms.append(zoom);
    }
    std::stable_sort(zooms.begin(), zooms.end(),
        [](const ZoomSegment& a, const ZoomSegment& b) { return a.start < b.start; });
    if (zooms != edit.zooms)
        edit.zooms = zooms;
    return edit;
}

} // namespace orlentis
