/*
 * Draws the current player frame and turns mouse input over it into edits. Both overlays take
 * their place from the model in layoutIn, which has to run again when the preview's size or the
 * edit changes. A camera drag lives only in the overlay until the button is released, then reaches
 * the model as one commit; a focus click commits at once. The zoom in force at the playhead links
 * the focus marker and the click, so both refer to the picture as shown.
 */
#include "views/PreviewOverlays.h"

#include "OrlentisUI/Symbols.h"
#include "EditorUI/EditorModel.h"
#include "views/PreviewGeometry.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace orlentis {
namespace {

// The zoom the preview shows at the playhead; a zoom that follows the
// pointer counts as centred.
ZoomState shownZoom(const EditorModel& model)
{
    // The playhead counts edited time while zooms are stored in source time, so the time is
    // converted before the curve is asked.
    const EditModel& edit = model.edit();
    return ZoomCurve::state(edit.sourceTime(model.currentTime()), edit.zooms, {});
}

} // namespace

// --- PlayerPreview -------------------------------------------------------------

PlayerPreview::PlayerPreview(PreviewPlayer* player, QWidget* parent)
    : QWidget(parent)
{
    // paintEvent fills the whole widget with black first, so Qt need not erase the background
    // before it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setPlayer(player);
}

void PlayerPreview::setPlayer(PreviewPlayer* player)
{
    if (player == m_player)
        return;
    // Without this the previous player would go on repainting the widget with each of its frames.
    disconnect(m_frames);
    m_player = player;
    if (player)
        m_frames = connect(player, &PreviewPlayer::frameChanged, this, qOverload<>(&QWidget::update));
    update();
}

void PlayerPreview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (!m_player)
        return;
    const QImage frame = m_player->currentFrame(); // shares the player's pixels
    if (frame.isNull())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(PreviewGeometry::frameRect(frame.size(), size()), frame);
}

// --- CameraDragOverlay -----------------------------------------------------------

CameraDragOverlay::CameraDragOverlay(EditorModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::OpenHandCursor);
    setToolTip(QStringLiteral("Drag to move the camera"));
}

void CameraDragOverlay::layoutIn(const QSizeF& size)
{
    m_preview = size;
    // m_bubble stays the resting place and the drag is added only to the geometry, so a layout in
    // the middle of a drag leaves the bubble displaced by the same amount.
    m_bubble = PreviewGeometry::cameraRect(m_model.edit().camera, size);
    setGeometry(m_bubble.translated(m_translation).toAlignedRect());
    update();
}

void CameraDragOverlay::paintEvent(QPaintEvent*)
{
    // The outline shows under the pointer, and also during a drag when the pointer has run ahead
    // of the widget.
    if (!m_hovering && m_translation.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(0.95);
    painter.setPen(QPen(Qt::white, 2));
    // The 2-point pen is centred on its path, so an inset of 1 keeps the whole stroke inside the
    // widget.
    const QRectF inside = QRectF(rect()).adjusted(1, 1, -1, -1);
    const double radius = m_model.edit().camera.roundness * m_bubble.width();
    painter.drawRoundedRect(inside, radius, radius);
}

void CameraDragOverlay::enterEvent(QEnterEvent*)
{
    m_hovering = true;
    update();
}

void CameraDragOverlay::leaveEvent(QEvent*)
{
    m_hovering = false;
    update();
}

void CameraDragOverlay::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressedAt = event->globalPosition();
    m_dragging = false;
}

void CameraDragOverlay::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressedAt)
        return;
    // Screen positions: the bubble itself moves under the pointer.
    const QPointF moved = event->globalPosition() - *m_pressedAt;
    // The threshold counts only until the drag starts: a move of (6, 8) is exactly 10 and starts
    // it, and from then on the bubble follows even back to less than 10 from the press.
    if (!m_dragging && std::hypot(moved.x(), moved.y()) < minimumDrag)
        return;
    m_dragging = true;
    m_translation = moved;
    setGeometry(m_bubble.translated(m_translation).toAlignedRect());
    update();
}

void CameraDragOverlay::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_pressedAt)
        return;
    // The drag's result is taken out before the state is cleared, and the state is cleared before
    // the commit, so a layout that runs from here on does not add the old translation again.
    const QPointF translation = m_dragging ? event->globalPosition() - *m_pressedAt : QPointF();
    const bool dragged = m_dragging;
    m_pressedAt.reset();
    m_dragging = false;
    m_translation = QPointF();
    if (dragged) {
        EditModel edit = m_model.edit();
        edit.camera.position = CameraLayout::Position::custom;
        // The translation is applied to the camera as the model still holds it, the same place the
        // drag started from.
        edit.camera.center = PreviewGeometry::draggedCameraCenter(m_model.edit().camera, m_preview, translation);
        m_model.commands().commitIfChanged(edit, QStringLiteral("Move Camera"));
    }
    // Puts the bubble where the model now has it, which after a mere click is where it was.
    layoutIn(m_preview);
}

// --- ZoomFocusOverlay -------------------------------------------------------------

ZoomFocusOverlay::ZoomFocusOverlay(EditorModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void ZoomFocusOverlay::layoutIn(const QSizeF& size)
{
    // The widget covers just the recorded screen, not the background around it, so clicks on the
    // background never reach it.
    const QRectF screen = PreviewGeometry::screenRect(m_model.manifest().source.pixelSize, m_model.edit().background, size);
    setGeometry(screen.toAlignedRect());
    update();
}

void ZoomFocusOverlay::paintEvent(QPaintEvent*)
{
    // The marker needs a selected zoom that still exists and has a fixed point as its focus;
    // otherwise nothing is drawn.
    const std::optional<QUuid> id = m_model.selectedZoom();
    const std::optional<ZoomSegment> zoom = id ? m_model.commands().zoom(*id) : std::nullopt;
    if (!zoom || zoom->focus.kind != ZoomSegment::Focus::Kind::point)
        return;
    // The rectangle starts at 0, 0 because the painter works in this widget's own coordinates,
    // with its origin at the screen area's corner.
    const QPointF marker = PreviewGeometry::focusMarker(zoom->focus.point, QRectF(QPointF(), size()), shownZoom(m_model));
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(marker.x() - 14, marker.y() - 14, 28, 28);
    // A soft dark halo keeps the white mark visible on light recordings.
    symbolIcon(QStringLiteral("plus.viewfinder"), QColor(0, 0, 0, 153)).paint(&painter, box.translated(0, 1).toRect());
    symbolIcon(QStringLiteral("plus.viewfinder"), Qt::white).paint(&painter, box.toRect());
}

void ZoomFocusOverlay::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing outside the area abandons the click, as with a button.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    const NormalizedPoint focus = PreviewGeometry::focusForClick(event->position(), size(), shownZoom(m_model));
    m_model.commands().setZoomFocus(focus, QStringLiteral("Set Zoom Focus"));
}

} // namespace orlentis
