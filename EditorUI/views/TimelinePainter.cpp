/*
 * Lays out the timeline's blocks and paints them row by row. The rectangle functions are shared by
 * painting and hit testing, so what is drawn and what can be grabbed stay together. A trim, zoom
 * drag or mute drag in progress is held beside the edit and shown in its place or on top of it,
 * while the edit itself stays unchanged. Horizontal positions are edited seconds times the
 * geometry's scale; each row's vertical place comes from TimelineGeometry. Exposed parts are
 * tested before the costly work.
 */
#include "EditorUI/views/TimelinePainter.h"

#include "OrlentisUI/Symbols.h"
#include "views/EditorColors.h"
#include "views/EditorFonts.h"
#include "views/TimeRuler.h"
#include "OrlentisCore/NumberText.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace orlentis {
namespace {

using TimelineEdits::TrimEdge;
using TimelineEdits::ZoomEdit;

// The dashed outline of the music and zoom rows.
void dashedOutline(QPainter& painter, const QRectF& row, const QPalette& palette)
{
    QPen pen(EditorColors::secondary(palette, 0.25), 1, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    // Dash lengths count in pen widths; with a width of 1 they are points.
    pen.setDashPattern({4, 3});
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Half a point inwards keeps the 1-point stroke inside the row.
    painter.drawRoundedRect(row.adjusted(0.5, 0.5, -0.5, -0.5), 4.5, 4.5);
}

// A symbol and a text centred in `rect`.
void centredLabel(QPainter& painter, const QRectF& rect, const QString& symbol, const QString& text, const QColor& color)
{
    // Symbol, a gap of 4 and text are centred as one piece. The symbol is as high as the font, and
    // the ascent turns the text's top into the baseline drawText expects.
    const QFontMetricsF metrics(painter.font());
    const double icon = metrics.height();
    const double width = icon + 4 + metrics.horizontalAdvance(text);
    const double left = rect.center().x() - width / 2;
    symbolIcon(symbol, color).paint(&painter, QRectF(left, rect.center().y() - icon / 2, icon, icon).toRect());
    painter.setPen(color);
    painter.drawText(QPointF(left + icon + 4, rect.center().y() - metrics.height() / 2 + metrics.ascent()), text);
}

// Compares only left and right, because callers have a block within a known row; edges that merely
// touch count as meeting.
bool meets(const QRectF& a, const QRectF& b)
{
    return a.left() <= b.right() && b.left() <= a.right();
}

} // namespace

// The trimmed state applies to one clip alone; the others come from the edit as it is.
SourceRange TimelinePainter::shownClip(qsizetype index) const
{
    if (trim && trim->index == index)
        return trim->segment;
    return edit.segments.at(index);
}

QRectF TimelinePainter::clipRect(qsizetype index) const
{
    // Works out all starts for a single block; a loop over clips should compute them once and use
    // the other overload, as paintClips does.
    return clipRect(index, edit.outputStarts());
}

QRectF TimelinePainter::clipRect(qsizetype index, const QList<double>& starts) const
{
    const SourceRange shown = shownClip(index);
    const SourceRange& clip = edit.segments.at(index);
    const double speed = std::max(shown.speed, 0.01);
    const double width = std::max(geometry.scale * (shown.end - shown.start) / speed, 2.0);
    // The starts come from the untrimmed edit, so the neighbours stay put during a trim. A clip
    // 10–20 at speed 2 starting at edited second 4, trimmed to 12, gives at 50 points per second x
    // = 50 × (4 + 1) = 250 and width 200; its right edge stays at 450.
    const double x = geometry.scale * (starts.at(index) + (shown.start - clip.start) / speed);
    return QRectF(x, TimelineGeometry::clipsY, width, TimelineGeometry::clipHeight);
}

QRectF TimelinePainter::trimHandleHitRect(qsizetype index, TrimEdge edge) const
{
    // The same place as the handle paintClips draws, widened by handleReach on every side so that
    // it is easier to catch.
    const QRectF block = clipRect(index);
    const double left = edge == TrimEdge::start ? block.left() : block.right() - handleWidth;
    return QRectF(left, block.top(), handleWidth, block.height())
        .adjusted(-handleReach, -handleReach, handleReach, handleReach);
}

ZoomSegment TimelinePainter::shownZoom(const ZoomSegment& zoom) const
{
    // Matched by id, so the dragged version replaces only the zoom it was made from.
    return zoomDrag && zoomDrag->id == zoom.id ? *zoomDrag : zoom;
}

std::optional<QRectF> TimelinePainter::zoomRect(const ZoomSegment& zoom) const
{
    // Uses the dragged range if there is one, so block and handles follow the pointer. Nothing is
    // returned when no part of the zoom is left in the edit.
    const std::optional<ClosedRange> range = TimelineEdits::zoomOutputRange(edit, shownZoom(zoom));
    if (!range)
        return std::nullopt;
    // At least 6 points wide, so that a very short zoom can still be seen and clicked.
    const double width = std::max((range->upper - range->lower) * geometry.scale, 6.0);
    return QRectF(range->lower * geometry.scale, TimelineGeometry::zoomsY + 2, width, TimelineGeometry::laneHeight - 4);
}

QRectF TimelinePainter::zoomHandleHitRect(const QRectF& block, ZoomEdit edge) const
{
    // A 4-point capsule padded 3 points each side, its hit area 3 points wider still.
    const double width = 4 + 2 * 3;
    // Takes the block from zoomRect; the handles lie inside its ends, and only the reach goes
    // beyond them.
    const double left = edge == ZoomEdit::start ? block.left() : block.right() - width;
    return QRectF(left, block.top(), width, block.height())
        .adjusted(-zoomHandleReach, -zoomHandleReach, zoomHandleReach, zoomHandleReach);
}

QRectF TimelinePainter::audioClipRect(const AudioClip& clip) const
{
    const double o = edit.outputTimeOrNext(clip.start);
    // The block ends with the edit: a 30 s clip starting at edited second 50 of 60 is drawn 10 s
    // long. One starting at or after the end gets no width, not a negative one.
    const double width = geometry.scale * std::max(0.0, std::min(geometry.duration - o, clip.duration));
    return QRectF(geometry.scale * o, TimelineGeometry::musicY + 2, width, TimelineGeometry::laneHeight - 4);
}

void TimelinePainter::paint(QPainter& painter, const QRectF& exposed, const QPalette& palette) const
{
    painter.save();
    // Set once for all rows; code that turns it off has to turn it on again, as paintSound does.
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF ruler(0, TimelineGeometry::rulerY, geometry.contentWidth, TimelineGeometry::rulerHeight);
    if (exposed.intersects(ruler))
        TimeRuler {geometry.duration, geometry.scale}.paint(painter, ruler, exposed, palette);
    paintClips(painter, exposed, palette);
    paintSound(painter, exposed, palette);
    paintMusic(painter, exposed, palette);
    paintZooms(painter, exposed, palette);
    // Last, so that the playhead lies over every row.
    paintPlayhead(painter, palette);
    painter.restore();
}

void TimelinePainter::paintClips(QPainter& painter, const QRectF& exposed, const QPalette& palette) const
{
    const qsizetype count = edit.segments.size();
    // Computed once for the whole paint rather than for each clip.
    const QList<double> starts = edit.outputStarts();
    // Blocks being trimmed or selected lie above the others.
    auto raised = [&](qsizetype i) { return (trim && trim->index == i) || selectedSegment == i; };
    // The first pass paints the ordinary blocks and the second the raised ones, so a trimmed block
    // that overlaps a neighbour stays on top, handles included.
    for (int pass = 0; pass < 2; ++pass) {
        for (qsizetype i = 0; i < count; ++i) {
            if (raised(i) != (pass == 1))
                continue;
            const QRectF block = clipRect(i, starts);
            if (!meets(block, exposed))
                continue;
            const bool selected = selectedSegment == i;
            // The view exists only for this call and takes the thumbnails by pointer; it is given
            // the clip as trimmed, matching the width of the block.
            ClipView {shownClip(i), geometry.scale, &thumbnails, aspect, selected, tileImages}.paint(
                painter, block, exposed, palette);
            if (!selected)
                continue;
            // Only the selected clip shows handles, each an accent-coloured strip within the block
            // with a white grip 2 wide and 18 high in its middle.
            for (TrimEdge edge : {TrimEdge::start, TrimEdge::end}) {
                const double left = edge == TrimEdge::start ? block.left() : block.right() - handleWidth;
                const QRectF handle(left, block.top(), handleWidth, block.height());
                painter.setPen(Qt::NoPen);
                painter.setBrush(EditorColors::accent(palette));
                painter.drawRoundedRect(handle, 3, 3);
                painter.setBrush(Qt::white);
                painter.drawRoundedRect(QRectF(handle.center().x() - 1, handle.center().y() - 9, 2, 18), 1, 1);
            }
        }
    }
}

void TimelinePainter::paintSound(QPainter& painter, const QRectF& exposed, const QPalette& palette) const
{
    const double h = TimelineGeometry::laneHeight;
    const QRectF row(0, TimelineGeometry::soundY, geometry.contentWidth, h);
    if (!exposed.intersects(row))
        return;
    painter.save();
    // Moves y to the row's top. The row starts at x 0, so the exposed left and right can be passed
    // to waveformBars unchanged.
    painter.translate(row.topLeft());
    painter.setPen(Qt::NoPen);
    painter.setBrush(EditorColors::secondary(palette, 0.08));
    painter.drawRoundedRect(QRectF(0, 0, row.width(), h), 5, 5);
    // Serves both the red areas and the colour of the bars, so the two agree.
    const QList<ClosedRange> muted = TimelineEdits::mutedOutputRanges(edit);
    const double s = geometry.scale;
    painter.setBrush(QColor(255, 59, 48, int(255 * 0.22)));
    for (const ClosedRange& r : muted)
        painter.drawRoundedRect(QRectF(s * r.lower, 0, s * (r.upper - r.lower), h), 4, 4);
    // The sweep in progress is laid over in a stronger red; the bars keep their colours until it
    // is part of the edit.
    if (muteDrag) {
        painter.setBrush(QColor(255, 59, 48, int(255 * 0.35)));
        painter.drawRoundedRect(QRectF(s * muteDrag->lower, 0, s * (muteDrag->upper - muteDrag->lower), h), 4, 4);
    }
    const QColor loud = QColor(255, 59, 48, int(255 * 0.7));
    const QColor quiet = EditorColors::secondary(palette, 0.75);
    // Thin bars 3 points apart would blur into each other with smoothed edges.
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const auto& bar : TimelineEdits::waveformBars(edit, waveform, waveformBucket, s, h, muted, exposed.left(), exposed.right()))
        painter.fillRect(bar.rect, bar.muted ? loud : quiet);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Needs both: a recording that has sound but no peaks yet leaves the lane empty instead of
    // claiming there is none.
    if (waveform.empty() && !hasAudio) {
        painter.setFont(captionFont(painter.font(), 10, QFont::Normal));
        painter.setPen(EditorColors::tertiary(palette));
        painter.drawText(QRectF(0, 0, row.width(), h), Qt::AlignCenter, QStringLiteral("No recorded sound"));
    }
    painter.restore();
}

