/*
 * Draws the timeline and turns mouse, wheel, pinch and key input into seeks, selections and edits
 * of an EditorModel. A press goes through hitTest(), which fixes the gesture in m_press; change()
 * then updates a preview on each move, and finish() commits to the model on release. Positions are
 * handled in timeline coordinates, which differ from the viewport's by the inset and the scroll
 * offset. Signals of the model come back to refresh the scroll range, the cached tiles and the
 * painted areas. The scroll range has to be current before scrollTo() is called, because the
 * scroll bar cuts its value to that range.
 */
#include "views/TimelineStrip.h"

#include "EditorUI/EditorModel.h"
#include "EditorUI/views/TimelinePainter.h"
#include "EditorUI/views/TimeText.h"
#include "OrlentisUI/KeyboardFocus.h"
#include "views/PlayKey.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <QWheelEvent>
#include <climits>
#include <cmath>

namespace orlentis {
namespace {

using G = TimelineGeometry;

// The lower bound belongs to the row and the upper does not, so rows that touch never both claim a
// point: with top 50 and height 20, y = 50 is inside and y = 70 is not.
bool inRow(double y, double top, double height)
{
    return y >= top && y < top + height;
}

// The content is at most this wide in scroll bar units (an int).
constexpr double widestScroll = double(INT_MAX / 2);

} // namespace

TimelineStrip::TimelineStrip(EditorModel& model, QWidget* parent)
    : QAbstractScrollArea(parent)
    , m_model(model)
    , m_chooseFile([this](const QList<UniformType>& types, const QString& message) {
        return orlentis::chooseFile(types, message, this);
    })
{
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFixedHeight(int(G::stripHeight));
    // The viewport reports the focus as its own (the strip is its focus
    // proxy): a screen reader may name either.
    for (QWidget* named : {static_cast<QWidget*>(this), viewport()}) {
        named->setAccessibleName(QStringLiteral("Timeline"));
        named->setAccessibleDescription(keysHint());
    }
    // Clip blocks cut their corners with the window colour (see ClipView).
    viewport()->setBackgroundRole(QPalette::Window);
    // Without tracking, moves arrive only while a button is held, and updateCursor() could not
    // show the trim cursor on hovering.
    viewport()->setMouseTracking(true);
    // Starts from the zoom already in force, so that zoomChanged() recentres only once the zoom
    // really differs from it.
    m_shownZoom = geometry().zoom;

    // An edit can change the output duration, from which the geometry and so the scroll range are
    // built.
    connect(&m_model, &EditorModel::editChanged, this, [this] {
        updateScrollRange();
        viewport()->update();
    });
    // followPlayhead() goes first because it may scroll, and the offset below must be the one
    // after scrolling.
    connect(&m_model, &EditorModel::currentTimeChanged, this, [this] {
        followPlayhead();
        // Only around the old and the new playhead.
        const double x = geometry().x(std::min(geometry().duration, m_model.currentTime()));
        // m_playheadX and x are timeline positions; this shift brings both to the viewport. With a
        // shift of 0, a playhead going from 100 to 103 repaints 94 to 106 and 97 to 109, and
        // toAlignedRect() rounds outwards so that no fraction of a pixel is left stale.
        const double offset = G::inset - scrollOffset();
        viewport()->update(QRectF(m_playheadX + offset - 6, 0, 12, G::rowsHeight).toAlignedRect());
        viewport()->update(QRectF(x + offset - 6, 0, 12, G::rowsHeight).toAlignedRect());
    });
    // New pictures may be as many as the old, which the size check in tiles() would not notice. A
    // ratio of 0 matches no screen and so forces the tiles to be made again.
    connect(&m_model, &EditorModel::thumbnailsChanged, this, [this] { m_tiles.clear(); m_tilesRatio = 0; });
    for (auto signal : {&EditorModel::thumbnailsChanged, &EditorModel::waveformChanged,
             &EditorModel::selectedSegmentChanged, &EditorModel::selectedZoomChanged}) {
        // QWidget::update is overloaded; qOverload<> picks the one without arguments, which
        // repaints the whole viewport.
        connect(&m_model, signal, viewport(), qOverload<>(&QWidget::update));
    }
    connect(&m_model, &EditorModel::timelineZoomChanged, this, &TimelineStrip::zoomChanged);
}

TimelineStrip::~TimelineStrip() = default;

TimelineGeometry TimelineStrip::geometry() const
{
    // Built afresh on each call from the viewport's width, the output duration and the requested
    // zoom, so it is never out of date. A method that needs several values from it keeps one copy,
    // so that they agree with each other.
    return TimelineGeometry(viewport()->width(), m_model.edit().outputDuration(), m_model.timelineZoom());
}

double TimelineStrip::scrollOffset() const
{
    return horizontalScrollBar()->value();
}

QPointF TimelineStrip::viewportPoint(const QPointF& timelinePoint) const
{
    // With an inset of 10 and a scroll offset of 30, timeline x = 100 lies at viewport x = 80.
    // timelinePoint() is the exact inverse, and the two must change together.
    return timelinePoint + QPointF(G::inset - scrollOffset(), 0);
}

QPointF TimelineStrip::timelinePoint(const QPointF& viewportPoint) const
{
    return viewportPoint - QPointF(G::inset - scrollOffset(), 0);
}

// Gathers the model's state and the running gesture's previews into one scene. Both paintEvent()
// and hitTest() use it, so what is hit agrees with what is drawn. The scene points to m_tiles
// rather than owning it, so it must not outlive the strip.
TimelinePainter TimelineStrip::painter() const
{
    const QSizeF pixels = m_model.manifest().source.pixelSize;
    TimelinePainter p {m_model.edit(), geometry(), m_model.thumbnails(), m_model.waveform()};
    p.waveformBucket = EditorModel::waveformBucket;
    p.hasAudio = m_model.hasAudio();
    // A source without a height would divide by zero, so 16:9 stands in for it; 1920 by 1080 gives
    // about 1.78.
    p.aspect = pixels.height() > 0 ? pixels.width() / pixels.height() : 16.0 / 9;
    p.selectedSegment = m_model.selectedSegment();
    p.selectedZoom = m_model.selectedZoom();
    p.currentTime = m_model.currentTime();
    p.trim = m_trim;
    p.muteDrag = m_muteDrag;
    p.zoomDrag = m_zoomDrag;
    p.tileImages = &tiles(p.aspect);
    return p;
}

// Scales the thumbnails only when the pixel ratio or their number has changed, for instance when
// the window moves to a denser screen. The cache members are mutable because painting and hit
// testing reach this through const methods.
const QList<QImage>& TimelineStrip::tiles(double aspect) const
{
    const double ratio = devicePixelRatioF();
    if (ratio != m_tilesRatio || m_tiles.size() != m_model.thumbnails().size()) {
        m_tiles = ClipView::scaledTiles(m_model.thumbnails(), aspect, G::clipHeight, ratio);
        m_tilesRatio = ratio;
    }
    return m_tiles;
}

void TimelineStrip::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    const QPointF origin = viewportPoint({0, 0});
    painter.translate(origin);
    // The exposed rectangle is moved back by the origin because the painter works in timeline
    // coordinates after the translation.
    const QRectF exposed = QRectF(event->rect()).translated(-origin);
    const TimelinePainter scene = this->painter();
    scene.paint(painter, exposed, palette());
    // Kept in timeline coordinates, so it stays right when the strip scrolls before the next
    // change of time. The playhead is held at the duration, as in the currentTimeChanged handler.
    m_playheadX = scene.geometry.x(std::min(scene.geometry.duration, scene.currentTime));
    // The focus ring belongs to the viewport's edge and must not scroll with the content.
    painter.resetTransform();
    paintFocusRing(painter, this, QRectF(viewport()->rect()), 6);
}

