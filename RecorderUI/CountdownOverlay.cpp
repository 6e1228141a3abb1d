#include "RecorderUI/CountdownOverlay.h"

#include "OrlentisCore/MainTask.h"
#include "CountdownBubble.h"
#include "OrlentisPlatform/DesktopSession.h"
#include "OrlentisPlatform/EscapeKeyMonitor.h"
#include "OrlentisPlatform/OutputOverlay.h"
#include "RecorderUI/OverlayPanel.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

namespace orlentis {

CountdownOverlay::CountdownOverlay(int seconds, QScreen* screen, bool onScreen, QObject* parent)
    : QObject(parent)
    , m_seconds(seconds)
    , m_screen(screen)
    , m_onScreen(onScreen)
    , m_state(seconds)
{
}

CountdownOverlay::~CountdownOverlay()
{
    dismiss();
}

std::unique_ptr<CountdownOverlay> CountdownOverlay::ticking(int seconds)
{
    return std::make_unique<CountdownOverlay>(seconds, nullptr, false);
}

QScreen* CountdownOverlay::chooseScreen(QScreen* preferred)
{
    if (preferred)
        return preferred;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return nullptr;
    if (QScreen* primary = QGuiApplication::primaryScreen())
        return primary;
    const QList<QScreen*> screens = QGuiApplication::screens();
    return screens.isEmpty() ? nullptr : screens.first();
}

namespace {

// Each second is 20 ticks of 50 ms; a cancel is noticed after the current tick.
MainTask countDown(CountdownOverlay* overlay, CountdownOverlay::ShowNumber showNumber,
    std::shared_ptr<QPromise<bool>> promise)
{
    QPointer<CountdownOverlay> self(overlay);
    bool completed = true;
    for (int n = overlay->seconds(); n >= 1 && completed; --n) {
        overlay->state().setValue(n);
        if (showNumber)
            showNumber(n);
        for (int tick = 0; tick < 20; ++tick) {
            co_await sleepFor(overlay, 50);
            if (!self)
                co_return; // the overlay is gone: its promise answered already
            if (overlay->isCancelled()) {
                completed = false;
                break;
            }
        }
    }
    // Gone from the screen before anyone hears the answer.
    overlay->dismiss();
    promise->addResult(completed && !overlay->isCancelled());
    promise->finish();
}

} // namespace

QFuture<bool> CountdownOverlay::run(ShowNumber showNumber)
{
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> future = promise->future();
    present();
    // Whatever ends the count, the panel and the monitors go with it.
    future.then(this, [this](bool) { dismiss(); });
    // An overlay destroyed while counting answers false.
    connect(this, &QObject::destroyed, [promise] {
        if (!promise->future().isFinished()) {
            promise->addResult(false);
            promise->finish();
        }
    });
    countDown(this, std::move(showNumber), promise);
    return future;
}

void CountdownOverlay::present()
{
    if (!m_onScreen || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    QScreen* screen = chooseScreen(m_screen);
    const bool wayland = DesktopSession::isWaylandClient();
    if (screen) {
        const QRect frame = screen->geometry();
        const int side = CountdownBubble::side;
        const QPoint centre = m_centre.value_or(frame.center());
        QRect square(centre.x() - side / 2, centre.y() - side / 2, side, side);
        // An area near the screen's edge keeps the whole bubble on the screen.
        square.moveLeft(std::clamp(square.left(), frame.left(), std::max(frame.left(), frame.right() + 1 - side)));
        square.moveTop(std::clamp(square.top(), frame.top(), std::max(frame.top(), frame.bottom() + 1 - side)));
        // A Wayland window opens where the desktop likes: where the desktop
        // lets us, the bubble is put on the screen's own overlay instead,
        // taking the keyboard for Escape (no application hears keys pressed
        // in another).
        if (wayland)
            m_outputOverlay = OutputOverlay::create(screen, square, true);
        if (m_outputOverlay) {
            m_bubble = std::make_unique<CountdownBubble>(m_state);
            auto draw = [this] { m_outputOverlay->show(m_bubble->picture(m_outputOverlay->scale())); };
            connect(m_bubble.get(), &CountdownBubble::changed, m_outputOverlay.get(), draw);
            connect(m_outputOverlay.get(), &OutputOverlay::escapePressed, this, &CountdownOverlay::cancel);
            draw();
        } else {
            // Elsewhere on Wayland a window of its own, taking the keyboard
            // for Escape, and centred by the desktop.
            auto* panel = new OverlayPanel(!wayland);
            auto* layout = new QVBoxLayout(panel);
            layout->setContentsMargins(0, 0, 0, 0);
            auto* bubble = new CountdownBubble(m_state, panel);
            layout->addWidget(bubble);
            panel->place(screen, square);
            if (wayland)
                panel->setFixedSize(side, side);
            if (!DesktopSession::hasCompositor()) {
                // Without a compositor the bubble cannot be see-through: it shows
                // what lies beneath it, darkened, and its corners are cut off.
                bubble->setBackdrop(screen->grabWindow(0, square.x() - frame.x(), square.y() - frame.y(), side, side).toImage());
                QPainterPath square;
                square.addRoundedRect(QRectF(0, 0, side, side), 36, 36);
                panel->setMask(QRegion(square.toFillPolygon().toPolygon()));
            }
            panel->show();
            panel->raise();
            if (wayland)
                panel->activateWindow();
            m_panel = panel;
        }
    }
    // Escape in this application: swallowed here, so no window of ours acts on it.
    qApp->installEventFilter(this);
    m_localMonitor = true;
    // Escape in any other application: heard, and left to that application.
    QPointer<CountdownOverlay> self(this);
    m_globalMonitor = std::make_unique<EscapeKeyMonitor>([self] {
        if (self)
            self->cancel();
    });
}

void CountdownOverlay::dismiss()
{
    // Off the output before the call returns.
    m_outputOverlay.reset();
    m_bubble.reset();
    if (m_panel) {
        m_panel->hide();
        m_panel->deleteLater();
        m_panel = nullptr;
        // The desktop has taken the bubble off the screen before whatever
        // follows the count (the recording's first picture) happens.
        DesktopSession::waitForDesktop();
    }
    if (m_localMonitor) {
        qApp->removeEventFilter(this);
        m_localMonitor = false;
    }
    if (m_globalMonitor) {
        // Its handler may be what ended the count: let it return first.
        m_globalMonitor.release()->deleteLater();
    }
}

bool CountdownOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        cancel();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace orlentis
