/*
 * Shows the latest camera picture in a widget and decides when the controller may stream. Events
 * of the widget itself and, through an event filter, of its window lead to updateCapture(), which
 * weighs the current state afresh and starts or stops the controller. Pictures come back through
 * the controller's signal, are kept in m_frame and are drawn by paintEvent().
 */
#include "CameraPreview.h"

#include "CameraPreviewController.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace orlentis {

CameraPreview::CameraPreview(CameraPreviewController* controller, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
{
    // As its parent, this widget has Qt delete the controller, after the destructor's own body has
    // run.
    m_controller->setParent(this);
    connect(m_controller, &CameraPreviewController::frame, this, [this](const QImage& image) {
        m_frame = image;
        update();
    });
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

CameraPreview::~CameraPreview()
{
    if (m_window)
        m_window->removeEventFilter(this);
    // Without an id shouldRun() is false, so an updateCapture() during teardown cannot start the
    // camera again.
    m_deviceID.reset();
    m_controller->release();
}

bool CameraPreview::shouldRun(bool hasDevice, bool inWindow, bool windowIsClosing, bool windowVisible, bool minimised)
{
    return hasDevice && inWindow && !windowIsClosing && windowVisible && !minimised;
}

void CameraPreview::setDeviceID(const std::optional<QString>& id)
{
    const std::optional<QString> usable = id && !id->isEmpty() ? id : std::nullopt;
    if (usable != m_deviceID) {
        m_deviceID = usable;
        // Only losing the device clears the picture; on a switch the old camera's last picture
        // stays until the new one delivers.
        if (!m_deviceID)
            m_frame = QImage();
    }
    // Runs for an unchanged id too: after release() the same id set again restarts the stream.
    updateCapture();
}

void CameraPreview::setMirrored(bool mirrored)
{
    if (m_mirrored == mirrored)
        return;
    m_mirrored = mirrored;
    update();
}

void CameraPreview::setCircular(bool circular)
{
    m_circular = circular;
    update();
}

void CameraPreview::release()
{
    // m_deviceID is kept, which is what lets a later updateCapture() start again. The call blocks
    // until the device is closed.
    m_controller->release();
}

void CameraPreview::updateCapture()
{
    QWidget* window = this->window();
    // window() returns the widget itself when it is top-level; isWindow() below lets such a
    // preview stream as well.
    const bool inWindow = window && window != this;
    const bool run = shouldRun(m_deviceID.has_value(), inWindow || isWindow(), m_windowIsClosing,
        isVisible() && window && window->isVisible(), window && window->isMinimized());
    if (run) {
        // The completion arrives later through the event loop, when this widget may already be
        // gone.
        QPointer<CameraPreview> self(this);
        m_controller->start(*m_deviceID, [self] {
            if (self)
                self->update(); // the mirroring applies to every picture as it is drawn
        });
    } else {
        m_controller->stop();
    }
}

void CameraPreview::watchWindow()
{
    QWidget* window = this->window();
    if (window == m_window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    // The flag described the former window. The early return above keeps it while the window stays
    // the same.
    m_windowIsClosing = false;
    if (m_window && m_window != this)
        m_window->installEventFilter(this);
}

bool CameraPreview::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    switch (event->type()) {
    case QEvent::ParentChange:
        // Moved into another window.
        watchWindow();
        // Must follow watchWindow(), which resets the closing flag that this reads.
        updateCapture();
        break;
    case QEvent::Show:
    case QEvent::Hide:
        watchWindow();
        updateCapture();
        break;
    default:
        break;
    }
    return handled;
}

bool CameraPreview::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::Close:
            // Stopped until the window becomes active again.
            m_windowIsClosing = true;
            // The window still counts as visible while it handles its close event, so visibility
            // alone would not stop the camera; the flag also holds off later updates.
            m_controller->stop();
            break;
        case QEvent::WindowActivate:
            // A closed window shown again and made active starts the camera again.
            if (m_window->isVisible()) {
                m_windowIsClosing = false;
                updateCapture();
            }
            break;
        case QEvent::WindowStateChange:
        case QEvent::Show:
        case QEvent::Hide:
            updateCapture();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CameraPreview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF bounds(rect());
    QPainterPath clip;
    if (m_circular)
        clip.addEllipse(bounds);
    else
        clip.addRect(bounds);
    painter.setClipPath(clip);
    painter.fillRect(bounds, QColor(40, 40, 40));
    if (!m_frame.isNull()) {
        // Aspect fill: the picture covers the view, cropped.
        const double scale = std::max(bounds.width() / m_frame.width(), bounds.height() / m_frame.height());
        // A 480 × 270 picture in a 100 × 100 view gets the larger scale, 100 / 270, and is drawn
        // about 178 × 100, losing some 39 points on either side.
        const QSizeF size(m_frame.width() * scale, m_frame.height() * scale);
        const QRectF target(bounds.center().x() - size.width() / 2, bounds.center().y() - size.height() / 2,
            size.width(), size.height());
        painter.save();
        // Together these map x to twice the centre minus x: in a view 100 wide, 10 becomes 90. The
        // centred target lands on itself, so only its content flips.
        if (m_mirrored) {
            painter.translate(bounds.center().x() * 2, 0);
            painter.scale(-1, 1);
        }
        painter.drawImage(target, m_frame);
        painter.restore();
    }
    if (m_circular) {
        painter.setClipping(false);
        painter.setPen(QPen(QColor(255, 255, 255, int(0.8 * 255)), 2));
        painter.setBrush(Qt::NoBrush);
        // Inset by half the pen's width of 2, so the whole stroke stays inside the widget.
        painter.drawEllipse(bounds.adjusted(1, 1, -1, -1));
    }
}

} // namespace orlentis
