// A hostile edit.json as the editor opens it: clamped to the recording, then
// mapped between source and output time, edited, laid out in media ticks and
// saved. Every time stays inside the recording (or its output), every value
// a control sets inside that control's range, the layout in ticks agrees
// with the output duration in seconds, and the clamped edit can always be
// saved again.
#include "EditorKit/EditModel.h"
#include "EditorKit/timeline/EditTimeline.h"
#include "FuzzSupport.h"
#include "RecordingBundle/JsonCoding.h"
#include "EditClamp.h"
#include "EditorUI/ControlRanges.h"

#include <algorithm>
#include <cmath>

using namespace orlentis;

namespace {

constexpr double slack = 1e-6;

bool inside(double t, double lower, double upper)
{
    return t >= lower - slack && t <= upper + slack;
}

media::MediaInfo track(double seconds, bool video)
{
    media::MediaInfo info;
    info.duration = seconds;
    if (video) {
        info.video = media::VideoStreamInfo {};
        info.video->duration = seconds;
    } else {
        info.audio = media::AudioStreamInfo {48000, 1, QStringLiteral("aac"), 0, seconds};
    }
    return info;
}

void checkTimes(const EditModel& edit)
{
    const double limit = edit.sourceDuration;
    fuzzing::require(std::isfinite(limit) && limit >= 0, "a finite source duration");
    fuzzing::require(!edit.segments.isEmpty() || limit == 0, "something of the recording plays");
    for (const SourceRange& segment : edit.segments) {
        fuzzing::require(0 <= segment.start && segment.start < segment.end && segment.end <= limit, "a segment inside");
        fuzzing::require(segment.speed >= 0.25 && segment.speed <= 4, "a speed in range");
    }
    for (const SourceRange& mute : edit.audio.mutes)
        fuzzing::require(0 <= mute.start && mute.start < mute.end && mute.end <= limit, "a mute inside");
    for (const ZoomSegment& zoom : edit.zooms)
        fuzzing::require(0 <= zoom.start && zoom.start < zoom.end && zoom.end <= limit, "a zoom inside");
    for (const AudioClip& clip : edit.audio.clips)
        fuzzing::require(std::isfinite(clip.start) && std::isfinite(clip.duration) && std::isfinite(clip.volume),
            "a clip of numbers");
}

// Every number a control sets lies in that control's range.
void checkControls(const EditModel& edit)
{
    using namespace controlRange;
    const auto in = [](double value, ClosedRange range, const char* what) {
        fuzzing::require(range.contains(value), what);
    };
    const Background& b = edit.background;
    in(b.padding, padding, "padding in range");
    in(b.cornerRadius, corners, "corners in range");
    in(b.shadow, shadow, "shadow in range");
    in(b.blur, blur, "blur in range");
    for (const RGBA& c : {b.fill.color, b.fill.endColor})
        for (const double v : {c.red, c.green, c.blue, c.alpha})
            in(v, fraction, "a colour component in range");
    fuzzing::require(std::isfinite(b.fill.angle), "a finite angle");
    in(edit.camera.size, cameraSize, "camera size in range");
    in(edit.camera.roundness, cameraRoundness, "camera roundness in range");
    in(edit.camera.center.x, fraction, "camera centre in the picture");
    in(edit.camera.center.y, fraction, "camera centre in the picture");
    in(edit.pointer.scale, pointerSize, "pointer size in range");
    in(edit.pointer.smoothing, pointerSmoothing, "smoothing in range");
    in(edit.captions.scale, captionSize, "caption size in range");
    in(edit.audio.volume, volume, "volume in range");
    for (const AudioClip& clip : edit.audio.clips)
        in(clip.volume, volume, "a sound's volume in range");
    for (const ZoomSegment& zoom : edit.zooms) {
        in(zoom.scale, controlRange::zoom, "a zoom in range");
        if (zoom.focus.kind == ZoomSegment::Focus::Kind::point) {
            in(zoom.focus.point.x, fraction, "a focus in the picture");
            in(zoom.focus.point.y, fraction, "a focus in the picture");
        }
    }
}

void checkMapping(const EditModel& edit)
{
    const double limit = edit.sourceDuration;
    const double total = edit.outputDuration();
    // A file may keep overlapping segments (a piece played twice): each
    // plays at most four times as long as the recording.
    fuzzing::require(inside(total, 0, 4 * limit * double(edit.segments.size())), "the output is bounded by the recording");
    const QList<double> starts = edit.outputStarts();
    fuzzing::require(starts.size() == edit.segments.size() && std::is_sorted(starts.begin(), starts.end()),
        "output starts in order");
    for (const double x : {-1.0, 0.0, total / 3, total / 2, total, total + 1}) {
        fuzzing::require(inside(edit.sourceTime(x), 0, limit), "a source time inside the recording");
        const auto index = edit.segmentIndex(x);
        fuzzing::require(index.has_value() == !edit.segments.isEmpty() && (!index || *index < edit.segments.size()),
            "a segment at every output time");
        for (const SourceRange& range : edit.sourceRanges(x, total / 4))
            fuzzing::require(inside(range.start, 0, limit) && inside(range.end, range.start, limit), "a source range inside");
    }
    for (const double t : {-1.0, 0.0, limit / 3, limit / 2, limit, limit + 1}) {
        if (const auto output = edit.outputTime(t))
            fuzzing::require(inside(*output, 0, total), "an output time inside the output");
        fuzzing::require(inside(edit.outputTimeOrNext(t), 0, total), "a next output time inside the output");
    }
    for (const ClosedRange& range : edit.outputRanges(SourceRange(0, limit, 1)))
        fuzzing::require(inside(range.lower, 0, total) && inside(range.upper, range.lower, total), "an output range inside");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // The first two bytes: the screen track's measured length in tenths of a
    // second; 0 when it could not be measured.
    const int tenths = data[0] | data[1] << 8;
    const std::optional<double> measured = tenths > 0 ? std::optional<double>(tenths / 10.0) : std::nullopt;
    EditModel stored;
    try {
        stored = EditModel::decode(fuzzing::bytes(data + 2, size - 2));
    } catch (const DecodingError&) {
        return 0;
    }
    const EditModel edit = clampedEdit(stored, measured);
    fuzzing::require(clampedEdit(edit, measured) == edit, "a clamped edit stays as it is");
    fuzzing::require(!measured || edit.sourceDuration <= *measured, "kept to the measured length");
    checkTimes(edit);
    checkControls(edit);
    checkMapping(edit);

    // The editing operations on it. A trim of a piece shorter than the
    // shortest one they leave may reach before 0 (the bounds cross and the
    // upper one wins), so only what is saved and laid out is checked.
    EditModel changed = edit;
    const double total = edit.outputDuration();
    changed.split(total / 2);
    changed.mute(total / 3, total * 0.9);
    changed.setSpeed(3, 0);
    changed.setEnd(edit.sourceDuration + 5, changed.segments.size() - 1);
    changed.setStart(-5, 0);
    try {
        EditModel::decode(changed.encode());
    } catch (const EncodingError&) {
        fuzzing::require(false, "a clamped edit saves");
    }

    // The layout in media ticks, over a screen track of the measured length.
    const double screenSeconds = measured.value_or(edit.sourceDuration);
    // More than a recording can hold, which no probe says; or nothing to
    // play, which the build refuses.
    if (screenSeconds > 1e6 || !(screenSeconds > 0))
        return 0;
    RecordingManifest manifest;
    manifest.source.fps = 30;
    manifest.tracks.insert(QStringLiteral("screen"), {QStringLiteral("screen.mov"), 0.0, {}, {}, {}});
    manifest.tracks.insert(QStringLiteral("mic"), {QStringLiteral("mic.mov"), 0.5, {}, {}, {}});
    const auto probe = [&](const QString& path) { return track(screenSeconds, !path.endsWith(QLatin1String("mic.mov"))); };
    const auto build = [&](const EditModel& laid) {
        return EditTimeline::build({QStringLiteral("/b.orrec"), manifest}, laid, QSize(64, 36), nullptr, std::nullopt, probe);
    };
    const EditTimeline timeline = build(edit);
    // Each segment's bounds round to a tick, and its length, scaled by as
    // little as a quarter, to one more; a speed within 0.001 of 1 plays unscaled.
    const double rounding = (5.0 * double(edit.segments.size()) + 1) / ticks::perSecond + 0.0011 * total;
    fuzzing::require(std::abs(ticks::toSeconds(timeline.duration) - total) <= rounding, "the ticks agree with the seconds");
    for (const auto& [from, to] : EditTimeline::mutedOutputRanges(edit))
        fuzzing::require(inside(from, 0, to) && inside(to, from, total), "a muted range inside");
    // A trim leaves no piece shorter than the shortest piece, even of a
    // recording shorter than that.
    const EditTimeline changedTimeline = build(changed);
    const double longest = std::max(screenSeconds, EditModel::minimumSegment);
    fuzzing::require(changedTimeline.duration >= 0
            && ticks::toSeconds(changedTimeline.duration) <= 4 * longest * double(changed.segments.size()) + rounding,
        "an edited timeline inside its bounds");
    return 0;
}
