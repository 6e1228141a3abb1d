// Whether the application presents itself as a regular windowed application
// or as a tray-only one. Linux desktops have no Dock and no activation policy:
// the decision is kept as the application's presence and, when it turns
// regular with a window on screen, that window is brought to the front.
#pragma once

#include <QList>

class QWidget;

namespace orlentis::DockPolicy {

enum class Presence { regular,
    accessory };

// What the policy needs to know of one top-level window.
struct WindowState {
    bool visible = false;
    bool minimized = false;
    bool panel = false; // popups, tool windows and the tray panel never count
    bool canBecomeMain = true;
};

// True at the first window that is visible or minimized, not a panel, and can be main.
bool hasVisibleWindow(const QList<WindowState>& windows);
Presence wanted(bool alwaysShow, bool hasVisibleWindow);

// The state of a real widget window, and of every top-level window of the application.
WindowState stateOf(const QWidget& window);
QList<WindowState> applicationWindows();

// The application's presence as last applied (regular before the first update).
Presence current();

// Watches top-level windows being shown, hidden, closed or minimized and
// applies the policy once. Installing a second time does nothing more.
void install();
// Applies the policy now from `dock.alwaysShow` and the open windows.
void update();
// Applies it on a later turn of the event loop, once a window change is complete.
void scheduleUpdate();

} // namespace orlentis::DockPolicy
