// Hiding the application's own windows and bringing them back (see WindowHider.h).
#include "RecorderUI/WindowHider.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <utility>

namespace orlentis {

bool WindowHider::hide(const QList<QWidget*>& windows)
{
    // Windows closed meanwhile are forgotten.
    m_hidden.removeIf([](const HiddenWindow& hidden) { return hidden.window.isNull(); });
    QList<QWidget*> hiding;
    for (QWidget* window : windows) {
        if (!window || !window->isVisible())
            continue;
        const auto known = std::find_if(m_hidden.begin(), m_hidden.end(),
            [window](const HiddenWindow& hidden) { return hidden.window == window; });
        if (known != m_hidden.end())
            known->geometry = window->geometry();
        else
            m_hidden.append(HiddenWindow {window, window->geometry()});
        hiding.append(window);
    }
    for (QWidget* window : std::as_const(hiding))
        window->hide();
    return !hiding.isEmpty();
}

void WindowHider::restore()
{
    const QList<HiddenWindow> windows = std::exchange(m_hidden, {});
    for (const HiddenWindow& hidden : windows) {
        QWidget* window = hidden.window;
        if (!window)
            continue;
        // A window the window manager placed, or the user moved, has no
        // position of its own for Qt: shown again, it is placed anew by the
        // window manager, somewhere else. It is pinned to where it was (the
        // same position set through the widget is a no-op), unless it fills
        // the screen anyway.
        if (!(window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
            if (QWindow* handle = window->windowHandle())
                handle->setGeometry(hidden.geometry);
            else
                window->setGeometry(hidden.geometry);
        }
        window->show();
        window->raise();
        window->activateWindow();
        // Shown again right after it was hidden, the window may never lose
        // the window system's focus, nor Qt's focus window (Qt lets a moment
        // pass before it believes a focus out): Qt then tells the widgets
        // nothing, and the window would stay inactive under the user's eyes.
        if (QWindow* handle = window->windowHandle();
            handle && QGuiApplication::focusWindow() == handle && QApplication::activeWindow() != window)
            QApplication::setActiveWindow(window);
    }
}

} // namespace orlentis
