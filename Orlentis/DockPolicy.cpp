/*
 * Keeps one presence for the whole process, worked out from the always-show preference and the
 * top-level windows. An event filter on the application notices window changes and queues an
 * update, which measures the windows afresh and acts only if the presence differs from the stored
 * one. The QApplication must exist before install() or scheduleUpdate() is called.
 */
#include "DockPolicy.h"

#include "OutputPreferences.h"

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QWidget>

namespace orlentis::DockPolicy {
namespace {

// Stands in for the platform's activation policy, which Linux does not have.
Presence g_presence = Presence::regular;

class WindowWatcher : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::Close:
        case QEvent::WindowStateChange:
        case QEvent::WindowActivate:
            // The filter sees the events of every object in the application, so child widgets are
            // ruled out here. The update is queued because a Close event, for one, arrives before
            // the window is hidden.
            if (watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow())
                scheduleUpdate();
            break;
        default:
            break;
        }
        return false;
    }
};

QWidget* firstQualifyingWindow()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (hasVisibleWindow({stateOf(*window)}))
            return window;
    }
    return nullptr;
}

} // namespace

bool hasVisibleWindow(const QList<WindowState>& windows)
{
    for (const WindowState& window : windows) {
        if ((window.visible || window.minimized) && !window.panel && window.canBecomeMain)
            return true;
    }
    return false;
}

Presence wanted(bool alwaysShow, bool hasVisibleWindow)
{
    return alwaysShow || hasVisibleWindow ? Presence::regular : Presence::accessory;
}

WindowState stateOf(const QWidget& window)
{
    const Qt::WindowType type = window.windowType();
    WindowState state;
    state.visible = window.isVisible();
    state.minimized = window.isMinimized();
    state.panel = type == Qt::Popup || type == Qt::Tool || type == Qt::ToolTip || type == Qt::SplashScreen
        || type == Qt::Drawer || type == Qt::Sheet;
    // Plain dialogs are no panels, yet they cannot be main, so a dialog alone does not make the
    // application regular.
    state.canBecomeMain = window.isWindow() && type != Qt::Dialog && type != Qt::Desktop;
    return state;
}

QList<WindowState> applicationWindows()
{
    QList<WindowState> states;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isWindow())
            states.append(stateOf(*window));
    }
    return states;
}

Presence current()
{
    return g_presence;
}

void install()
{
    static WindowWatcher* watcher = nullptr;
    if (!watcher) {
        watcher = new WindowWatcher(qApp);
        qApp->installEventFilter(watcher);
    }
    update();
}

void update()
{
    const Presence target = wanted(DockPreferences::alwaysShow(), hasVisibleWindow(applicationWindows()));
    // Also stops a loop: activating a window below raises WindowActivate, which queues another
    // update that ends here.
    if (target == g_presence)
        return;
    g_presence = target;
    if (target == Presence::regular) {
        // None qualifies when only the preference asks for a regular presence.
        if (QWidget* window = firstQualifyingWindow()) {
            window->raise();
            window->activateWindow();
        }
    }
}

void scheduleUpdate()
{
    QMetaObject::invokeMethod(
        qApp, [] { update(); }, Qt::QueuedConnection);
}

} // namespace orlentis::DockPolicy