QString TimelineStrip::keysHint()
{
    return QStringLiteral("Left and Right move the playhead a frame, with Shift a second; Home and End go to the "
                          "start and the end. [ and ] trim the selected clip's start or end to the playhead, or "
                          "the selected zoom's; Alt with Left and Right moves the selected zoom.");
}

void TimelineStrip::keyPressEvent(QKeyEvent* event)
{
    if (playsOrPauses(event)) {
        m_model.togglePlay();
        return;
    }
    if (editByKey(event)) {
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

bool TimelineStrip::editByKey(const QKeyEvent* event)
{
    // Keys on the keypad, and the arrow keys on macOS, carry KeypadModifier; left in, it would
    // make the test below refuse them.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool shift = modifiers == Qt::ShiftModifier || modifiers == (Qt::ShiftModifier | Qt::AltModifier);
    const bool alt = modifiers & Qt::AltModifier;
    // Any modifier other than Shift and Alt, such as Ctrl, leaves the key to the base class and
    // its shortcuts.
    if (modifiers & ~(Qt::ShiftModifier | Qt::AltModifier))
        return false;
    const double fps = m_model.manifest().source.fps;
    // At 25 frames a second a plain step is 0.04 s; an unknown rate of 0 counts as 30. Shift makes
    // it one second, with Alt as well, so Shift+Alt+Left moves the selected zoom back by a second.
    const double step = shift ? 1.0 : 1.0 / (fps > 0 ? fps : 30);
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right: {
        const double by = event->key() == Qt::Key_Left ? -step : step;
        if (alt)
            moveSelectedZoom(by);
        else
            m_model.seek(m_model.currentTime() + by);
        return true;
    }
    case Qt::Key_Home:
    case Qt::Key_End:
        if (alt)
            return false;
        m_model.seek(event->key() == Qt::Key_Home ? 0 : m_model.edit().outputDuration());
        return true;
    case Qt::Key_BracketLeft:
    case Qt::Key_BracketRight:
        if (alt)
            return false;
        trimToPlayhead(event->key() == Qt::Key_BracketLeft ? TrimEdge::start : TrimEdge::end);
        return true;
    default:
        return false;
    }
}

void TimelineStrip::trimToPlayhead(TrimEdge edge)
{
    const EditModel& edit = m_model.edit();
    const double t = m_model.currentTime();
    // A selected zoom takes the key even when it has no visible range; the method then returns
    // rather than trimming a clip instead.
    if (const std::optional<QUuid> id = m_model.selectedZoom()) {
        const std::optional<qsizetype> index = edit.zoomIndex(*id);
        const std::optional<ClosedRange> shown = index ? TimelineEdits::zoomOutputRange(edit, edit.zooms.at(*index)) : std::nullopt;
        if (!shown)
            return;
        // As its handle dragged to the playhead, in seconds at one point each.
        const ZoomEdit kind = edge == TrimEdge::start ? ZoomEdit::start : ZoomEdit::end;
        // For a zoom shown from 4 to 9 s with the playhead at 6, the start moves by 2 and the end
        // by -3. The scale of 1 passed on below makes a distance in points equal to one in
        // seconds.
        const double by = t - (edge == TrimEdge::start ? shown->lower : shown->upper);
        if (const std::optional<ZoomSegment> zoom = TimelineEdits::draggedZoom(edit, *id, kind, by, 1)) {
            m_model.commands().commitIfChanged(TimelineEdits::withZoomRange(edit, *zoom), QStringLiteral("Resize Zoom"));
            m_model.setSelectedZoom(*id);
        }
        return;
    }
    std::optional<qsizetype> clip = m_model.selectedSegment();
    // A selection can be missing or point past the last clip; the clip under the playhead is then
    // selected and trimmed instead.
    if (!clip || *clip >= edit.segments.size()) {
        clip = edit.segmentIndex(t);
        if (!clip)
            return;
        m_model.setSelectedSegment(*clip);
    }
    const double start = edit.outputStarts().at(*clip);
    // For a clip that starts at 10 s and lasts 5, a playhead at 12 moves the start by 2 or the end
    // by 12 - 15 = -3.
    const double by = t - (edge == TrimEdge::start ? start : start + edit.segments.at(*clip).outputDuration());
    const std::optional<Trim> trim = TimelineEdits::trimmed(edit, *clip, edge, by, 1);
    if (!trim)
        return;
    const EditModel trimmed = TimelineEdits::withTrim(edit, *trim);
    // Returning here skips the seek as well as the commit, so a trim that changes nothing leaves
    // the playhead where it is.
    if (trimmed == edit)
        return;
    m_model.commands().commit(trimmed, QStringLiteral("Trim"));
    // The picture that was under the playhead now begins the clip.
    if (edge == TrimEdge::start)
        m_model.seek(start);
}

void TimelineStrip::moveSelectedZoom(double seconds)
{
    const std::optional<QUuid> id = m_model.selectedZoom();
    if (!id)
        return;
    if (const std::optional<ZoomSegment> zoom = TimelineEdits::draggedZoom(m_model.edit(), *id, ZoomEdit::move, seconds, 1)) {
        m_model.commands().commitIfChanged(TimelineEdits::withZoomRange(m_model.edit(), *zoom), QStringLiteral("Move Zoom"));
        m_model.setSelectedZoom(*id);
    }
}

void TimelineStrip::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    // The focus ring is drawn in paintEvent(), so gaining or losing the focus needs a repaint.
    viewport()->update();
}

