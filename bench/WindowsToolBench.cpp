// windows --latency [--presses N]: how soon a window moves after its shortcut
// is pressed. Under the current display with an EWMH window manager, a test
// window is made active and XTest types the left-half and right-half
// shortcuts in turn; a second X connection on its own thread watches the
// window and takes the time from each press until its frame changes.
#include "Bench.h"

#include "OrlentisPlatform/KeyCodes.h"
#include "WindowsTool/WindowManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orlentis::bench {

namespace {

using Clock = std::chrono::steady_clock;

// Each call waits for the server's reply. The 0 lets the server create a name it does not know
// yet, so XCB_ATOM_NONE comes back only when the request itself fails.
xcb_atom_t internAtom(xcb_connection_t* c, const char* name)
{
    auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = r ? r->atom : XCB_ATOM_NONE;
    std::free(r);
    return atom;
}

// The window's position and size on the root window, or all zero.
std::array<int, 4> geometryOf(xcb_connection_t* c, xcb_window_t root, xcb_window_t window)
{
    // The geometry reply gives a position relative to the parent, which under a reparenting window
    // manager is its frame. So only the size is taken from it, and the window's corner (0, 0) is
    // translated to root coordinates for the position.
    auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    auto* o = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr);
    std::array<int, 4> result {};
    // Both replies are needed: with one missing, the result stays four zeros rather than half a
    // frame.
    if (g && o)
        result = {o->dst_x, o->dst_y, g->width, g->height};
    std::free(g);
    std::free(o);
    return result;
}

// Reads one 32-bit item of the root's property. The length of the value is in bytes, so 4 is one
// whole window id; an absent property, or one of another type, has length 0 and gives
// XCB_WINDOW_NONE.
xcb_window_t activeWindow(xcb_connection_t* c, xcb_window_t root, xcb_atom_t active)
{
    auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, root, active, XCB_ATOM_WINDOW, 0, 1), nullptr);
    xcb_window_t window = XCB_WINDOW_NONE;
    if (r && xcb_get_property_value_length(r) >= 4)
        window = *static_cast<xcb_window_t*>(xcb_get_property_value(r));
    // The value lies inside the reply, so it is copied out before this frees it.
    std::free(r);
    return window;
}

// Looks the keys up in the display's current keymap, queues all presses and releases, and sends
// them together. It returns without waiting for anyone to react to them.
void typeCombo(xcb_connection_t* c, xcb_window_t root, const KeyCombo& combo)
{
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c);
    // The list of keycodes is allocated for the caller, hence the free. The first one is used, and
    // 0 stands for a keysym that no key carries.
    const auto keycodeOf = [&](uint32_t keysym) {
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
        const xcb_keycode_t code = codes ? codes[0] : 0;
        std::free(codes);
        return code;
    };
    std::vector<xcb_keycode_t> held;
    if (combo.modifiers & KeyCombo::control)
        held.push_back(keycodeOf(0xffe3));
    if (combo.modifiers & KeyCombo::option)
        held.push_back(keycodeOf(0xffe9));
    if (combo.modifiers & KeyCombo::shift)
        held.push_back(keycodeOf(0xffe1));
    if (combo.modifiers & KeyCombo::command)
        held.push_back(keycodeOf(0xffeb));
    // Two translations: the combo's own key code to a keysym, then the keysym to this display's
    // keycode.
    const xcb_keycode_t key = keycodeOf(keycodes::keysym(combo.keyCode).value_or(0));
    // The modifiers go down before the key, because a shortcut is matched against the modifiers
    // held at the moment of its key press.
    for (xcb_keycode_t code : held)
        xcb_test_fake_input(c, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, root, 0, 0, 0);
    xcb_test_fake_input(c, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, root, 0, 0, 0);
    xcb_test_fake_input(c, XCB_KEY_RELEASE, key, XCB_CURRENT_TIME, root, 0, 0, 0);
    // Released in reverse: control, option, key down, then key, option, control up. A modifier
    // left down would be part of the next shortcut typed.
    for (auto it = held.rbegin(); it != held.rend(); ++it)
        xcb_test_fake_input(c, XCB_KEY_RELEASE, *it, XCB_CURRENT_TIME, root, 0, 0, 0);
    // xcb buffers requests; without the flush they could sit in this process while the caller's
    // clock runs.
    xcb_flush(c);
    xcb_key_symbols_free(symbols);
}

// Handles events for at least this many milliseconds. processEvents returns at once when nothing
// is pending, so the half-millisecond sleep keeps the wait from using a whole core.
void runEventsFor(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(500);
    }
}

} // namespace

