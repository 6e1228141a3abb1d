// A connection of our own to the X server of $DISPLAY with its default
// screen, and the small questions every X11 user here asks of it (atoms,
// extensions, window properties, raw input events). Shared by the platform layer (hot keys,
// permission probes) and the capture engine (sources, grabs, pointer).
#pragma once

#include "OrlentisPlatform/X11Error.h"

#include <QByteArray>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>
#include <xcb/xcb.h>

namespace orlentis {

// Owns a reply (or an error) xcb allocated with malloc.
template <typename T>
struct X11ReplyFree {
    void operator()(T* p) const { std::free(p); }
};
template <typename T>
using X11Reply = std::unique_ptr<T, X11ReplyFree<T>>;

class X11Connection {
public:
    // Connects to $DISPLAY; check answers() before use.
    X11Connection();
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    // A connection that answers, or X11Error ("Could not connect to the X server…").
    static std::shared_ptr<X11Connection> open();

    // True while the server is connected and the connection has not failed.
    bool answers() const;
    xcb_connection_t* get() const { return m_connection; }
    xcb_screen_t* screen() const { return m_screen; }
    xcb_window_t root() const { return m_root; }

    // The atom of `name`; with onlyIfExists, XCB_ATOM_NONE when no client made it yet.
    xcb_atom_t atom(const char* name, bool onlyIfExists = false) const;
    // Whether the server offers the extension (e.g. "MIT-SHM", "DAMAGE").
    bool hasExtension(const char* name) const;
    // Asks for the raw XInput 2 events of `mask` (XCB_INPUT_XI_EVENT_MASK_RAW_…)
    // of every master device, whichever window has the focus: the major
    // opcode their generic events will carry, or none (and nothing asked)
    // when the server lacks XInput 2.
    std::optional<uint8_t> selectRawInput(uint32_t mask) const;
    // A property's raw bytes, empty when it is missing or of another type.
    QByteArray property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, uint32_t longs = 4096) const;
    // A property of 32-bit values (window ids, atoms, cardinals).
    std::vector<uint32_t> property32(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) const;

private:
    xcb_connection_t* m_connection = nullptr;
    xcb_screen_t* m_screen = nullptr;
    xcb_window_t m_root = XCB_WINDOW_NONE;
};

} // namespace orlentis