void TimelineStrip::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void TimelineStrip::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
    // The limits come from a geometry that depends on the width, so a zoom that was allowed before
    // the resize may no longer be.
    keepZoomInLimits();
}

void TimelineStrip::scrollContentsBy(int, int)
{
    viewport()->update();
}

void TimelineStrip::updateScrollRange()
{
    const TimelineGeometry g = geometry();
    // Content narrower than the viewport would give a negative range, which becomes 0. The upper
    // bound is applied while the value is still a double, because converting one beyond the int
    // range is undefined.
    const double range = std::clamp(g.contentWidth + 2 * G::inset - viewport()->width(), 0.0, widestScroll);
    QScrollBar* bar = horizontalScrollBar();
    // Rounded up so that the last fraction of a point can be reached: 120.3 gives a maximum of
    // 121.
    bar->setRange(0, int(std::ceil(range)));
    bar->setPageStep(viewport()->width());
    bar->setSingleStep(20);
    // Indicators only while zoomed in; the strip keeps its height.
    const bool zoomed = g.zoom > 1;
    setHorizontalScrollBarPolicy(zoomed ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    setFixedHeight(int(G::stripHeight) + (zoomed ? horizontalScrollBar()->sizeHint().height() : 0));
}

void TimelineStrip::keepZoomInLimits()
{
    const double wanted = m_model.timelineZoom();
    const double kept = geometry().clampedZoom(wanted);
    // Written only when it differs: zoomChanged() calls this in answer to timelineZoomChanged, and
    // writing every time could set the two calling each other without end.
    if (kept != wanted)
        m_model.setTimelineZoom(kept);
}

void TimelineStrip::zoomChanged()
{
    keepZoomInLimits();
    updateScrollRange();
    const TimelineGeometry g = geometry();
    // Compares zooms after limiting, so a request that ends at the same zoom does not move the
    // view. At 50 points a second, a playhead at 20 s in a strip 800 wide scrolls to 1000 - 400 =
    // 600 plus the inset. updateScrollRange() must run before this, or the old range would cut the
    // new position short.
    if (g.zoom != m_shownZoom) {
        m_shownZoom = g.zoom;
        // The playhead to the middle of the strip.
        scrollTo(G::inset + m_model.currentTime() * g.scale - width() / 2.0);
    }
    viewport()->update();
}

void TimelineStrip::followPlayhead()
{
    const TimelineGeometry g = geometry();
    // While paused the view stays where the user scrolled it, and at a zoom of 1 there is nothing
    // to follow.
    if (!m_model.isPlaying() || g.zoom <= 1)
        return;
    const double p = G::inset + m_model.currentTime() * g.scale;
    const double offset = scrollOffset();
    // The view jumps only once the playhead leaves it, not with each tick. The playhead then
    // stands a tenth of the axis width past the inset, which leaves most of the view for what
    // plays next.
    if (p < offset || p > offset + width() - G::inset)
        scrollTo(p - G::inset - 0.1 * g.axisWidth);
}

void TimelineStrip::scrollTo(double x)
{
    horizontalScrollBar()->setValue(int(std::clamp(x, 0.0, widestScroll)));
}

// The magnification is relative to the zoom at which the pinch began, not to the present one: from
// 2, values of 1.5 and then 1.6 give 3 and then 3.2. The caller resets m_pinchStart when the
// gesture ends, or the next one would start from the old zoom.
void TimelineStrip::setZoomBy(double magnification)
{
    if (!m_pinchStart)
        m_pinchStart = geometry().zoom;
    const double zoom = geometry().clampedZoom(*m_pinchStart * magnification);
    if (zoom != m_model.timelineZoom())
        m_model.setTimelineZoom(zoom);
}

// Tests from the most specific target to the least: handles of the selected clip, handles of the
// selected zoom, zoom blocks, then rows. It changes nothing, so updateCursor() can use it to show
// what a press would do.
TimelineStrip::Press TimelineStrip::hitTest(const QPointF& point) const
{
    const TimelinePainter scene = painter();
    Press press;
    press.start = point;
    if (const auto selected = m_model.selectedSegment(); selected && *selected < m_model.edit().segments.size()) {
        // The end comes first, so where the two handles of a narrow clip overlap, the end is
        // taken.
        for (TrimEdge edge : {TrimEdge::end, TrimEdge::start}) {
            if (scene.trimHandleHitRect(*selected, edge).contains(point)) {
                press.gesture = Gesture::trim;
                press.clip = *selected;
                press.trimEdge = edge;
                return press;
            }
        }
    }
    const QList<ZoomSegment>& zooms = m_model.edit().zooms;
    if (const auto selected = m_model.selectedZoom()) {
        for (const ZoomSegment& zoom : zooms) {
            if (zoom.id != *selected)
                continue;
            if (const auto block = scene.zoomRect(zoom)) {
                for (ZoomEdit edge : {ZoomEdit::end, ZoomEdit::start}) {
                    if (scene.zoomHandleHitRect(*block, edge).contains(point)) {
                        press.gesture = Gesture::zoom;
                        press.zoom = zoom.id;
                        press.zoomEdit = edge;
                        return press;
                    }
                }
            }
        }
    }
    // The selected zoom lies above the others, so it is hit first.
    for (int pass = 0; pass < 2; ++pass) {
        for (const ZoomSegment& zoom : zooms) {
            // The first pass takes only the selected zoom and the second only the others. Without
            // a selection the first pass matches nothing.
            if ((m_model.selectedZoom() == zoom.id) != (pass == 0))
                continue;
            const auto block = scene.zoomRect(zoom);
            if (block && block->contains(point)) {
                press.gesture = Gesture::zoom;
                press.zoom = zoom.id;
                press.zoomEdit = ZoomEdit::move;
                return press;
            }
        }
    }
    if (inRow(point.y(), G::soundY, G::laneHeight))
        press.gesture = Gesture::mute;
    else if (inRow(point.y(), G::musicY, G::laneHeight))
        press.gesture = Gesture::musicClick;
    else if (inRow(point.y(), G::zoomsY, G::laneHeight))
        press.gesture = Gesture::zoomRowClick;
    else
        press.gesture = Gesture::scrub;
    return press;
}

void TimelineStrip::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    m_press = hitTest(timelinePoint(event->position()));
    // Applied at once, so that pressing alone already moves the playhead to the pointer.
    change(timelinePoint(event->position()));
}

