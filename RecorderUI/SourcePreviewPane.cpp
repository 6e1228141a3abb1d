/*
 * Paints the picture of the chosen capture source, or a placeholder while there is none, and lays
 * a round live camera widget over its lower left corner. The choices live in the model; its
 * signals lead either to placeBubble() and a repaint, or to syncBubble(), which decides whether
 * the camera is shown. Painting, the marked area, the bubble and the click test all measure from
 * previewRect(), so they stay aligned. Painting also starts and stops the spinner's timer, whose
 * ticks in turn ask for the next repaint.
 */
#include "SourcePreviewPane.h"

#include "RecorderKit/CaptureSources.h"

#include "OrlentisPlatform/PermissionCenter.h"
#include "OrlentisCore/MainTask.h"
#include "CameraPreview.h"
#include "CameraPreviewController.h"
#include "SourcePreviewGeometry.h"
#include "RecorderUI/RecorderModel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace orlentis {
namespace {

// A soft shadow: rounded outlines growing outwards, fading.
void drawShadow(QPainter& painter, const QPainterPath& shape, double opacity, double radius, double dy)
{
    painter.save();
    painter.translate(0, dy);
    // One ring per two units of radius, and at least one: radius 16 gives 8 rings, reaching from
    // 16 down to 2.
    const int steps = std::max(1, int(radius / 2));
    for (int i = steps; i >= 1; --i) {
        const double grow = radius * i / steps;
        QPainterPathStroker stroker;
        // Half of a stroke falls inside the outline, so twice the width is needed to reach `grow`
        // outwards.
        stroker.setWidth(grow * 2);
        stroker.setJoinStyle(Qt::RoundJoin);
        const QPainterPath halo = stroker.createStroke(shape).united(shape);
        // The rings overlap, so the faint fills add up towards the shape and the shadow is darkest
        // at its edge.
        painter.fillPath(halo, QColor(0, 0, 0, int(255 * opacity / steps * 0.9)));
    }
    painter.fillPath(shape, QColor(0, 0, 0, int(255 * opacity)));
    painter.restore();
}

// Taken from the text colour, so the fill stands out faintly on light and dark palettes alike.
QColor quaternaryFill(const QPalette& palette)
{
    QColor colour = palette.color(QPalette::Text);
    colour.setAlphaF(0.08);
    return colour;
}

} // namespace

SourcePreviewPane::SourcePreviewPane(RecorderModel& model, CameraBackend cameras, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_camera(new CameraPreview(new CameraPreviewController(std::move(cameras)), this))
    , m_spinner(new QTimer(this))
{
    setMinimumSize(160, 100);
    m_camera->setCircular(true);
    m_camera->hide();
    m_spinner->setInterval(80);
    connect(m_spinner, &QTimer::timeout, this, [this] {
        // Twelve steps of 30 degrees at 80 ms make one turn in just under a second.
        m_spin = (m_spin + 30) % 360;
        update();
    });
    // A new picture can change the aspect and so move the preview rectangle; the bubble has to
    // follow it, as it is a widget and not part of the painting.
    const auto placed = [this] {
        placeBubble();
        update();
    };
    for (auto signal : {&RecorderSources::previewChanged, &RecorderSources::areaChanged, &RecorderSources::displaysChanged})
        connect(&m_model.sources(), signal, this, placed);
    connect(&m_model.choices(), &RecorderChoices::modeChanged, this, placed);
    for (auto signal : {&RecorderChoices::cameraIDChanged, &RecorderChoices::mirrorsCameraChanged})
        connect(&m_model.choices(), signal, this, &SourcePreviewPane::syncBubble);
    for (auto signal : {&RecorderModel::phaseChanged, &RecorderModel::busyChanged})
        connect(&m_model, signal, this, &SourcePreviewPane::syncBubble);
    // The signals report only later changes, so the first state is taken over here.
    syncBubble();
}

QRectF SourcePreviewPane::previewRect() const
{
    return SourcePreviewGeometry::fittedRect(QRectF(rect()), SourcePreviewGeometry::aspect(m_model.sources().preview()));
}

// In the pane's own coordinates. Empty outside area mode, without a chosen area, or when the
// area's display is not in the current list; painting then leaves out the dimming and clicks go to
// the base class.
std::optional<QRectF> SourcePreviewPane::markedRect() const
{
    const auto& area = m_model.sources().area();
    if (m_model.choices().mode() != RecorderModel::Mode::area || !area)
        return std::nullopt;
    for (const DisplayInfo& display : m_model.sources().displays()) {
        if (display.id == area->displayID) {
            const QRectF preview = previewRect();
            return SourcePreviewGeometry::markedArea(area->rect, display.pixelSize().width(), preview.width())
                .translated(preview.topLeft());
        }
    }
    return std::nullopt;
}

// isHidden() tells whether the bubble itself was hidden, so the answer also holds while the pane
// is not on the screen, where isVisible() would be false.
bool SourcePreviewPane::showsBubble() const
{
    return !m_camera->isHidden();
}

// Can be called at any time, as it derives everything from the model anew. The camera shows only
// with a camera chosen, the phase idle, the model not busy and the permission granted. Otherwise
// the device is cleared, and it is released as well only when the model is busy.
void SourcePreviewPane::syncBubble()
{
    // While a recording starts, runs or stops the camera belongs to it.
    const bool busy = m_model.isBusy();
    const bool show = !m_model.choices().cameraID().isEmpty() && m_model.phase().is(RecorderModel::Phase::Kind::idle) && !busy
        && PermissionCenter::status(Permission::camera) == PermissionStatus::granted;
    m_camera->setMirrored(m_model.choices().mirrorsCamera());
    if (show) {
        // Placed before it is shown, so that it does not appear at an old position first.
        placeBubble();
        m_camera->show();
        m_camera->setDeviceID(m_model.choices().cameraID());
    } else {
        m_camera->setDeviceID(std::nullopt);
        m_camera->hide();
        if (busy)
            m_camera->release(); // given back before the recording opens the camera
    }
}

void SourcePreviewPane::placeBubble()
{
    const QRectF preview = previewRect();
    const QRectF bubble = SourcePreviewGeometry::bubbleRect(preview.size()).translated(preview.topLeft());
    // Rounded outwards to whole pixels, so the widget covers the computed bubble fully.
    m_camera->setGeometry(bubble.toAlignedRect());
}

void SourcePreviewPane::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeBubble();
}

