#include "ScreenAreaSelector.h"

#include "RecorderUI/CaptureServices.h"
#include "OrlentisCore/MainTask.h"
#include "AreaSelectionView.h"
#include "OrlentisPlatform/DesktopSession.h"
#include "OrlentisUI/AccessibleNames.h"
#include "RecorderUI/OverlayPanel.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>

namespace orlentis {

ScreenAreaSelector::ScreenAreaSelector(DisplayIDOf displayIDOf)
    : m_displayIDOf(std::move(displayIDOf))
{
    if (!m_displayIDOf)
        m_displayIDOf = [](QScreen* screen) { return CaptureServices::system()->displayID(screen->name()); };
}

ScreenAreaSelector::~ScreenAreaSelector()
{
    // Whoever still waits learns that nothing was selected.
    finish(nullptr, std::nullopt);
}

QFuture<std::optional<AreaSelection>> ScreenAreaSelector::run()
{
    if (m_promise) {
        // One run per selector: a second caller gets nothing.
        return readyFuture(std::optional<AreaSelection>());
    }
    m_promise.emplace();
    m_promise->start();
    QFuture<std::optional<AreaSelection>> future = m_promise->future();

    const bool gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
    m_screens = gui ? QGuiApplication::screens() : QList<QScreen*>();
    if (m_screens.isEmpty()) {
        finish(nullptr, std::nullopt); // nothing to drag on: cancelled
        return future;
    }
    const bool translucent = DesktopSession::hasCompositor();
    QPointer<ScreenAreaSelector> self(this);
    for (QScreen* screen : std::as_const(m_screens)) {
        auto* panel = new OverlayPanel(false);
        panel->setWindowTitle(AreaSelectionView::title());
        // A plain top-level widget reads as a filler to a screen reader.
        setAccessibleRole(panel, QAccessible::Window);
        auto* view = new AreaSelectionView(panel);
        // Selected in the pixels the answer gives.
        view->setPixelRatio(screen->devicePixelRatio());
        auto* layout = new QVBoxLayout(panel);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        if (!translucent) {
            // Without a compositor the panel cannot be see-through: it shows
            // what the screen showed, dimmed, so it looks the same.
            view->setBackdrop(screen->grabWindow(0).toImage());
        }
        view->onFinish = [self, screen](const QRectF& rect) {
            if (self)
                self->finish(screen, rect);
        };
        view->onCancel = [self] {
            if (self)
                self->finish(nullptr, std::nullopt);
        };
        QPointer<OverlayPanel> guarded(panel);
        view->onPress = [self, guarded] {
            if (self && guarded)
                self->makeKey(guarded);
        };
        panel->place(screen, screen->geometry());
        panel->show();
        panel->raise();
        m_panels.append(panel);
    }
    // A screen that goes away takes the selection with it.
    connect(qApp, &QGuiApplication::screenRemoved, this, [this](QScreen* screen) {
        if (m_screens.contains(screen))
            finish(nullptr, std::nullopt);
    });

    OverlayPanel* key = m_panels.first();
    const QPoint pointer = QCursor::pos();
    for (const QPointer<OverlayPanel>& panel : std::as_const(m_panels)) {
        if (panel && panel->geometry().contains(pointer)) {
            key = panel;
            break;
        }
    }
    makeKey(key);
    return future;
}

void ScreenAreaSelector::makeKey(OverlayPanel* panel)
{
    if (!panel)
        return;
    panel->activateWindow();
    if (auto* view = panel->findChild<AreaSelectionView*>()) {
        view->setFocus(Qt::OtherFocusReason);
        // The window manager does not give override-redirect windows the
        // focus, so the panel takes the keyboard itself (Escape must work).
        view->grabKeyboard();
    }
}

AreaSelectionView* ScreenAreaSelector::viewOn(QScreen* screen) const
{
    const int index = m_screens.indexOf(screen);
    if (index < 0 || index >= m_panels.size() || !m_panels[index])
        return nullptr;
    return m_panels[index]->findChild<AreaSelectionView*>();
}

void ScreenAreaSelector::finish(QScreen* screen, const std::optional<QRectF>& rect)
{
    const QList<QPointer<OverlayPanel>> panels = std::exchange(m_panels, {});
    for (const QPointer<OverlayPanel>& panel : panels) {
        if (!panel)
            continue;
        if (auto* view = panel->findChild<AreaSelectionView*>())
            view->releaseKeyboard();
        panel->hide();
        panel->deleteLater();
    }
    m_screens.clear();
    if (!m_promise || m_promise->future().isFinished())
        return;
    std::optional<AreaSelection> result;
    if (screen && rect) {
        if (const std::optional<uint32_t> id = m_displayIDOf(screen))
            result = AreaSelection {*id, finishedRect(*rect, screen->devicePixelRatio())};
    }
    m_promise->addResult(result);
    m_promise->finish();
}

} // namespace orlentis