void TimelineStrip::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF point = timelinePoint(event->position());
    if (m_press.gesture == Gesture::none || !(event->buttons() & Qt::LeftButton)) {
        updateCursor(point);
        return;
    }
    change(point);
}

void TimelineStrip::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || m_press.gesture == Gesture::none) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    finish(timelinePoint(event->position()));
    // Cleared only after finish() has read it. The cursor is worked out afterwards, against the
    // edited timeline, since the handles may have moved away from the pointer.
    m_press = {};
    updateCursor(timelinePoint(event->position()));
}

void TimelineStrip::change(const QPointF& point)
{
    const TimelineGeometry g = geometry();
    // Measured from the press, not from the last move. The model is not edited during a trim or
    // zoom drag, so moves to 10 and then 15 points make a change of 15, not 25.
    const double dx = point.x() - m_press.start.x();
    switch (m_press.gesture) {
    case Gesture::scrub:
        // Playback is paused only once per scrub, on its first step.
        if (!m_scrubbing) {
            m_scrubbing = true;
            m_model.player()->pause();
        }
        m_model.seek(g.time(point.x()));
        break;
    case Gesture::trim:
        // When no trim results, the last valid one stays as the preview and is what finish()
        // commits.
        if (auto trim = TimelineEdits::trimmed(m_model.edit(), m_press.clip, m_press.trimEdge, dx, g.scale))
            m_trim = trim;
        break;
    case Gesture::mute:
        m_muteDrag = TimelineEdits::muteSweep(m_press.start.x(), point.x(), g.scale, g.duration);
        break;
    case Gesture::zoom:
        if (auto zoom = TimelineEdits::draggedZoom(m_model.edit(), m_press.zoom, m_press.zoomEdit, dx, g.scale))
            m_zoomDrag = zoom;
        break;
    case Gesture::musicClick:
    case Gesture::zoomRowClick:
    case Gesture::none:
        return;
    }
    viewport()->update();
}

