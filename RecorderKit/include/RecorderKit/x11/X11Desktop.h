// What the capture engine sees of the X desktop: RandR monitors as displays
// and EWMH client windows as windows, in the X server's own pixel
// coordinates (X11 has no per-display backing scale, so one point is one
// pixel), read over the platform layer's X11 connection.
#pragma once

#include "OrlentisPlatform/X11Connection.h"

#include <QRect>
#include <QRectF>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace orlentis {

// Set in the id of a monitor that has no output, whose id is its name's atom.
inline constexpr uint32_t monitorNameBit = 0x80000000u;

struct XMonitor {
    // The first RandR output of the monitor, else its name's atom with
    // monitorNameBit: the same for as long as the monitor exists, whatever
    // other monitors come and go.
    uint32_t id = 0;
    QString name; // the RandR monitor's name, usually its connector ("eDP-1")
    // The name users see in their display settings: the monitor's own (EDID)
    // name, else the connector; a connector is added when two share a name.
    QString displayName;
    QRect frame; // pixels of the root window, origin top-left
    bool primary = false;
};

struct XWindow {
    uint32_t id = 0;
    QString title;
    QString appName; // WM_CLASS class
    std::optional<QString> bundleID; // WM_CLASS instance
    QRectF frame; // the client area on the root window
    bool normalLayer = true; // a normal or dialog window, not a dock, menu or desktop
    bool onScreen = true; // mapped and not minimised
    std::optional<int64_t> pid; // _NET_WM_PID
};

// RandR 1.5 monitors in the server's order; without RandR, the whole screen.
std::vector<XMonitor> xMonitors(const X11Connection& connection);
// Two monitors of one model: the connector, added to each display name
// ("DELL U2720Q (DP-1)"), tells them apart.
void distinguishSharedNames(std::vector<XMonitor>& monitors);
// The primary monitor's height (the first monitor's without a primary).
double primaryScreenHeight(const std::vector<XMonitor>& monitors);
// The window manager's client windows, front-most first.
std::vector<XWindow> xWindows(const X11Connection& connection);

} // namespace orlentis
