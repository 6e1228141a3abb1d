// A connection of our own to the X server of $DISPLAY with its default root
// window; used inside OrlentisPlatform only.
#pragma once

#include <xcb/xcb.h>

namespace orlentis {

class X11Connection {
public:
    // Connects to $DISPLAY; check answers() before use.
    X11Connection();
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    // True while the server is connected and the connection has not failed.
    bool answers() const;
    xcb_connection_t* get() const { return m_connection; }
    xcb_window_t root() const { return m_root; }

private:
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = XCB_WINDOW_NONE;
};

} // namespace orlentis