void TimelineStrip::finish(const QPointF& point)
{
    const TimelineGeometry g = geometry();
    const double dx = std::abs(point.x() - m_press.start.x());
    const double dy = std::abs(point.y() - m_press.start.y());
    const bool click = dx < G::clickDistance && dy < G::clickDistance;
    // The mute and zoom gestures only work along x, so vertical drift does not turn a click into a
    // drag.
    const bool horizontalClick = dx < G::clickDistance;
    // Keeps a click in the margins within the recording before a sound or zoom is added there.
    const double t = std::clamp(g.time(point.x()), 0.0, g.duration);
    switch (m_press.gesture) {
    case Gesture::scrub:
        m_scrubbing = false;
        if (click && m_press.start.y() > G::clipsY && m_press.start.y() < G::clipsY + G::clipHeight) {
            if (const auto index = m_model.edit().segmentIndex(g.time(point.x())))
                m_model.setSelectedSegment(*index);
        }
        break;
    case Gesture::trim:
        // std::exchange takes the preview and clears it in one step, so it is gone from the next
        // paint whether or not anything is committed.
        if (const std::optional<Trim> trim = std::exchange(m_trim, std::nullopt)) {
            const EditModel edit = TimelineEdits::withTrim(m_model.edit(), *trim);
            m_model.commands().commitIfChanged(edit, QStringLiteral("Trim"));
        }
        break;
    case Gesture::mute: {
        const std::optional<ClosedRange> sweep = std::exchange(m_muteDrag, std::nullopt);
        if (horizontalClick) {
            m_model.seek(g.time(point.x()));
        } else if (sweep && m_model.hasAudio()) {
            EditModel edit = m_model.edit();
            edit.mute(sweep->lower, sweep->upper);
            m_model.commands().commitIfChanged(edit, QStringLiteral("Mute"));
        }
        break;
    }
    case Gesture::zoom: {
        const std::optional<ZoomSegment> dragged = std::exchange(m_zoomDrag, std::nullopt);
        // A movement below the click distance selects the zoom and discards the tiny drag, even
        // when it began on a handle.
        if (horizontalClick) {
            m_model.commands().selectZoom(m_press.zoom);
        } else if (dragged) {
            const EditModel edit = TimelineEdits::withZoomRange(m_model.edit(), *dragged);
            m_model.commands().commitIfChanged(edit, m_press.zoomEdit == ZoomEdit::move ? QStringLiteral("Move Zoom") : QStringLiteral("Resize Zoom"));
            m_model.setSelectedZoom(m_press.zoom);
        }
        break;
    }
    case Gesture::musicClick:
        if (click)
            clickMusicRow(t);
        break;
    case Gesture::zoomRowClick:
        if (click)
            m_model.commands().addZoom(t);
        break;
    case Gesture::none:
        break;
    }
    viewport()->update();
}

