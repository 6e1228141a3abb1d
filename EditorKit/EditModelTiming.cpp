// The mapping between source time and output time of an edit, and the
// operations that change its cuts, speeds and muted stretches. Each is one
// pass over the segments; nothing is cached in the document. Also the
// operations that add, resize, move and delete the zooms of an edit.
#include "EditorKit/EditModel.h"

#include <algorithm>

namespace orlentis {
namespace {

// The conversions divide and multiply by a segment's speed. Documents read
// from a file have their speeds clamped, but values built in memory are not
// checked, so a speed of 0.01 or less (or not a number) counts as 0.01 here,
// as it does for the output lengths.
double divisor(const SourceRange& segment) { return segment.speed > 0.01 ? segment.speed : 0.01; }

} // namespace

// Sums the lengths the segments have after their speeds are applied, so source stretches between
// segments add nothing. Segments 0–4 at speed 1 and 10–16 at speed 2 give 4 + 3 = 7; an edit
// without segments gives 0.
double EditModel::outputDuration() const
{
    double total = 0;
    for (const SourceRange& segment : segments)
        total += segment.outputDuration();
    return total;
}

// Entry i is the sum of the output lengths before segment i, so the list runs parallel to segments
// and starts with 0 unless it is empty.
QList<double> EditModel::outputStarts() const
{
    QList<double> starts;
    starts.reserve(segments.size());
    double running = 0;
    for (const SourceRange& segment : segments) {
        starts.append(running);
        running += segment.outputDuration();
    }
    return starts;
}

// Both ends of a segment count as inside and the first match in list order wins, so a moment
// shared by two segments maps to the end of the earlier one. For 10–20 at speed 2 with 5 of output
// before it, source 14 gives 5 + 4 / 2 = 7. A moment that was cut out gives nullopt.
std::optional<double> EditModel::outputTime(double atSource) const
{
    double start = 0;
    for (const SourceRange& segment : segments) {
        if (segment.start <= atSource && atSource <= segment.end)
            return start + (atSource - segment.start) / divisor(segment);
        start += segment.outputDuration();
    }
    return std::nullopt;
}

// A moment that was cut out moves to the output start of the first segment that begins after it;
// behind the last segment it becomes the total output length.
double EditModel::outputTimeOrNext(double atSource) const
{
    if (auto output = outputTime(atSource))
        return *output;
    double start = 0;
    for (const SourceRange& segment : segments) {
        if (segment.start > atSource)
            return start;
        start += segment.outputDuration();
    }
    return start;
}

// Times before 0 give the first segment and times past the end give the last, so only an empty
// edit has no position. On a cut the later segment wins, unlike in outputTime.
std::optional<EditModel::Position> EditModel::locate(double atOutput) const
{
    if (segments.isEmpty())
        return std::nullopt;
    // The largest index whose output start is at or before the time; one
    // forward pass, which also holds for a hand-made list whose starts do
    // not rise.
    Position found {0, 0};
    double start = 0;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        if (start <= atOutput)
            found = {i, start};
        start += segments[i].outputDuration();
    }
    return found;
}

std::optional<qsizetype> EditModel::segmentIndex(double atOutput) const
{
    const auto position = locate(atOutput);
    return position ? std::optional<qsizetype>(position->index) : std::nullopt;
}

// The inverse of outputTime, held inside the segment that locate picks: the inner max pins
// negative times to its start, the outer min pins times past the end to its end. With 0–4 and
// 10–16 at speed 1, output 5 gives 10 + 1 = 11.
double EditModel::sourceTime(double atOutput) const
{
    const auto position = locate(atOutput);
    if (!position)
        return 0;
    const SourceRange& segment = segments[position->index];
    return std::min(segment.end, segment.start + divisor(segment) * std::max(atOutput - position->outputStart, 0.0));
}

// Returns the stored speed, without the floor of divisor(), and 1 for a moment that no segment
// holds.
double EditModel::speed(double atSource) const
{
    for (const SourceRange& segment : segments) {
        if (segment.start <= atSource && atSource <= segment.end)
            return segment.speed;
    }
    return 1;
}

// Gives one piece for each segment the range overlaps, in list order; ranges that merely touch
// give none. With 0–4 at speed 1 and 10–16 at speed 2, source 2–12 becomes 2–4 and 4–5.
QList<ClosedRange> EditModel::outputRanges(const SourceRange& range) const
{
    QList<ClosedRange> result;
    double start = 0;
    for (const SourceRange& segment : segments) {
        const double a = std::max(range.start, segment.start);
        const double b = std::min(range.end, segment.end);
        if (a < b)
            result.append({start + (a - segment.start) / divisor(segment), start + (b - segment.start) / divisor(segment)});
        start += segment.outputDuration();
    }
    return result;
}

