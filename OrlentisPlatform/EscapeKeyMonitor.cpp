/*
 * Calls a handler when Escape is pressed, by listening to raw key presses on an X connection. The
 * constructor collects the key codes for Escape, selects the raw input and watches the
 * connection's socket; drain() then reads the events and compares their key codes. If any step of
 * that setup fails, the object still exists but never calls the handler.
 */
#include "OrlentisPlatform/EscapeKeyMonitor.h"

#include "OrlentisPlatform/X11Connection.h"

#include <QSocketNotifier>
#include <xcb/xcb_keysyms.h>
#include <xcb/xinput.h>

namespace orlentis {
namespace {

constexpr xcb_keysym_t escapeKeysym = 0xff1b; // XK_Escape

} // namespace

EscapeKeyMonitor::EscapeKeyMonitor(std::function<void()> onEscape, QObject* parent)
    : QObject(parent)
    , m_onEscape(std::move(onEscape))
{
    try {
        m_connection = X11Connection::open();
    } catch (const std::exception&) {
        return; // no X server: there is no other application to hear
    }
    xcb_connection_t* c = m_connection->get();
    // Every key code that gives Escape in the current layout.
    if (xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c)) {
        if (xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, escapeKeysym)) {
            for (xcb_keycode_t* code = codes; *code != XCB_NO_SYMBOL; ++code)
                m_escapeCodes.push_back(*code);
            std::free(codes);
        }
        xcb_key_symbols_free(symbols);
    }
    // With no code to compare against, no event could match, so neither the selection nor the
    // notifier is set up.
    if (m_escapeCodes.empty())
        return;
    const std::optional<uint8_t> opcode = m_connection->selectRawInput(XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS);
    if (!opcode)
        return;
    m_opcode = *opcode;
    m_notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &EscapeKeyMonitor::drain);
}

EscapeKeyMonitor::~EscapeKeyMonitor()
{
    // The notifier must go while the connection still holds the socket open that it watches.
    m_notifier.reset();
}

void EscapeKeyMonitor::drain()
{
    xcb_connection_t* c = m_connection->get();
    bool escape = false;
    // Reads until the queue is empty, since xcb may take several events off the socket at once and
    // the notifier would not report those left queued. Several Escape presses in one pass give a
    // single call.
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
        if ((event->response_type & 0x7f) == XCB_GE_GENERIC) {
            auto* ge = reinterpret_cast<xcb_ge_generic_event_t*>(event);
            if (ge->extension == m_opcode && ge->event_type == XCB_INPUT_RAW_KEY_PRESS) {
                auto* raw = reinterpret_cast<xcb_input_raw_key_press_event_t*>(event);
                for (uint8_t code : m_escapeCodes)
                    escape = escape || raw->detail == code;
            }
        }
        std::free(event);
    }
    // Called after the loop: the handler may end this monitor.
    if (escape && m_onEscape)
        m_onEscape();
}

} // namespace orlentis