void TimelineStrip::clickMusicRow(double t)
{
    // An empty result, as from a cancelled choice, adds nothing. The time was fixed by the click,
    // so it does not depend on where the playhead is once a file is chosen.
    const std::optional<QString> file = m_chooseFile({UniformType::audio()},
        QStringLiteral("Choose music or narration to add at ") + timeText(t));
    if (file)
        m_model.imports().addAudio(*file, t);
}

void TimelineStrip::updateCursor(const QPointF& point)
{
    const Press press = hitTest(point);
    const bool edge = press.gesture == Gesture::trim || (press.gesture == Gesture::zoom && press.zoomEdit != ZoomEdit::move);
    viewport()->setCursor(edge ? Qt::SplitHCursor : Qt::ArrowCursor);
}

void TimelineStrip::wheelEvent(QWheelEvent* event)
{
    const QPoint delta = event->angleDelta();
    if (event->modifiers() & Qt::ControlModifier) {
        // Like a pinch: each notch magnifies by a tenth.
        m_pinchStart.reset();
        setZoomBy(std::pow(1.1, delta.y() / 120.0));
        m_pinchStart.reset();
        event->accept();
        return;
    }
    // A sideways delta wins; otherwise the vertical one scrolls the strip sideways, so a plain
    // wheel works too. The scroll bar keeps the result within its range.
    const int step = delta.x() != 0 ? delta.x() : delta.y();
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() - step);
    event->accept();
}