// The reverse of outputRanges. The two times may come in either order and are cut to the length of
// the output. With the same two segments, output 3–4.5 gives source 3–4 and 10–11.
QList<SourceRange> EditModel::sourceRanges(double fromOutput, double toOutput) const
{
    QList<SourceRange> result;
    double lo = std::min(fromOutput, toOutput);
    double hi = std::max(fromOutput, toOutput);
    if (lo <= 0)
        lo = 0;
    hi = std::min(hi, outputDuration());
    if (lo >= hi)
        return result;
    double start = 0;
    for (const SourceRange& segment : segments) {
        const double length = segment.outputDuration();
        const double a = std::max(lo, start);
        const double b = std::min(start + length, hi);
        if (a < b) {
            // The min keeps rounding in the multiplication from carrying a piece past its segment.
            // The pieces are plain source stretches, hence speed 1.
            result.append(SourceRange(segment.start + divisor(segment) * (a - start),
                std::min(segment.end, segment.start + divisor(segment) * (b - start)), 1));
        }
        start += length;
    }
    return result;
}

bool EditModel::split(double atOutput)
{
    const auto position = locate(atOutput);
    if (!position)
        return false;
    const double at = sourceTime(atOutput);
    SourceRange& segment = segments[position->index];
    // Written as a negated "both long enough" so that a NaN, which fails every comparison, is
    // refused too.
    if (!(at - segment.start >= minimumSegment && segment.end - at >= minimumSegment))
        return false;
    // The second half must be copied before the end is overwritten. The insertion may move the
    // list's storage, so the reference must not be used after it.
    const SourceRange rest(at, segment.end, segment.speed);
    segment.end = at;
    segments.insert(position->index + 1, rest);
    return true;
}

// Output starts are computed from the lengths, so a new speed also shifts all later segments on
// the output. An index out of range is ignored.
void EditModel::setSpeed(double speed, qsizetype segment)
{
    if (segment < 0 || segment >= segments.size())
        return;
    if (speed <= SourceRange::speedRange.lower)
        speed = SourceRange::speedRange.lower;
    if (speed > SourceRange::speedRange.upper)
        speed = SourceRange::speedRange.upper;
    segments[segment].speed = speed;
}

// The last remaining segment cannot be removed, so this never empties the edit.
bool EditModel::removeSegment(qsizetype index)
{
    if (segments.size() < 2 || index < 0 || index >= segments.size())
        return false;
    segments.removeAt(index);
    return true;
}

// The start may move back to the previous segment's end, or to 0 for the first one. The upper
// limit is applied last, so the minimum length wins if the two limits conflict.
void EditModel::setStart(double source, qsizetype segment)
{
    if (segment < 0 || segment >= segments.size())
        return;
    const double lower = segment == 0 ? 0 : segments[segment - 1].end;
    const double upper = segments[segment].end - minimumSegment;
    double start = source;
    if (start <= lower)
        start = lower;
    if (upper < start)
        start = upper;
    segments[segment].start = start;
}

// Mirrors setStart: the next segment's start or the source's end limits the move, and the minimum
// length, applied last, wins.
void EditModel::setEnd(double source, qsizetype segment)
{
    if (segment < 0 || segment >= segments.size())
        return;
    const double upper = segment == segments.size() - 1 ? sourceDuration : segments[segment + 1].start;
    const double lower = segments[segment].start + minimumSegment;
    double end = source;
    if (upper < end)
        end = upper;
    if (end <= lower)
        end = lower;
    segments[segment].end = end;
}

// Joins the new range with the mutes it overlaps or touches: with 1–2 and 3–4 muted, muting 2–3
// leaves 1–4. One pass is enough only while the list is sorted and its entries lie apart, because
// a kept entry is not compared again after merged grows.
void AudioEdit::mute(const SourceRange& range)
{
    if (!(range.end - range.start > 0.01))
        return;
    SourceRange merged = range;
    QList<SourceRange> kept;
    for (const SourceRange& existing : mutes) {
        if (existing.end < merged.start || merged.end < existing.start) {
            kept.append(existing);
            continue;
        }
        merged.start = std::min(merged.start, existing.start);
        merged.end = std::max(merged.end, existing.end);
        merged.speed = 1;
    }
    kept.append(merged);
    std::stable_sort(kept.begin(), kept.end(),
        [](const SourceRange& a, const SourceRange& b) { return a.start < b.start; });
    mutes = kept;
}

