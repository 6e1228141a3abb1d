/*
 * Asks the X server for the pointer's position, the cursor's picture and one window's frame, and
 * passes on raw presses and releases of the left and right buttons. The queries and the socket
 * notifier share one connection, so both lead to drainEvents(), which forgets a destroyed window
 * and collects button changes in m_pending. dispatch() then gives those to the handler from the Qt
 * event loop. The queries work without startButtons().
 */
#include "RecorderKit/x11/X11PointerSource.h"

#include <QSocketNotifier>
#include <cstdlib>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>
#include <xcb/xinput.h>

namespace orlentis {

X11PointerSource::X11PointerSource(std::optional<uint32_t> window)
    : m_connection(X11Connection::open())
    , m_window(window)
{
    m_primaryHeight = primaryScreenHeight(xMonitors(*m_connection));
    xcb_connection_t* c = m_connection->get();
    if (m_connection->hasExtension("XFIXES")) {
        // XFixes expects a client to negotiate a version before its other requests. Only the
        // arrival of a reply is tested, not the version in it.
        auto* reply = xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr);
        m_hasXFixes = reply != nullptr;
        std::free(reply);
    }
    if (m_window) {
        // Told when the window is destroyed: from then on its id may name
        // another window.
        const uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        // The checked request waits for the server's verdict, so a bad window id shows up here.
        // The window is then dropped and windowFrame() returns nothing, while the other queries go
        // on working.
        if (auto* error = xcb_request_check(c, xcb_change_window_attributes_checked(c, *m_window, XCB_CW_EVENT_MASK, &events))) {
            std::free(error);
            m_window.reset();
        }
    }
}

X11PointerSource::~X11PointerSource()
{
    stopButtons();
}

std::optional<QPointF> X11PointerSource::location()
{
    xcb_connection_t* c = m_connection->get();
    auto* reply = xcb_query_pointer_reply(c, xcb_query_pointer(c, m_connection->root()), nullptr);
    if (!reply)
        return std::nullopt;
    // X counts y downwards, the result upwards: with a primary height of 1080, root_y 100 gives
    // 980 and root_y 1200 gives -120.
    const QPointF point(reply->root_x, m_primaryHeight - reply->root_y);
    std::free(reply);
    drainEvents();
    return point;
}

std::optional<CursorImage> X11PointerSource::cursor()
{
    if (!m_hasXFixes)
        return std::nullopt;
    xcb_connection_t* c = m_connection->get();
    auto* reply = xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr);
    if (!reply)
        return std::nullopt;
    CursorImage image;
    image.serial = reply->cursor_serial;
    image.width = reply->width;
    image.height = reply->height;
    image.bytesPerRow = reply->width * 4;
    const uint32_t* pixels = xcb_xfixes_get_cursor_image_cursor_image(reply);
    // The pixels lie inside the reply, so they are copied before it is freed. Rows have no
    // padding: a 32 × 32 cursor takes 128 bytes a row, 4096 in all.
    image.pixels = QByteArray(reinterpret_cast<const char*>(pixels), image.bytesPerRow * image.height);
    image.hotX = reply->xhot;
    image.hotY = reply->yhot;
    image.pointWidth = reply->width;
    image.pointHeight = reply->height;
    std::free(reply);
    drainEvents();
    return image;
}

std::optional<QRectF> X11PointerSource::windowFrame()
{
    if (!m_window)
        return std::nullopt;
    xcb_connection_t* c = m_connection->get();
    // Both requests go out before either answer is awaited, which costs one round trip instead of
    // two.
    const auto geometryCookie = xcb_get_geometry(c, *m_window);
    const auto originCookie = xcb_translate_coordinates(c, *m_window, m_connection->root(), 0, 0);
    X11Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, geometryCookie, nullptr));
    X11Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(c, originCookie, nullptr));
    // A window destroyed before these answers had its notice sent ahead of
    // them: the answers may be of a new window with its id.
    drainEvents();
    if (!geometry || !origin)
        m_window.reset();
    // Empty either through a missing answer or through a destroy notice just drained; later calls
    // then return at the top.
    if (!m_window)
        return std::nullopt;
    // The window's picture takes in its border.
    const double border = geometry->border_width;
    const double width = geometry->width + 2 * border;
    const double height = geometry->height + 2 * border;
    // The translated origin lies inside the border. An 800 × 600 window with border 2 and origin
    // (100, 50) becomes 804 × 604 at (98, 48); with a primary height of 1080 its y is 1080 - 652 =
    // 428.
    const double left = origin->dst_x - border;
    const double top = origin->dst_y - border;
    return QRectF(left, m_primaryHeight - (top + height), width, height);
}

