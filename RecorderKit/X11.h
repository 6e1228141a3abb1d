// The capture engine's window onto the X server: one connection per user
// (sources, grabs, pointer), RandR monitors as displays and EWMH client
// windows as windows, in the X server's own pixel coordinates (X11 has no
// per-display backing scale, so one point is one pixel).
#pragma once

#include "OrlentisCore/Error.h"

#include <QRect>
#include <QRectF>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

struct xcb_connection_t;
struct xcb_screen_t;

namespace orlentis {

// A failure of the X server or of one of its extensions, in its own words.
class X11Error : public Error {
public:
    explicit X11Error(QString message) : Error(std::move(message)) {}
};

class XConnection {
public:
    // Connects to $DISPLAY; throws X11Error when there is no X server.
    static std::shared_ptr<XConnection> open();
    ~XConnection();
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    xcb_connection_t* get() const { return m_connection; }
    xcb_screen_t* screen() const { return m_screen; }
    uint32_t root() const;
    uint32_t atom(const char* name) const;
    // Whether the server offers the extension (e.g. "MIT-SHM", "DAMAGE").
    bool hasExtension(const char* name) const;

private:
    XConnection(xcb_connection_t* connection, xcb_screen_t* screen) : m_connection(connection), m_screen(screen) {}
    xcb_connection_t* m_connection;
    xcb_screen_t* m_screen;
};

struct XMonitor {
    uint32_t id = 0; // the first RandR output of the monitor, else its position from 1
    QString name;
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
std::vector<XMonitor> xMonitors(const XConnection& connection);
// The primary monitor's height (the first monitor's without a primary).
double primaryScreenHeight(const std::vector<XMonitor>& monitors);
// The window manager's client windows, front-most first.
std::vector<XWindow> xWindows(const XConnection& connection);

} // namespace orlentis
