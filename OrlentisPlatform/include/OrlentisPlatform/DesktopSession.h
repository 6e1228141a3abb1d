// Which kind of desktop session this process runs in. On Wayland no client
// may read the screen, grab global keys or move other applications' windows:
// the screen comes through the desktop portal and a PipeWire stream, the
// recorder's shortcut through the GlobalShortcuts portal where the desktop
// offers it, and the window manager stands aside.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace orlentis::DesktopSession {

// A Wayland session: XDG_SESSION_TYPE says "wayland", or WAYLAND_DISPLAY is
// set and Qt draws through its wayland platform.
bool isWayland();
// The rule, apart from reading the environment.
bool isWayland(const QString& sessionType, bool hasWaylandDisplay, const QString& qtPlatform);

// Whether the desktop's window manager minimises windows (keeps a window
// off the screen with only a taskbar entry or icon left). Tiling desktops
// (sway, i3, river, Hyprland, niri, dwl) have no minimised state: a window
// asked to minimise stays where it is. Read from XDG_CURRENT_DESKTOP, and
// where that is not set (sway and i3 started from a console set none),
// from the sockets those window managers announce to their clients.
bool minimisesWindows();
// The rule, apart from reading the environment: `currentDesktop` is the
// colon-separated list XDG_CURRENT_DESKTOP holds, `tilingSocket` whether
// one of those sockets (SWAYSOCK, I3SOCK, HYPRLAND_INSTANCE_SIGNATURE,
// NIRI_SOCKET) is set.
bool minimisesWindows(const QString& currentDesktop, bool tilingSocket = false);

// The version of a desktop portal interface ("org.freedesktop.portal.ScreenCast"),
// or absent when the session bus has no portal offering it. Blocks for one
// bus call (at most a few seconds when the portal does not answer).
std::optional<uint32_t> portalVersion(const QString& interface);

// Whether translucent windows show what lies beneath them: always so for a
// Wayland client (the desktop is its own compositor); on X11 whether a
// compositing manager runs on the screen Qt draws on; false without either.
bool hasCompositor();

// Whether this application's windows are Wayland surfaces: the desktop
// places them (a window of a fixed size floats in the middle of the screen)
// and gives the keyboard to the newest.
bool isWaylandClient();
// On Wayland, waits until the desktop has handled every request this
// application made so far (one round trip): a window hidden before is off
// the screen in every picture the desktop makes from then on. Elsewhere it
// returns at once (Qt's sync() does nothing on Wayland).
void waitForDesktop();

} // namespace orlentis::DesktopSession
