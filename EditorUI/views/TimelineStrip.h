// The editor's timeline: the edited recording along one axis of output time,
// with the ruler, the clips, the recorded sound, added music and the zooms,
// and the playhead over them. Pressing and dragging scrubs, selects a clip,
// trims the selected clip, mutes a swept part of the sound, moves and
// resizes zooms; a click on the music or zoom row adds a sound or a zoom.
// A gesture changes only the strip's own state while it runs and commits
// the edit once, when it ends. Ctrl+wheel and pinching zoom the timeline.
// It takes the focus, and Space then plays or pauses; keys move the
// playhead and make the edits of the mouse (keysHint() says which), each
// committed as the gesture's edit would be.
// Only the exposed part is painted, so a long recording costs no more to
// draw than a short one.
#pragma once

#include "views/ChooseFile.h"
#include "EditorUI/views/TimelineEdits.h"
#include "EditorUI/views/TimelineGeometry.h"

#include <QAbstractScrollArea>
#include <QPointer>
#include <optional>

namespace orlentis {

class EditorModel;
struct TimelinePainter;

class TimelineStrip : public QAbstractScrollArea {
    Q_OBJECT

public:
    using Trim = TimelineEdits::Trim;
    using TrimEdge = TimelineEdits::TrimEdge;
    using ZoomEdit = TimelineEdits::ZoomEdit;

    explicit TimelineStrip(EditorModel& model, QWidget* parent = nullptr);
    ~TimelineStrip() override;

    // The strip's keys, as its tooltip and a screen reader tell them.
    static QString keysHint();

    // The geometry of the current layout.
    TimelineGeometry geometry() const;
    // The horizontal content offset of the scroller.
    double scrollOffset() const;
    // A point of the timeline (output time along x) in the viewport's coordinates.
    QPointF viewportPoint(const QPointF& timelinePoint) const;

    // Gestures under way, for tests.
    const std::optional<Trim>& trim() const { return m_trim; }
    const std::optional<ClosedRange>& muteDrag() const { return m_muteDrag; }
    const std::optional<ZoomSegment>& zoomDrag() const { return m_zoomDrag; }
    bool isScrubbing() const { return m_scrubbing; }

    // Replaces the open panel of the music row (tests answer in its place).
    void setFileChooser(FileChooser chooser) { m_chooseFile = std::move(chooser); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    enum class Gesture { none,
        scrub,
        trim,
        mute,
        zoom,
        musicClick,
        zoomRowClick };

    struct Press {
        Gesture gesture = Gesture::none;
        QPointF start; // timeline coordinates
        qsizetype clip = -1;
        TrimEdge trimEdge = TrimEdge::start;
        QUuid zoom;
        ZoomEdit zoomEdit = ZoomEdit::move;
    };

    TimelinePainter painter() const;
    const QList<QImage>& tiles(double aspect) const;
    QPointF timelinePoint(const QPointF& viewportPoint) const;
    Press hitTest(const QPointF& point) const;
    void change(const QPointF& point);
    void finish(const QPointF& point);
    void updateScrollRange();
    void keepZoomInLimits();
    void zoomChanged();
    void followPlayhead();
    void scrollTo(double x);
    void setZoomBy(double magnification);
    void clickMusicRow(double x);
    // What a key does to the playhead or the selection; false for a key
    // the strip leaves to others.
    bool editByKey(const QKeyEvent* event);
    // The selected zoom's, else the selected clip's, else the playhead's
    // clip's start or end brought to the playhead.
    void trimToPlayhead(TrimEdge edge);
    void moveSelectedZoom(double seconds);
    void updateCursor(const QPointF& point);

    EditorModel& m_model;
    FileChooser m_chooseFile;
    std::optional<Trim> m_trim;
    bool m_scrubbing = false;
    std::optional<ClosedRange> m_muteDrag;
    std::optional<ZoomSegment> m_zoomDrag;
    std::optional<double> m_pinchStart;
    double m_pinchMagnification = 1;
    Press m_press;
    double m_shownZoom = 1; // the effective zoom last laid out
    double m_playheadX = 0; // last painted, for updating only around it
    // The film strip scaled to one tile, made again when the pictures, the
    // recording's aspect or the screen's pixel ratio change.
    mutable QList<QImage> m_tiles;
    mutable double m_tilesRatio = 0;
};

} // namespace orlentis