bool TimelineStrip::viewportEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::NativeGesture: {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // Qt gives the change since the last event; the pinch multiplies them up.
            if (!m_pinchStart)
                m_pinchMagnification = 1;
            // Two changes of 0.1 make 1.1 * 1.1 = 1.21. The product itself is not limited, so
            // pinching beyond a zoom limit has to be undone before the zoom moves back.
            m_pinchMagnification *= 1 + gesture->value();
            setZoomBy(m_pinchMagnification);
            return true;
        }
        if (gesture->gestureType() == Qt::EndNativeGesture) {
            m_pinchStart.reset();
            return true;
        }
        break;
    }
    case QEvent::ToolTip: {
        auto* help = static_cast<QHelpEvent*>(event);
        // Only y matters for choosing the row; outside the sound, music and zoom rows the tooltip
        // lists the keys.
        const double y = timelinePoint(help->pos()).y();
        QString text;
        if (inRow(y, G::soundY, G::laneHeight))
            text = QStringLiteral("Drag across the sound to mute that part");
        else if (inRow(y, G::musicY, G::laneHeight))
            text = QStringLiteral("Click to add music or narration here");
        else if (inRow(y, G::zoomsY, G::laneHeight))
            text = QStringLiteral("Click to add a zoom here");
        else
            text = keysHint();
        QToolTip::showText(help->globalPos(), text, viewport());
        return true;
    }
    default:
        break;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

} // namespace orlentis
