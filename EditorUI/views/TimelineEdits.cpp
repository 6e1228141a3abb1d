/*
 * Turns drags in points into edits and edited ranges into what the timeline draws. Dragging works
 * on a copy and yields only the changed clip or zoom, for display; withTrim and withZoomRange
 * later apply that value to an edit. Points divided by the scale are edited seconds, and
 * multiplying by a clip's speed makes them source seconds. The functions that divide by the scale
 * without checking it need it to be above zero.
 */
#include "EditorUI/views/TimelineEdits.h"

#include <algorithm>
#include <cmath>

namespace orlentis::TimelineEdits {

std::optional<Trim> trimmed(const EditModel& edit, qsizetype index, TrimEdge edge, double translation, double scale)
{
    if (index < 0 || index >= edit.segments.size())
        return std::nullopt;
    EditModel copy = edit;
    const SourceRange& before = edit.segments.at(index);
    // At speed 2 and 50 points per second, a drag of 100 points is 2 edited seconds and so 4
    // source seconds.
    const double delta = before.speed * (translation / scale);
    if (edge == TrimEdge::end)
        copy.setEnd(before.end + delta, index);
    else
        copy.setStart(before.start + delta, index);
    // Read back from the copy, so the caller sees the clip as the edit model set it, not the raw
    // request.
    return Trim {index, copy.segments.at(index)};
}

EditModel withTrim(EditModel edit, const Trim& trim)
{
    edit.setStart(trim.segment.start, trim.index);
    edit.setEnd(trim.segment.end, trim.index);
    return edit;
}

std::optional<ClosedRange> muteSweep(double startX, double currentX, double scale, double duration)
{
    // The sweep may run either way and past the ends: from 300 to −20 at 10 points per second over
    // 25 s gives 30 and −2, limited to 0…25. A sweep wholly past one end leaves the lower bound
    // above the upper and yields nothing; one without movement yields a range of no length.
    const double s = startX / scale;
    const double l = currentX / scale;
    const double lower = std::max(std::min(s, l), 0.0);
    const double upper = std::min(std::max(s, l), duration);
    if (lower > upper)
        return std::nullopt;
    return ClosedRange {lower, upper};
}

std::optional<ZoomSegment> draggedZoom(const EditModel& edit, const QUuid& id, ZoomEdit kind, double translation,
    double scale)
{
    const std::optional<qsizetype> index = edit.zoomIndex(id);
    if (!index)
        return std::nullopt;
    EditModel copy = edit;
    const ZoomSegment before = edit.zooms.at(*index);
    // The speed at the zoom's start converts the drag for both edges and for the move, also when
    // the zoom runs on into a clip of another speed.
    const double delta = (translation / scale) * edit.speed(before.start);
    switch (kind) {
    case ZoomEdit::start:
        copy.setZoomRange(id, before.start + delta, before.end);
        break;
    case ZoomEdit::end:
        copy.setZoomRange(id, before.start, before.end + delta);
        break;
    case ZoomEdit::move:
        copy.moveZoom(id, delta);
        break;
    }
    // Looked up by id again, so the result does not rely on the zoom keeping its place in the
    // list.
    return copy.zooms.at(*copy.zoomIndex(id));
}

EditModel withZoomRange(EditModel edit, const ZoomSegment& shown)
{
    edit.setZoomRange(shown.id, shown.start, shown.end);
    return edit;
}

QList<ClosedRange> mutedOutputRanges(const EditModel& edit)
{
    // One mute can give several ranges when it spans cuts, or none when its part was cut out.
    QList<ClosedRange> ranges;
    for (const SourceRange& mute : edit.audio.mutes)
        ranges += edit.outputRanges(mute);
    return ranges;
}

std::optional<ClosedRange> zoomOutputRange(const EditModel& edit, const ZoomSegment& zoom)
{
    // The same conversion serves zooms, with a speed of 1 to make a plain range; only the first
    // piece is used, and a zoom with no piece left has no place on the timeline.
    const QList<ClosedRange> ranges = edit.outputRanges(SourceRange(zoom.start, zoom.end, 1));
    if (ranges.isEmpty())
        return std::nullopt;
    return ranges.first();
}

QList<WaveformBar> waveformBars(const EditModel& edit, const std::vector<float>& peaks, double bucket, double scale,
    double laneHeight, const QList<ClosedRange>& muted, double fromX, double toX)
{
    QList<WaveformBar> bars;
    if (peaks.empty() || !(scale > 0) || !(bucket > 0))
        return bars;
    const QList<double> starts = edit.outputStarts();
    // Only computed after the check for empty peaks, since size() is unsigned and 0 − 1 would wrap
    // round.
    const double last = double(peaks.size() - 1);
    for (qsizetype i = 0; i < edit.segments.size(); ++i) {
        const SourceRange& clip = edit.segments.at(i);
        const double speed = std::max(clip.speed, 0.01);
        const double width = scale * (clip.end - clip.start) / speed;
        const double left = scale * starts.at(i);
        // A clip without width or wholly outside the exposed part is skipped, so the cost follows
        // what is painted.
        if (!(width > 0) || left + width < fromX || left > toX)
            continue;
        // Only the bars of the exposed part: x runs in steps of 3 from the clip's left.
        const double first = std::max(0.0, std::floor((fromX - left) / 3));
        // Bars are counted from the clip's left, not from the exposed edge, so partial repaints
        // put them in the same places. With the clip at 90 and fromX 200, k starts at 36, which is
        // x 108 and a bar at 198.
        for (double k = first;; k += 1) {
            const double x = k * 3;
            if (x >= width || left + x > toX)
                break;
            // For a clip starting at 10 s with speed 2, x 150 at 50 points per second is source
            // second 16; buckets of 0.25 s make that peak 64. Mutes are tested in edited time, 3 s
            // after the clip's start.
            const double source = clip.start + clip.speed * (x / scale);
            const double index = std::clamp(std::floor(source / bucket), 0.0, last);
            // Silence still draws a bar 1 point high, and a peak of 1 leaves 3 points free above
            // and below.
            const double h = std::max((laneHeight - 6) * double(peaks.at(size_t(index))), 1.0);
            const double output = starts.at(i) + x / scale;
            const bool isMuted = std::any_of(muted.begin(), muted.end(), [&](const ClosedRange& r) { return r.contains(output); });
            bars.append(WaveformBar {QRectF(left + x, (laneHeight - h) / 2, 1.5, h), isMuted});
        }
    }
    return bars;
}

} // namespace orlentis::TimelineEdits