// Mutes are stored in source time, so they stay with the material when cuts or speeds change
// later. A selection across a cut becomes one mute call for each piece.
void EditModel::mute(double fromOutput, double toOutput)
{
    for (const SourceRange& piece : sourceRanges(fromOutput, toOutput))
        audio.mute(piece);
}

// --- Zoom editing on EditModel ------------------------------------------------

std::optional<qsizetype> EditModel::zoomIndex(const QUuid& id) const
{
    for (qsizetype i = 0; i < zooms.size(); ++i) {
        if (zooms[i].id == id)
            return i;
    }
    return std::nullopt;
}

// The room a zoom may take up between its neighbours. It needs a valid index and zooms sorted by
// start; overlapping neighbours give an empty range, not a reversed one.
ClosedRange EditModel::zoomBounds(qsizetype index) const
{
    const double lower = index == 0 ? 0 : zooms[index - 1].end;
    double upper = index == zooms.size() - 1 ? sourceDuration : zooms[index + 1].start;
    if (upper < lower)
        upper = lower;
    return {lower, upper};
}

std::optional<QUuid> EditModel::addZoom(double source, double length, double scale)
{
    double at = source;
    if (at <= 0)
        at = 0;
    if (at > sourceDuration)
        at = sourceDuration;
    // The end is exclusive, so a new zoom may begin exactly where another stops.
    for (const ZoomSegment& zoom : zooms) {
        if (zoom.start <= at && at < zoom.end)
            return std::nullopt;
    }
    // With the zooms in order, the first hit from the back is the nearest one before, and the
    // first from the front the nearest one after.
    double previousEnd = 0;
    for (auto it = zooms.rbegin(); it != zooms.rend(); ++it) {
        if (it->end <= at) {
            previousEnd = it->end;
            break;
        }
    }
    double nextStart = sourceDuration;
    for (const ZoomSegment& zoom : zooms) {
        if (zoom.start >= at) {
            nextStart = zoom.start;
            break;
        }
    }
    if (nextStart - previousEnd < ZoomSegment::minimumLength)
        return std::nullopt;
    // Close to the next zoom the start moves back to make room for the minimum length. The gap
    // check above ensures that this does not reach into the previous zoom.
    const double start = std::min(at, nextStart - ZoomSegment::minimumLength);
    const double end = std::min(nextStart, start + length);
    const ZoomSegment zoom(QUuid::createUuid(), start, end, scale, ZoomSegment::Focus::followPointer());
    zooms.append(zoom);
    // zoomBounds takes list neighbours for neighbours in time, so the order must be restored after
    // the append.
    std::stable_sort(zooms.begin(), zooms.end(),
        [](const ZoomSegment& a, const ZoomSegment& b) { return a.start < b.start; });
    return zoom.id;
}

void EditModel::setZoomRange(const QUuid& id, double start, double end)
{
    const auto index = zoomIndex(id);
    if (!index)
        return;
    const ClosedRange bounds = zoomBounds(*index);
    ZoomSegment& zoom = zooms[*index];
    double newStart = std::max(start, bounds.lower);
    double newEnd = std::min(end, bounds.upper);
    if (newEnd - newStart < ZoomSegment::minimumLength) {
        // An unchanged start means that the end was dragged, so the end gives way; otherwise the
        // start does. Either way the bounds win over the minimum length.
        if (newStart == zoom.start)
            newEnd = std::min(newStart + ZoomSegment::minimumLength, bounds.upper);
        else
            newStart = std::max(newEnd - ZoomSegment::minimumLength, bounds.lower);
    }
    zoom.start = newStart;
    zoom.end = newEnd;
}

void EditModel::moveZoom(const QUuid& id, double by)
{
    const auto index = zoomIndex(id);
    if (!index)
        return;
    const ClosedRange bounds = zoomBounds(*index);
    ZoomSegment& zoom = zooms[*index];
    const double length = zoom.end - zoom.start;
    // The zoom stops at its neighbours with its length kept: 2–5 within 0–8, moved by 4, becomes
    // 5–8. The inner max matters when the room is shorter than the zoom; the start then stays at
    // the lower bound and the end is cut.
    const double start = std::min(std::max(zoom.start + by, bounds.lower), std::max(bounds.upper - length, bounds.lower));
    zoom.start = start;
    zoom.end = std::min(start + length, bounds.upper);
}

void EditModel::removeZoom(const QUuid& id)
{
    zooms.removeIf([&id](const ZoomSegment& zoom) { return zoom.id == id; });
}

} // namespace orlentis
