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
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_input_id);
    if (!ext || !ext->present)
        return;
    X11Reply<xcb_input_xi_query_version_reply_t> version(
        xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr));
    if (!version || version->major_version < 2)
        return;
    m_opcode = ext->major_opcode;

    // Every key code that gives Escape in the current layout.
    if (xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c)) {
        if (xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, escapeKeysym)) {
            for (xcb_keycode_t* code = codes; *code != XCB_NO_SYMBOL; ++code)
                m_escapeCodes.push_back(*code);
            std::free(codes);
        }
        xcb_key_symbols_free(symbols);
    }
    if (m_escapeCodes.empty())
        return;

    struct {
        xcb_input_event_mask_t head;
        uint32_t mask;
    } mask {};
    mask.head.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
    mask.head.mask_len = 1;
    mask.mask = XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS;
    xcb_input_xi_select_events(c, m_connection->root(), 1, &mask.head);
    xcb_flush(c);
    m_notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &EscapeKeyMonitor::drain);
}

EscapeKeyMonitor::~EscapeKeyMonitor()
{
    m_notifier.reset();
}

void EscapeKeyMonitor::drain()
{
    xcb_connection_t* c = m_connection->get();
    bool escape = false;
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
