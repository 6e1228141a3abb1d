// Everything the timeline strip shows at one moment, and how it is drawn and
// hit: the ruler, the clip blocks with their trim handles, the recorded
// sound's waveform and muted parts, the added sounds, the zoom blocks with
// their handles, and the playhead. Only what meets the exposed rectangle is
// drawn. Coordinates are the timeline's own: x = 0 at output time 0, y = 0 at
// the ruler's top.
#pragma once

#include "EditorUI/views/ClipView.h"
#include "EditorUI/views/TimelineEdits.h"
#include "EditorUI/views/TimelineGeometry.h"

#include <QPalette>
#include <optional>

class QPainter;

namespace orlentis {

struct TimelinePainter {
    const EditModel& edit;
    TimelineGeometry geometry;
    const QList<EditorThumbnail>& thumbnails;
    const std::vector<float>& waveform;
    double waveformBucket = 0.05;
    bool hasAudio = true;
    double aspect = 16.0 / 9;
    std::optional<qsizetype> selectedSegment {};
    std::optional<QUuid> selectedZoom {};
    double currentTime = 0;
    // Gestures under way.
    std::optional<TimelineEdits::Trim> trim {};
    std::optional<ClosedRange> muteDrag {};
    std::optional<ZoomSegment> zoomDrag {};
    // The film strip's pictures scaled to one tile (ClipView::scaledTiles).
    const QList<QImage>* tileImages = nullptr;

    static constexpr double handleWidth = 10;
    static constexpr double handleReach = 4; // a trim handle's hit area beyond its edges
    static constexpr double zoomHandleReach = 3;

    // The clip as shown (trimmed while its trim runs) and its block.
    SourceRange shownClip(qsizetype index) const;
    QRectF clipRect(qsizetype index) const;
    // A trim handle of the selected clip, widened by its reach.
    QRectF trimHandleHitRect(qsizetype index, TimelineEdits::TrimEdge edge) const;
    // The zoom as shown and its block; none when it lies wholly in cut parts.
    ZoomSegment shownZoom(const ZoomSegment& zoom) const;
    std::optional<QRectF> zoomRect(const ZoomSegment& zoom) const;
    QRectF zoomHandleHitRect(const QRectF& block, TimelineEdits::ZoomEdit edge) const;
    // The added sound's block on the music row; width 0 when it lies past the end.
    QRectF audioClipRect(const AudioClip& clip) const;

    void paint(QPainter& painter, const QRectF& exposed, const QPalette& palette) const;

private:
    QRectF clipRect(qsizetype index, const QList<double>& starts) const;
    void paintClips(QPainter& painter, const QRectF& exposed, const QPalette& palette) const;
    void paintSound(QPainter& painter, const QRectF& exposed, const QPalette& palette) const;
    void paintMusic(QPainter& painter, const QRectF& exposed, const QPalette& palette) const;
    void paintZooms(QPainter& painter, const QRectF& exposed, const QPalette& palette) const;
    void paintPlayhead(QPainter& painter, const QPalette& palette) const;
};

} // namespace orlentis