void SourcePreviewPane::mousePressEvent(QMouseEvent* event)
{
    // Only the marked preview of area mode answers clicks.
    if (event->button() == Qt::LeftButton && markedRect() && previewRect().contains(event->position())) {
        m_model.selectArea();
        return;
    }
    QWidget::mousePressEvent(event);
}

// Title and detail for the placeholder when the desktop's own dialog does the choosing. A display
// counts as kept only if the list has an entry, which makes front() below valid.
std::pair<QString, QString> SourcePreviewPane::systemDialogText() const
{
    const RecorderSources& sources = m_model.sources();
    const bool kept = sources.displayKept() && !sources.displays().empty();
    if (m_model.choices().mode() == RecorderModel::Mode::area) {
        if (kept)
            return {tr("Select Area"), tr("You drag the area on a picture of the display chosen last time.")};
        return {tr("Select Area"),
            tr("The desktop asks which display to share, then you drag the area on its picture.")};
    }
    if (kept) {
        return {sources.displays().front().name,
            tr("Chosen last time: the desktop records this display without asking. Choose Another… asks it again.")};
    }
    return {CaptureSources::systemDialogTitle(), tr("The desktop asks which display to record when the recording starts.")};
}

void SourcePreviewPane::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF preview = previewRect();
    if (preview.isEmpty())
        return;
    QPainterPath shape;
    shape.addRoundedRect(preview, 10, 10);
    const QImage& image = m_model.sources().preview();

    // The order matters: with the system dialog no picture is on its way, so this case must come
    // before the spinner's.
    if (image.isNull() && m_model.choosesInSystemDialog()) {
        // No picture to wait for: the desktop shows its own when recording starts.
        m_spinner->stop();
        painter.fillPath(shape, quaternaryFill(palette()));
        const auto [title, detail] = systemDialogText();
        QFont big = font();
        big.setPointSizeF(big.pointSizeF() * 1.3);
        big.setWeight(QFont::DemiBold);
        painter.setFont(big);
        painter.setPen(palette().color(QPalette::WindowText));
        // The title sits at the bottom of the upper half and the detail at the top of the lower
        // one. They meet around the middle with a gap of 8, however many lines each wraps to.
        const QRectF upper(preview.left() + 16, preview.top(), preview.width() - 32, preview.height() / 2 - 4);
        painter.drawText(upper, Qt::AlignHCenter | Qt::AlignBottom | Qt::TextWordWrap, title);
        painter.setFont(font());
        painter.setPen(palette().color(QPalette::PlaceholderText));
        const QRectF lower(preview.left() + 24, preview.center().y() + 4, preview.width() - 48, preview.height() / 2 - 8);
        painter.drawText(lower, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, detail);
    } else if (image.isNull()) {
        painter.fillPath(shape, quaternaryFill(palette()));
        // A small spinner in the middle until a screenshot arrives.
        if (!m_spinner->isActive())
            m_spinner->start();
        const QRectF spin(preview.center() - QPointF(10, 10), QSizeF(20, 20));
        QPen pen(palette().color(QPalette::PlaceholderText), 2.5);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        // Qt counts arcs in sixteenths of a degree, anticlockwise; the minus makes it turn
        // clockwise. The span of 270 leaves a quarter open, without which no motion would be seen.
        painter.drawArc(spin, -m_spin * 16, 270 * 16);
    } else {
        m_spinner->stop();
        // Drawn before the clip is set, which would cut off all of the shadow outside the preview.
        // The picture then covers its middle.
        drawShadow(painter, shape, 0.2 / 3, 16, 6);
        painter.save();
        // The clip rounds the picture's corners and also bounds the dimming and the frame;
        // restore() lifts it before the bubble's shadow is drawn.
        painter.setClipPath(shape);
        painter.drawImage(preview, image);
        if (const std::optional<QRectF> marked = markedRect()) {
            QPainterPath dim;
            dim.addRect(preview);
            QPainterPath hole;
            hole.addRect(*marked);
            // Only the surroundings are darkened; the marked area keeps the picture's full
            // brightness.
            painter.fillPath(dim.subtracted(hole), QColor(0, 0, 0, int(0.45 * 255)));
            painter.setPen(QPen(Qt::white, 1.5));
            painter.setBrush(Qt::NoBrush);
            // Moved in by half the pen's width of 1.5, so that the line lies inside the marked
            // area.
            painter.drawRect(marked->adjusted(0.75, 0.75, -0.75, -0.75));
        }
        painter.restore();
    }
    // The camera is a child widget and so is painted over this; only the soft rim outside its
    // circle remains visible.
    if (!m_camera->isHidden()) {
        QPainterPath bubble;
        bubble.addEllipse(QRectF(m_camera->geometry()));
        drawShadow(painter, bubble, 0.33 / 3, 6, 0);
    }
}

} // namespace orlentis