void TimelinePainter::paintMusic(QPainter& painter, const QRectF& exposed, const QPalette& palette) const
{
    const QRectF row(0, TimelineGeometry::musicY, geometry.contentWidth, TimelineGeometry::laneHeight);
    if (!exposed.intersects(row))
        return;
    dashedOutline(painter, row, palette);
    // The hint is part of the row's content, so it disappears with the first clip.
    if (edit.audio.clips.isEmpty()) {
        painter.setFont(captionFont(painter.font(), 11, QFont::Normal));
        centredLabel(painter, row, QStringLiteral("music.note"), QStringLiteral("Click here to add music or narration"),
            EditorColors::secondary(palette));
        return;
    }
    painter.setFont(captionFont(painter.font(), 10, QFont::Medium));
    const QFontMetricsF metrics(painter.font());
    for (const AudioClip& clip : edit.audio.clips) {
        QRectF block = audioClipRect(clip);
        // Widened for drawing only; audioClipRect itself keeps the true width, down to 0.
        block.setWidth(std::max(block.width(), 4.0));
        if (!meets(block, exposed))
            continue;
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(175, 82, 222, int(255 * 0.35)));
        painter.drawRoundedRect(block, 4, 4);
        painter.save();
        // Cuts a long name off at the block's edge. The save and restore around it lift the clip
        // again before the next block.
        painter.setClipRect(block);
        const double icon = metrics.height();
        const QColor text = EditorColors::primary(palette);
        symbolIcon(QStringLiteral("music.note"), text)
            .paint(&painter, QRectF(block.left() + 6, block.center().y() - icon / 2, icon, icon).toRect());
        painter.setPen(text);
        painter.drawText(QPointF(block.left() + 6 + icon + 3, block.center().y() - metrics.height() / 2 + metrics.ascent()),
            clip.name);
        painter.restore();
    }
}

