// What the timeline's gestures do to an edit, apart from the widget: the
// clip or zoom a drag shows while it runs, and the edit it commits when it
// ends; the muted and zoomed stretches as output ranges; the bars of the
// recorded sound's waveform. Work is limited to the part of the timeline
// being painted, so an extreme edit cannot stall the strip.
#pragma once

#include "EditorKit/EditModel.h"

#include <QList>
#include <QRectF>
#include <optional>
#include <vector>

namespace orlentis::TimelineEdits {

enum class TrimEdge { start,
    end };
enum class ZoomEdit { move,
    start,
    end };

// The clip being trimmed, as it will be when the handle is released.
struct Trim {
    qsizetype index = 0;
    SourceRange segment;
    bool operator==(const Trim&) const = default;
};

// A trim handle of clip `index` dragged `translation` points; nothing when
// the index is not a clip of `edit`.
std::optional<Trim> trimmed(const EditModel& edit, qsizetype index, TrimEdge edge, double translation, double scale);
// `edit` with the trim applied (start first, then end).
EditModel withTrim(EditModel edit, const Trim& trim);

// The swept range between two x positions within 0…duration, lower first;
// nothing when the sweep lies wholly past the end (an edit under 0.1 s).
std::optional<ClosedRange> muteSweep(double startX, double currentX, double scale, double duration);

// The zoom `id` with a drag of `translation` points applied; nothing when no zoom has the id.
std::optional<ZoomSegment> draggedZoom(const EditModel& edit, const QUuid& id, ZoomEdit kind, double translation,
    double scale);
// `edit` with zoom `shown.id` set to the shown range.
EditModel withZoomRange(EditModel edit, const ZoomSegment& shown);

// Every mute's output ranges, in order.
QList<ClosedRange> mutedOutputRanges(const EditModel& edit);
// Where a zoom is drawn: the first kept piece of it, none when it lies wholly in cuts.
std::optional<ClosedRange> zoomOutputRange(const EditModel& edit, const ZoomSegment& zoom);

// One bar of the recorded sound's waveform, in the row's coordinates.
struct WaveformBar {
    QRectF rect;
    bool muted = false;
};
// Bars 1.5 points wide every 3 points of each clip, from one peak per
// `bucket` seconds of source time, for the x range [fromX, toX].
QList<WaveformBar> waveformBars(const EditModel& edit, const std::vector<float>& peaks, double bucket, double scale,
    double laneHeight, const QList<ClosedRange>& muted, double fromX, double toX);

} // namespace orlentis::TimelineEdits