void X11PointerSource::startButtons(ButtonHandler handler)
{
    // Set before events are selected, as drainEvents() discards button events while there is no
    // handler.
    m_handler = std::move(handler);
    xcb_connection_t* c = m_connection->get();
    readButtonMapping();
    const std::optional<uint8_t> opcode
        = m_connection->selectRawInput(XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE);
    if (!opcode)
        return; // no XInput 2: buttons cannot be monitored, as a monitor that is not installed
    m_xinputOpcode = *opcode;
    m_notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { drainEvents(); });
}

std::optional<int> X11PointerSource::logicalButton(int physical, const std::vector<uint8_t>& map)
{
    // A left-handed map {3, 2, 1} turns physical 1 into logical 3, reported as 1. Numbers outside
    // the map stay as they are, so an empty map changes nothing.
    const int logical = physical >= 1 && size_t(physical) <= map.size() ? map[size_t(physical - 1)] : physical;
    // X numbers the left button 1 and the right one 3.
    if (logical == 1)
        return 0;
    if (logical == 3)
        return 1;
    return std::nullopt;
}

void X11PointerSource::readButtonMapping()
{
    xcb_connection_t* c = m_connection->get();
    X11Reply<xcb_get_pointer_mapping_reply_t> reply(xcb_get_pointer_mapping_reply(c, xcb_get_pointer_mapping(c), nullptr));
    // Without an answer the previous map stays in force.
    if (!reply)
        return;
    const uint8_t* map = xcb_get_pointer_mapping_map(reply.get());
    m_buttonMap.assign(map, map + xcb_get_pointer_mapping_map_length(reply.get()));
}

void X11PointerSource::stopButtons()
{
    // Deleting the notifier also discards a dispatch still queued on it, so the flag must be
    // cleared too: left set, it would keep drainEvents() from posting after a restart.
    m_notifier.reset();
    m_pending.clear();
    m_dispatchPosted = false;
    m_handler = nullptr;
}

void X11PointerSource::drainEvents()
{
    // Replies read the socket too, so queued events are collected after every
    // request; they are handed out on a later turn of the event loop, never
    // in the middle of a caller's sampling.
    xcb_connection_t* c = m_connection->get();
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
        // The top bit only marks events sent by another client, so it is masked off.
        if ((event->response_type & 0x7f) == XCB_DESTROY_NOTIFY) {
            if (m_window && reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window == *m_window)
                m_window.reset();
        } else if ((event->response_type & 0x7f) == XCB_GE_GENERIC && m_handler) {
            auto* ge = reinterpret_cast<xcb_ge_generic_event_t*>(event);
            // Extensions share the generic event type, and their event numbers may overlap: both
            // opcode and number must match.
            if (ge->extension == m_xinputOpcode
                && (ge->event_type == XCB_INPUT_RAW_BUTTON_PRESS || ge->event_type == XCB_INPUT_RAW_BUTTON_RELEASE)) {
                auto* raw = reinterpret_cast<xcb_input_raw_button_press_event_t*>(event);
                const bool down = ge->event_type == XCB_INPUT_RAW_BUTTON_PRESS;
                if (const auto button = logicalButton(int(raw->detail), m_buttonMap))
                    m_pending.emplace_back(*button, down);
            }
        } else if ((event->response_type & 0x7f) == XCB_MAPPING_NOTIFY && m_handler) {
            // Every client hears of a new mapping; it applies to the presses
            // after it, which are still queued behind this event.
            if (reinterpret_cast<xcb_mapping_notify_event_t*>(event)->request == XCB_MAPPING_POINTER)
                readButtonMapping();
        }
        std::free(event);
    }
    // One posted dispatch is enough, since changes arriving before it runs join the same list.
    if (!m_pending.empty() && !m_dispatchPosted && m_notifier) {
        m_dispatchPosted = true;
        QMetaObject::invokeMethod(
            m_notifier.get(), [this] { dispatch(); }, Qt::QueuedConnection);
    }
}

void X11PointerSource::dispatch()
{
    m_dispatchPosted = false;
    // Taken out whole, with the flag already cleared: a handler that calls location() may queue
    // more changes, which go into a fresh list with a dispatch of their own.
    const auto pending = std::exchange(m_pending, {});
    for (const auto& [button, down] : pending) {
        if (m_handler)
            m_handler(button, down);
    }
}

} // namespace orlentis