// Returns 0 when every press moved the window, and 1 when one was missed or the display, window
// manager or shortcuts cannot be used.
int windowsLatency(const QStringList& args)
{
    // A count of zero or less becomes one press.
    const int presses = std::max(1, intOption(args, "presses", 20));
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_connection_t* watcher = xcb_connect(nullptr, nullptr);
    // xcb_connect reports failure through the connection's error state, not a null pointer, and a
    // failed connection still has to be disconnected.
    if (xcb_connection_has_error(c) || xcb_connection_has_error(watcher)) {
        std::fprintf(stderr, "windows --latency needs an X display\n");
        xcb_disconnect(c);
        xcb_disconnect(watcher);
        return 1;
    }
    // The screen data belongs to the connection, so it may be read only while c is connected.
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t root = screen->root;
    const xcb_atom_t activeAtom = internAtom(c, "_NET_ACTIVE_WINDOW");

    // A plain window of this process, made the active one.
    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t background[] = {screen->white_pixel};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, root, 200, 150, 500, 400, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
        screen->root_visual, XCB_CW_BACK_PIXEL, background);
    const uint32_t pid = uint32_t(getpid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, internAtom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1,
        &pid);
    xcb_map_window(c, window);
    xcb_flush(c);
    QElapsedTimer waited;
    waited.start();
    // Asked again every 50 ms for up to 5 s, since a request that comes before the window manager
    // has taken on the new window may go unheeded.
    while (activeWindow(c, root, activeAtom) != window && waited.elapsed() < 5000) {
        xcb_client_message_event_t message {};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = activeAtom;
        message.data.data32[0] = 2; // from a pager
        // EWMH has such requests sent to the root window with these two masks, which is how they
        // reach the window manager.
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
            reinterpret_cast<const char*>(&message));
        xcb_flush(c);
        QThread::msleep(50);
    }
    // The loop also ends on its time limit, so the outcome is checked once more.
    if (activeWindow(c, root, activeAtom) != window) {
        std::fprintf(stderr, "windows --latency needs an EWMH window manager that activates windows\n");
        xcb_disconnect(c);
        xcb_disconnect(watcher);
        return 1;
    }

    WindowManager manager;
    manager.start();
    const WindowAction actions[] = {WindowAction::leftHalf, WindowAction::rightHalf};
    for (WindowAction action : actions) {
        // This check also allows the presses below to dereference the combo without testing it
        // again.
        if (!manager.settings().combo(action) || manager.unavailable().contains(action)) {
            std::fprintf(stderr, "the %s shortcut is taken on this display\n",
                qPrintable(WindowActions::rawValue(action)));
            xcb_disconnect(c);
            xcb_disconnect(watcher);
            return 1;
        }
    }

    std::vector<double> latencies;
    int missed = 0;
    for (int i = 0; i < presses; ++i) {
        // Read anew for each press, as the window stays where the last one put it, and before the
        // thread starts, so that one thread at a time uses the watcher connection.
        const std::array<int, 4> before = geometryOf(watcher, root, window);
        std::atomic<bool> moved {false};
        std::atomic<bool> stop {false};
        Clock::time_point pressedAt;
        Clock::time_point movedAt;
        // Polls with a 200 microsecond pause between readings. The first difference in any of the
        // four numbers ends it, so a move made in steps is timed to its first step.
        std::thread watch([&] {
            while (!stop.load()) {
                if (geometryOf(watcher, root, window) != before) {
                    movedAt = Clock::now();
                    moved.store(true);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        // Taken before the typing, so the figure includes looking up the keycodes and sending the
        // events.
        pressedAt = Clock::now();
        // Even presses use the left half and odd ones the right, so each asks for a place the
        // window is not in; the same half twice would change nothing and count as missed.
        typeCombo(c, root, *manager.settings().combo(actions[i % 2]));
        QElapsedTimer timer;
        timer.start();
        // This process's events are handled while waiting, for 3 s at most.
        while (!moved.load() && timer.elapsed() < 3000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        stop.store(true);
        // After the join, movedAt can be read without a lock, and the thread no longer refers to
        // this round's locals.
        watch.join();
        if (moved.load())
            latencies.push_back(std::chrono::duration<double, std::milli>(movedAt - pressedAt).count());
        else
            ++missed;
        // Let the window manager and this process settle before the next press.
        runEventsFor(300);
    }
    xcb_destroy_window(c, window);
    xcb_flush(c);
    xcb_disconnect(watcher);
    xcb_disconnect(c);

    std::sort(latencies.begin(), latencies.end());
    // The upper middle for an even count: of 20 sorted latencies, index 10, the eleventh. With
    // none it is 0, and the missed count tells that apart from a fast result.
    const double median = latencies.empty() ? 0.0 : latencies[latencies.size() / 2];
    printLine(QJsonObject {{"bench", "windows-latency"},
        {"presses", presses},
        {"missed", missed},
        {"medianMilliseconds", median},
        {"maxMilliseconds", latencies.empty() ? 0.0 : latencies.back()}});
    return missed == 0 ? 0 : 1;
}

} // namespace orlentis::bench
