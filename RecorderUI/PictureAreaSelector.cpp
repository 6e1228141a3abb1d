/*
 * Shows a shared picture scaled down to fit, lets the user drag a rectangle on it and answers
 * through a future. run() opens the window and hands out the future; the view's callbacks, a
 * closed window and the destructor all end in finish(), which maps the rectangle back to picture
 * pixels and answers once. The scale fixed at construction serves both directions, so what is
 * drawn and what is returned agree.
 */
#include "PictureAreaSelector.h"

#include "RecorderKit/CaptureSources.h"
#include "AreaSelectionView.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>

namespace orlentis {

PictureAreaSelector::PictureAreaSelector(QImage picture, QSize room)
    : m_picture(std::move(picture))
{
    if (!m_picture.isNull()) {
        // A 2560 x 1440 picture in 1280 x 800 gives min(1, 0.5, 0.56) = 0.5 and is shown at 1280 x
        // 720. The 1.0 prevents enlarging; a null picture would divide by zero.
        m_scale = std::min({1.0, double(room.width()) / m_picture.width(), double(room.height()) / m_picture.height()});
    }
}

std::unique_ptr<PictureAreaSelector> PictureAreaSelector::coveringScreen(QImage picture)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const QSize room = screen ? screen->geometry().size() : QSize(1280, 800);
    auto selector = std::make_unique<PictureAreaSelector>(std::move(picture), room);
    // Without a screen the selector falls back to an ordinary window, as run() needs the screen's
    // geometry to cover it.
    selector->m_coversScreen = screen != nullptr;
    return selector;
}

PictureAreaSelector::~PictureAreaSelector()
{
    // Whoever still waits on the future gets an empty answer before the window goes.
    finish(std::nullopt);
    delete m_window;
}

QFuture<std::optional<AreaSelection>> PictureAreaSelector::run()
{
    // The promise exists before anything can call finish(), so a null picture returns a future
    // that is already answered.
    m_promise.emplace();
    m_promise->start();
    QFuture<std::optional<AreaSelection>> future = m_promise->future();
    if (m_picture.isNull()) {
        finish(std::nullopt);
        return future;
    }
    m_window = new QWidget(nullptr, Qt::Window);
    m_window->setWindowTitle(AreaSelectionView::title());
    m_window->setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new AreaSelectionView;
    // Selected in the picture's pixels, whatever size it is shown at.
    m_view->setPixelRatio(1 / m_scale);
    // A very flat picture could round down to nothing: 2 pixels at a scale of 0.25 become 0,
    // raised to 1.
    const QSize shown(std::max(1, int(m_picture.width() * m_scale)), std::max(1, int(m_picture.height() * m_scale)));
    m_view->setBackdrop(m_picture.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    m_view->setFixedSize(shown);
    layout->addWidget(m_view, 0, Qt::AlignCenter);
    QPointer<PictureAreaSelector> self(this);
    m_view->onFinish = [self](const QRectF& rect) {
        if (self)
            self->finish(rect);
    };
    m_view->onCancel = [self] {
        if (self)
            self->finish(std::nullopt);
    };
    m_window->installEventFilter(this);
    if (m_coversScreen) {
        // Full screen from its first picture on: a desktop that tiles its
        // windows would otherwise give it a share of the screen first. Where
        // the picture is not of the screen's shape, black fills the rest.
        QPalette black = m_window->palette();
        black.setColor(QPalette::Window, Qt::black);
        m_window->setPalette(black);
        m_window->setAutoFillBackground(true);
        m_window->setGeometry(QGuiApplication::primaryScreen()->geometry());
        m_window->showFullScreen();
    } else {
        m_window->show();
    }
    m_window->raise();
    m_window->activateWindow();
    m_view->setFocus();
    return future;
}

QRectF PictureAreaSelector::pictureRect(const QRectF& drawn) const
{
    // At a scale of 0.5, a drawn 200 x 100 at (100, 50) becomes 400 x 200 at (200, 100). The
    // intersection drops what was dragged past the picture's edge.
    const QRectF scaled(drawn.x() / m_scale, drawn.y() / m_scale, drawn.width() / m_scale, drawn.height() / m_scale);
    return scaled.intersected(QRectF(QPointF(), QSizeF(m_picture.size())));
}

void PictureAreaSelector::finish(const std::optional<QRectF>& drawn)
{
    if (!m_promise)
        return;
    std::optional<AreaSelection> result;
    if (drawn) {
        const QRectF rect = finishedRect(pictureRect(*drawn));
        // An empty rectangle is answered like a cancelled selection.
        if (!rect.isEmpty())
            result = AreaSelection {CaptureSources::systemDialogID, rect};
    }
    if (m_window) {
        m_window->removeEventFilter(this);
        m_window->hide();
    }
    // The promise leaves the member before it answers, so code that runs on the answer and calls
    // finish() again, or deletes this selector, finds nothing left to answer.
    auto promise = std::move(*m_promise);
    m_promise.reset();
    promise.addResult(result);
    promise.finish();
}

bool PictureAreaSelector::eventFilter(QObject* watched, QEvent* event)
{
    // Closing the window cancels.
    if (watched == m_window && event->type() == QEvent::Close)
        finish(std::nullopt);
    // The close itself goes on; the window is only hidden by it and lives until the destructor.
    return QObject::eventFilter(watched, event);
}

} // namespace orlentis
