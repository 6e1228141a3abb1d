// Mending the times of an edit read from a file (see EditClamp.h).
#include "EditClamp.h"

#include "EditorUI/ControlRanges.h"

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
    // Must come before the clamping: std::clamp would hand NaN through. An infinite end drops the
    // range too; it is not cut to the limit.
    if (!finite(start, end))
        return false;
    start = std::clamp(start, 0.0, limit);
    end = std::clamp(end, 0.0, limit);
    // With a limit of 10, a range 8 to 12 becomes 8 to 10 and is kept, while 11 to 12 collapses to
    // 10 to 10 and is dropped.
    return end > start;
}

void clampColor(RGBA& color)
{
    using controlRange::clamped, controlRange::fraction;
    // Components fall back one by one: an unusable red, green or blue becomes 0, an unusable alpha
    // 1, which is opaque.
    color = RGBA(clamped(color.red, fraction, 0), clamped(color.green, fraction, 0), clamped(color.blue, fraction, 0),
        clamped(color.alpha, fraction, 1));
}

void clampPoint(NormalizedPoint& point, NormalizedPoint fallback)
{
    using controlRange::clamped, controlRange::fraction;
    // Each coordinate has its own fallback, so a bad x doesn't cost a good y.
    point = {clamped(point.x, fraction, fallback.x), clamped(point.y, fraction, fallback.y)};
}

// Every number a control sets, moved into that control's range.
void clampControls(EditModel& edit)
{
    using namespace controlRange;
    // A freshly built edit supplies the fallbacks for camera, pointer and captions, so these
    // follow the model's own defaults.
    const EditModel defaults;
    Background& background = edit.background;
    background.padding = clamped(background.padding, padding, 0);
    background.cornerRadius = clamped(background.cornerRadius, corners, 0);
    background.shadow = clamped(background.shadow, shadow, 0);
    background.blur = clamped(background.blur, blur, 0);
    clampColor(background.fill.color);
    clampColor(background.fill.endColor);
    // The angle is not held to a range; a finite one of any size stays as it is.
    if (!std::isfinite(background.fill.angle))
        background.fill.angle = 0;
    CameraLayout& camera = edit.camera;
    camera.size = clamped(camera.size, cameraSize, defaults.camera.size);
    camera.roundness = clamped(camera.roundness, cameraRoundness, defaults.camera.roundness);
    clampPoint(camera.center, defaults.camera.center);
    edit.pointer.scale = clamped(edit.pointer.scale, pointerSize, defaults.pointer.scale);
    edit.pointer.smoothing = clamped(edit.pointer.smoothing, pointerSmoothing, defaults.pointer.smoothing);
    edit.captions.scale = clamped(edit.captions.scale, captionSize, defaults.captions.scale);
    edit.audio.volume = clamped(edit.audio.volume, volume, 1);
}

} // namespace

// Settles the source duration first, because segments, mutes and zooms are then cut to it. The
// lists are rebuilt from copies of their entries, so an entry that is dropped leaves the others in
// their order.
EditModel clampedEdit(EditModel edit, std::optional<double> recordingLength)
{
    double duration = edit.sourceDuration;
    if (!std::isfinite(duration) || duration < 0) {
        duration = 0;
        // With an unusable duration, segments 0 to 4 and 6 to 9 give 9. Segments with a non-finite
        // end or start don't count, and if none is left the duration is 0.
        for (const SourceRange& segment : edit.segments) {
            if (finite(segment.start, segment.end))
                duration = std::max(duration, segment.end);
        }
    }
    // A measured length can shorten the duration but not extend it: 60 stored and 45.5 measured
    // give 45.5, while 30 stored stays 30. A length of zero or less counts as unknown.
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
    // With a duration of 0 the list stays empty, since a segment from 0 to 0 would be just the
    // kind of empty range dropped above.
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
        // A clip of length zero passes; a negative length drops the clip.
        if (!finite(clip.start, clip.duration) || clip.duration < 0)
            continue;
        clip.volume = controlRange::clamped(clip.volume, controlRange::volume, 1);
        clips.append(clip);
    }
    if (clips != edit.audio.clips)
        edit.audio.clips = clips;

    QList<ZoomSegment> zooms;
    for (ZoomSegment zoom : edit.zooms) {
        if (!clampRange(zoom.start, zoom.end, duration))
            continue;
        zoom.scale = controlRange::clamped(zoom.scale, controlRange::zoom, ZoomSegment::defaultScale);
        // Only a fixed focus has its point mended, with the middle of the picture as fallback.
        if (zoom.focus.kind == ZoomSegment::Focus::Kind::point)
            clampPoint(zoom.focus.point, {0.5, 0.5});
        zooms.append(zoom);
    }
    // Sorted after clamping, which can make starts equal: zooms starting at -3 and -5 both start
    // at 0 afterwards. The stable sort then keeps them in their stored order.
    std::stable_sort(zooms.begin(), zooms.end(),
        [](const ZoomSegment& a, const ZoomSegment& b) { return a.start < b.start; });
    if (zooms != edit.zooms)
        edit.zooms = zooms;
    clampControls(edit);
    return edit;
}

} // namespace orlentis