void TimelinePainter::paintZooms(QPainter& painter, const QRectF& exposed, const QPalette& palette) const
{
    const QRectF row(0, TimelineGeometry::zoomsY, geometry.contentWidth, TimelineGeometry::laneHeight);
    if (!exposed.intersects(row))
        return;
    dashedOutline(painter, row, palette);
    if (edit.zooms.isEmpty()) {
        painter.setFont(captionFont(painter.font(), 11, QFont::Normal));
        centredLabel(painter, row, QStringLiteral("plus.viewfinder"), QStringLiteral("Click here to add a zoom"),
            EditorColors::secondary(palette));
        return;
    }
    painter.setFont(captionFont(painter.font(), 11, QFont::DemiBold));
    // As with the clips, the selected zoom comes in the second pass and lies above any it
    // overlaps.
    for (int pass = 0; pass < 2; ++pass) {
        for (const ZoomSegment& zoom : edit.zooms) {
            const bool selected = selectedZoom == zoom.id;
            if (selected != (pass == 1))
                continue;
            const std::optional<QRectF> block = zoomRect(zoom);
            if (!block || !meets(*block, exposed))
                continue;
            QColor fill = EditorColors::accent(palette);
            fill.setAlphaF(selected ? 1.0f : 0.6f);
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
            painter.drawRoundedRect(*block, 5, 5);
            if (selected) {
                painter.setPen(QPen(QColor(255, 255, 255, int(255 * 0.8)), 1.5));
                painter.setBrush(Qt::NoBrush);
                // Inset by half of the 1.5-point pen, so the white outline lies within the block,
                // with the corner radius reduced to match.
                painter.drawRoundedRect(block->adjusted(0.75, 0.75, -0.75, -0.75), 4.25, 4.25);
            }
            painter.save();
            // On a narrow block the factor is cut off rather than written over its neighbours.
            painter.setClipRect(*block);
            painter.setPen(Qt::white);
            painter.drawText(*block, Qt::AlignCenter, decimalText(zoom.scale, 1) + QChar(0x00D7));
            painter.restore();
            if (!selected)
                continue;
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::white);
            for (ZoomEdit edge : {ZoomEdit::start, ZoomEdit::end}) {
                // The reach is equal on both sides, so the centre of the hit area is that of the
                // padded handle: a block starting at 100 has its handle at 100–110 and the capsule
                // at 103–107.
                const QRectF hit = zoomHandleHitRect(*block, edge);
                const QRectF capsule(hit.center().x() - 2, block->center().y() - (TimelineGeometry::laneHeight - 12) / 2, 4,
                    TimelineGeometry::laneHeight - 12);
                painter.drawRoundedRect(capsule, 2, 2);
            }
        }
    }
}

void TimelinePainter::paintPlayhead(QPainter& painter, const QPalette& palette) const
{
    // A time past the end holds the playhead at the end, for instance just after a trim has
    // shortened the edit.
    const double x = geometry.scale * std::min(geometry.duration, currentTime);
    const QColor accent = EditorColors::accent(palette);
    painter.setPen(Qt::NoPen);
    painter.setBrush(accent);
    // The knob fills the top 10 points and the line carries on below it through all rows, both
    // centred on x; at time 0 the knob reaches 5 points left of the strip's zero.
    painter.drawEllipse(QRectF(x - 5, 0, 10, 10));
    painter.fillRect(QRectF(x - 1, 10, 2, TimelineGeometry::rowsHeight - 10), accent);
}

} // namespace orlentis
