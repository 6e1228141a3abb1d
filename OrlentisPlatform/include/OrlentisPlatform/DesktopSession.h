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

// The version of a desktop portal interface ("org.freedesktop.portal.ScreenCast"),
// or absent when the session bus has no portal offering it. Blocks for one
// bus call (at most a few seconds when the portal does not answer).
std::optional<uint32_t> portalVersion(const QString& interface);

// Whether a compositing manager runs on the X screen Qt draws on, so that
// translucent windows show what lies beneath them; false outside Qt's xcb
// platform or without an X server.
bool hasCompositor();

} // namespace orlentis::DesktopSession
