/*
 * Gives recorder tests a live desktop and sound server to record, and the means to compare a
 * recording with what was really shown and played. The windows, the pointer and the keyboard each
 * talk to the X server over a connection of their own, and often end with a round trip so that a
 * call returns only once the server has acted. Sounds go straight into PipeWire where its socket
 * can be found, otherwise through the PulseAudio interface. Beeps differ in pitch from their
 * neighbours, so the onsets found in a recorded file can be paired with those played. Painting,
 * playing and stalling run on threads that refer to their object, so the destructors stop and join
 * them. Functions that wait for a change poll until a time limit and report whether it came.
 */
#include "RecorderKit/testing/RecordingTestSupport.h"

#include "MediaKit/PipeWireLoop.h"
#include "MediaKit/testing/TestMovie.h"
#include "MediaKit/SoundReader.h"
#include "RecorderKit/PauseClock.h"
#include "RecorderKit/session/RecordingSession.h"
#include "RecorderKit/x11/X11Desktop.h"

#include "testsupport/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <limits>
#include <cstring>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <limits>
#include <numbers>
#include <pipewire/pipewire.h>
#include <pulse/simple.h>
#include <functional>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

namespace orlentis::testing {

// Shows a plain window that changes colour at each tick of a timer. The timer needs the event loop
// of the thread that made the window, so the colour changes only while that thread processes
// events.
ChangingWindow::ChangingWindow(const QRect& geometry, int intervalMs)
{
    m_connection = xcb_connect(nullptr, nullptr);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    m_window = xcb_generate_id(m_connection);
    // XCB takes the values in the order of the mask's bits: the background first, then
    // override-redirect, which keeps the window manager from framing or moving the window.
    const uint32_t values[] = {0x336699, 1};
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, int16_t(geometry.x()), int16_t(geometry.y()),
        uint16_t(geometry.width()), uint16_t(geometry.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
        XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(m_connection, m_window);
    xcb_flush(m_connection);
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // Kept to 24 bits, so a carry out of red is dropped: 0xf0f0f0 is followed by 0x011120.
        m_colour = (m_colour + 0x102030) & 0xffffff;
        xcb_change_window_attributes(m_connection, m_window, XCB_CW_BACK_PIXEL, &m_colour);
        // A new background colour does not repaint anything by itself. Clearing an area of width
        // and height 0 reaches to the window's edges and so paints it whole.
        xcb_clear_area(m_connection, 0, m_window, 0, 0, 0, 0);
        xcb_flush(m_connection);
    });
    m_timer->start(intervalMs);
}

// The window stays up with its last colour; only the changes end.
void ChangingWindow::stop()
{
    m_timer->stop();
}

ChangingWindow::~ChangingWindow()
{
    xcb_destroy_window(m_connection, m_window);
    xcb_flush(m_connection);
    xcb_disconnect(m_connection);
}

// Processor time the thread has used, not time passed: 2 s and 500000000 ns give 2.5. Returns 0
// when the thread has been joined or never started, or when its clock cannot be read.
double threadCpuSeconds(std::thread& thread)
{
    clockid_t clock {};
    timespec ts {};
    if (!thread.joinable() || pthread_getcpuclockid(thread.native_handle(), &clock) != 0 || clock_gettime(clock, &ts) != 0)
        return 0;
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Returns only after the painting thread has drawn the page once, so a recording started next
// finds it on the screen.
ScrollingPage::ScrollingPage(const QRect& area, double seconds, int rate, int step)
{
    m_thread = std::thread([this, area, seconds, rate, step] { paint(area, seconds, rate, step); });
    while (!m_ready)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Stops the scrolling or the resting that follows it. The join is needed because the thread works
// on this object's members.
ScrollingPage::~ScrollingPage()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

// A negative value stands for a page that still scrolls, which is reported as no time at all.
std::optional<double> ScrollingPage::restingSince() const
{
    const double since = m_restingSince;
    return since < 0 ? std::nullopt : std::optional<double>(since);
}

// The thread stays alive after the last step, so its processor time can still be read once the
// page rests.
double ScrollingPage::paintingSeconds()
{
    return threadCpuSeconds(m_thread);
}

// A copy taken under the lock, since the painting thread may be adding a step at the same moment.
std::vector<ScrollingPage::Step> ScrollingPage::steps() const
{
    std::lock_guard lock(m_stepsMutex);
    return m_steps;
}

// Runs on the thread from the constructor, with a connection of its own. It draws one picture,
// scrolls at `rate` for `seconds`, then keeps the window up until told to stop.
void ScrollingPage::paint(QRect area, double seconds, int rate, int step)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t values[] = {0xffffff, 1};
    const int w = area.width();
    const int h = area.height();
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, int16_t(area.x()), int16_t(area.y()), uint16_t(w),
        uint16_t(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, window, 0, nullptr);
    xcb_map_window(c, window);
    // The page's rows packed as the server takes them (the picture's may be padded).
    const media::Picture text = media::textPage(w, 3 * h);
    // The page is about three windows high, which leaves room to scroll before it starts again
    // from the top.
    std::vector<uint8_t> page(size_t(w) * 4 * size_t(text.height));
    for (int y = 0; y < text.height; ++y)
        std::memcpy(page.data() + size_t(y) * size_t(w) * 4, text.bytes() + size_t(y) * size_t(text.strides[0]), size_t(w) * 4);
    const auto draw = [&](int at) {
        // Taken before the first request is sent, while `drawn` is taken after the server has
        // answered. The change on the screen therefore lies between the two.
        const double told = PauseClock::hostNow();
        // Starts again from the top before the window would reach past the page's end: with a page
        // of 1800 rows, a window of 600 and steps of 10, step 150 shows the page from row 1500 %
        // 1200 = 300.
        const int top = (at * step) % (text.height - h);
        // In strips, each well within a request.
        const int rowsPerStrip = std::max(1, (128 << 10) / (w * 4));
        // At a width of 800 a row takes 3200 bytes, so a strip of 128 KiB holds 40 rows; the last
        // strip takes what is left.
        for (int y = 0; y < h; y += rowsPerStrip) {
            const int rows = std::min(rowsPerStrip, h - y);
            xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc, uint16_t(w), uint16_t(rows), 0, int16_t(y), 0, 24,
                uint32_t(rows * w * 4), page.data() + size_t(top + y) * size_t(w) * 4);
        }
        // The reply is of no interest. The server answers requests in order, so its arrival means
        // that the strips sent before it have been handled.
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        const double drawn = PauseClock::hostNow();
        std::lock_guard lock(m_stepsMutex);
        m_steps.push_back({at, told, drawn});
        return drawn;
    };
    // Before `m_ready` is set, as the constructor waits for it and promises a page that is already
    // drawn.
    draw(0);
    m_ready = true;
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::microseconds(int64_t(seconds * 1e6));
    const auto interval = std::chrono::microseconds(1000000 / std::max(1, rate));
    double changed = PauseClock::hostNow();
    // Each step's time follows from the start and not from the moment of waking, so late wake-ups
    // do not slow the scrolling down.
    for (auto next = start + interval; next < end && !m_stop; next += interval) {
        std::this_thread::sleep_until(next);
        // A step reached a whole interval late is left out. The number passed to `draw` comes from
        // the schedule, so the page jumps to where it should be instead of lagging: after step 4,
        // with 5 missed, step 6 is drawn as 6.
        if (std::chrono::steady_clock::now() < next + interval)
            changed = draw(int((next - start) / interval));
    }
    // The time of the last drawing and not of the loop's end, since steps at the end may have been
    // left out.
    m_restingSince = changed;
    // The connection is kept open because closing it would take the window, and the page at rest,
    // off the screen.
    while (!m_stop)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    xcb_disconnect(c);
}

// Makes an ordinary window without override-redirect, so the window manager lists it, frames it
// and can minimise it. The properties are set before it is mapped, as that is when window managers
// read them.
TitledWindow::TitledWindow(const QString& title, const QRect& geometry, std::optional<int64_t> pid)
{
    m_connection = xcb_connect(nullptr, nullptr);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    m_window = xcb_generate_id(m_connection);
    const uint32_t values[] = {0x884422};
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, int16_t(geometry.x()), int16_t(geometry.y()),
        uint16_t(geometry.width()), uint16_t(geometry.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
        XCB_CW_BACK_PIXEL, values);
    // Creates the atom if the server does not know it yet. Each call waits for a reply, and gives
    // 0 if none comes.
    auto atom = [this](const char* name) {
        auto* reply = xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, uint16_t(strlen(name)), name), nullptr);
        const uint32_t a = reply ? reply->atom : 0;
        std::free(reply);
        return a;
    };
    const QByteArray utf8 = title.toUtf8();
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
        uint32_t(utf8.size()), utf8.constData());
    // WM_CLASS holds two strings, the instance and the class, each ended by a zero byte. `sizeof`
    // counts both zeros, 12 bytes in all, where strlen would stop after the first name.
    const char wmClass[] = "notes\0Notes";
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof wmClass, wmClass);
    // Not focused when mapped: tests of other tools running at the same time
    // act on the focused window.
    const uint32_t userTime = 0;
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, atom("_NET_WM_USER_TIME"), XCB_ATOM_CARDINAL, 32, 1, &userTime);
    // The window can claim any process; without a number it has no such property.
    if (pid) {
        const uint32_t value = uint32_t(*pid);
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &value);
    }
    xcb_map_window(m_connection, m_window);
    xcb_flush(m_connection);
}

TitledWindow::~TitledWindow()
{
    xcb_destroy_window(m_connection, m_window);
    xcb_flush(m_connection);
    xcb_disconnect(m_connection);
}

// True once the window manager lists the window and it is viewable in the same look, and false
// after 10 s. Until then other tools may not see the window at all.
bool TitledWindow::waitUntilListed() const
{
    return waitUntil(
        [this] {
            auto atom = [this](const char* name) {
                auto* reply = xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, uint16_t(strlen(name)), name), nullptr);
                const uint32_t a = reply ? reply->atom : 0;
                std::free(reply);
                return a;
            };
            xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
            auto* reply = xcb_get_property_reply(m_connection,
                xcb_get_property(m_connection, 0, screen->root, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 0, 1024), nullptr);
            bool listed = false;
            if (reply) {
                const auto* ids = static_cast<const uint32_t*>(xcb_get_property_value(reply));
                // The length is in bytes while each window number takes four of them. An empty
                // list leaves the window unlisted.
                for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i)
                    listed = listed || ids[i] == m_window;
                std::free(reply);
            }
            // Mapped and drawn as well.
            auto* attributes = xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, m_window), nullptr);
            const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attributes);
            return listed && viewable;
        },
        10000);
}

namespace {

// Viewable means that the window and all windows around it are mapped, so it is false when only
// the window manager's frame is hidden. A window that is gone gives no reply and counts as not
// viewable.
bool viewable(xcb_connection_t* c, uint32_t window)
{
    auto* attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    const bool result = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    return result;
}

} // namespace

// Replaces the background as well as what is shown: earlier marks disappear, and parts uncovered
// later are filled with the new colour.
void TitledWindow::paint(uint32_t rgb)
{
    xcb_change_window_attributes(m_connection, m_window, XCB_CW_BACK_PIXEL, &rgb);
    xcb_clear_area(m_connection, 0, m_window, 0, 0, 0, 0);
    xcb_flush(m_connection);
}

// Draws over the background without becoming part of it, so the next `paint` removes the mark. The
// closing round trip means that the server has drawn it when this returns.
void TitledWindow::mark(const QRect& area, uint32_t rgb)
{
    const uint32_t gc = xcb_generate_id(m_connection);
    xcb_create_gc(m_connection, gc, m_window, XCB_GC_FOREGROUND, &rgb);
    const xcb_rectangle_t rectangle {int16_t(area.x()), int16_t(area.y()), uint16_t(area.width()), uint16_t(area.height())};
    xcb_poly_fill_rectangle(m_connection, m_window, gc, 1, &rectangle);
    xcb_free_gc(m_connection, gc);
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

// The window manager may act on the request late or choose another size, so the real size is
// polled. False if it is not exactly the one asked for within 5 s.
bool TitledWindow::resize(QSize size)
{
    const uint32_t values[] = {uint32_t(size.width()), uint32_t(size.height())};
    xcb_configure_window(m_connection, m_window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    xcb_flush(m_connection);
    return waitUntil(
        [&] {
            auto* geometry = xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, m_window), nullptr);
            const bool done = geometry && geometry->width == size.width() && geometry->height == size.height();
            std::free(geometry);
            return done;
        },
        5000);
}

// The window's place in root coordinates. Its geometry alone would not do, as x and y there are
// relative to the parent, which is often the window manager's frame. An empty rectangle if the
// server does not answer either request.
QRect windowPlace(xcb_connection_t* connection, uint32_t window)
{
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    auto* geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    auto* origin = xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, window, screen->root, 0, 0), nullptr);
    QRect place;
    if (geometry && origin)
        place = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    std::free(geometry);
    std::free(origin);
    return place;
}

QRect TitledWindow::frame() const
{
    return windowPlace(m_connection, m_window);
}

// Waits for the window to lie elsewhere than before, not for the exact place, because a window
// manager may count its frame in. A move to where the window already is therefore waits the full 5
// s and returns false.
bool TitledWindow::moveTo(QPoint root)
{
    const QRect before = frame();
    // Negative coordinates keep their bits in the conversion, and the server reads them as signed
    // again.
    const uint32_t values[] = {uint32_t(root.x()), uint32_t(root.y())};
    xcb_configure_window(m_connection, m_window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
    xcb_flush(m_connection);
    return waitUntil([&] { return frame().topLeft() != before.topLeft(); }, 5000);
}

// A client asks to be minimised by sending this message to the root window, with an event mask
// that delivers it to the window manager. Without a window manager nothing changes, and the result
// is false after 5 s.
bool TitledWindow::minimise()
{
    auto* reply = xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, 15, "WM_CHANGE_STATE"), nullptr);
    if (!reply)
        return false;
    xcb_client_message_event_t message {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = m_window;
    message.type = reply->atom;
    message.data.data32[0] = 3; // IconicState
    std::free(reply);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    xcb_send_event(m_connection, 0, screen->root,
        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY, reinterpret_cast<const char*>(&message));
    xcb_flush(m_connection);
    return waitUntil([&] { return !viewable(m_connection, m_window); }, 5000);
}

// Mapping a minimised window again is how a client asks for its normal state back.
bool TitledWindow::restore()
{
    xcb_map_window(m_connection, m_window);
    xcb_flush(m_connection);
    return waitUntil([&] { return viewable(m_connection, m_window); }, 5000);
}

// The display has one pointer, so tests that move it take turns through a lock on a file named
// after the display: ":99.0" becomes "_99_0". The constructor blocks until the holder lets go. A
// second instance in the same thread would wait for ever, as the lock belongs to each opening of
// the file and not to the process.
FakePointer::FakePointer()
    : m_connection(xcb_connect(nullptr, nullptr))
{
    const QByteArray display = qgetenv("DISPLAY").replace(':', '_').replace('.', '_');
    m_lock = ::open(("/tmp/orlentis-test-pointer" + display + ".lock").constData(), O_CREAT | O_RDWR | O_CLOEXEC, 0666);
    if (m_lock >= 0)
        flock(m_lock, LOCK_EX);
}

FakePointer::~FakePointer()
{
    xcb_disconnect(m_connection);
    if (m_lock >= 0)
        ::close(m_lock); // lets go of the lock
}

// Entry i is the number reported for the physical button i + 1. Empty when the server does not
// answer.
std::vector<uint8_t> FakePointer::buttonMapping() const
{
    auto* reply = xcb_get_pointer_mapping_reply(m_connection, xcb_get_pointer_mapping(m_connection), nullptr);
    std::vector<uint8_t> map;
    if (reply) {
        const uint8_t* values = xcb_get_pointer_mapping_map(reply);
        map.assign(values, values + xcb_get_pointer_mapping_map_length(reply));
        std::free(reply);
    }
    return map;
}

// Pass as many entries as `buttonMapping` returns, since the server rejects a list of another
// length. To put the old mapping back, read it before the first change.
bool FakePointer::setButtonMapping(const std::vector<uint8_t>& map)
{
    // The server refuses while a button is held: try again for a moment.
    return waitUntil(
        [&] {
            auto* reply = xcb_set_pointer_mapping_reply(
                m_connection, xcb_set_pointer_mapping(m_connection, uint8_t(map.size()), map.data()), nullptr);
            const bool done = reply && reply->status == XCB_MAPPING_STATUS_SUCCESS;
            std::free(reply);
            return done;
        },
        5000);
}

// The server has moved the pointer when this returns, so a click sent afterwards lands at `root`.
void FakePointer::moveTo(QPoint root)
{
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    xcb_test_fake_input(m_connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, screen->root, int16_t(root.x()), int16_t(root.y()), 0);
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

// Press and release go out together where the pointer lies, without handling events in between.
void FakePointer::click(int xButton)
{
    xcb_test_fake_input(m_connection, XCB_BUTTON_PRESS, uint8_t(xButton), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(m_connection, XCB_BUTTON_RELEASE, uint8_t(xButton), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

// The pauses let the test's own event loop see the press, each move and the release as separate
// steps. From (0, 0) to (100, 50) the pointer passes (20, 10), (40, 20) and so on, and the fifth
// step lands exactly on the target.
void FakePointer::drag(QPoint from, QPoint to, int xButton)
{
    moveTo(from);
    processEvents(50);
    xcb_test_fake_input(m_connection, XCB_BUTTON_PRESS, uint8_t(xButton), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    processEvents(50);
    constexpr int steps = 5;
    for (int i = 1; i <= steps; ++i) {
        moveTo(from + (to - from) * i / steps);
        processEvents(30);
    }
    xcb_test_fake_input(m_connection, XCB_BUTTON_RELEASE, uint8_t(xButton), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    processEvents(100);
}

FakeKeyboard::FakeKeyboard()
    : m_connection(xcb_connect(nullptr, nullptr))
{
}

FakeKeyboard::~FakeKeyboard()
{
    xcb_disconnect(m_connection);
}

// Presses the keys in the order given and releases them in reverse, so modifiers named first are
// held around the key that follows. For each keysym the first key that carries it is used.
void FakeKeyboard::press(std::initializer_list<uint32_t> keysyms)
{
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(m_connection);
    std::vector<xcb_keycode_t> keys;
    for (uint32_t keysym : keysyms) {
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
        keys.push_back(codes ? codes[0] : 0);
        std::free(codes);
    }
    xcb_key_symbols_free(symbols);
    for (xcb_keycode_t key : keys)
        xcb_test_fake_input(m_connection, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    for (auto key = keys.rbegin(); key != keys.rend(); ++key)
        xcb_test_fake_input(m_connection, XCB_KEY_RELEASE, *key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

// Replaces an existing file. A failure ends the whole test program, as nothing that depends on the
// file could be tested.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write the test file %s", qPrintable(path));
}

// True only if the tool ended by itself within 10 s with exit code 0. Its error messages go to the
// test's own error output.
bool xrandr(const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral("xrandr"), arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Asks the server afresh on each call, so monitors changed by `xrandr` in between are seen. No
// value if none has this name.
std::optional<uint32_t> monitorID(const QString& name)
{
    for (const XMonitor& monitor : xMonitors(*X11Connection::open())) {
        if (monitor.name == name)
            return monitor.id;
    }
    return std::nullopt;
}

// Looks only at the environment; it does not try to reach either server.
bool haveDisplayAndSound()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") && !qEnvironmentVariableIsEmpty("PULSE_SERVER");
}

// Points PULSE_SERVER at a socket path that nothing listens on, in a folder of its own. By default
// there is no file there; with `stale` there is one, as a server that has gone leaves behind, so a
// connection is refused instead of finding nothing. The old value is saved first for the
// destructor.
NoSoundServer::NoSoundServer(bool stale)
{
    if (qEnvironmentVariableIsSet("PULSE_SERVER"))
        m_saved = qgetenv("PULSE_SERVER");
    const QString path = m_folder.filePath(QStringLiteral("native"));
    if (stale) {
        // Bound and closed without listening: the socket file stays.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // Zeroed first and filled to one byte less than its size, so the path keeps its closing
        // zero.
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        std::strncpy(address.sun_path, name.constData(), sizeof(address.sun_path) - 1);
        if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
            qFatal("no socket could be left at %s", name.constData());
        if (fd >= 0)
            ::close(fd);
    }
    qputenv("PULSE_SERVER", QByteArrayLiteral("unix:") + QFile::encodeName(path));
}

// A variable that was not set before is removed again rather than left empty, as programs may
// treat the two differently.
NoSoundServer::~NoSoundServer()
{
    if (m_saved)
        qputenv("PULSE_SERVER", *m_saved);
    else
        qunsetenv("PULSE_SERVER");
}

namespace {

// A playback stream through PipeWire itself into its default output, asking
// for `latency`, whose graph's real-time thread has `fill` write each buffer
// it takes: as many frames as the graph asks for (the buffer's `requested`,
// or all it holds), at the graph's time.
class PipeWirePlayback {
public:
    using Fill = std::function<void(float* out, uint32_t frames, uint64_t requested, const pw_time& time)>;

    // False means that nothing plays. `fill` is stored before anything else, because the graph may
    // call for samples as soon as the stream is connected.
    bool open(const QByteArray& socket, const char* name, const char* latency, Fill fill)
    {
        m_fill = std::move(fill);
        if (!m_connection.open(socket, name, {}))
            return false;
        // The loop runs on a thread of its own, so it is locked while the stream is made and
        // connected from this one.
        media::PipeWireLoopLock lock(m_connection.loop());
        m_stream = pw_stream_new(m_connection.core(), name,
            pw_properties_new(
                PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback", PW_KEY_MEDIA_ROLE, "Music", PW_KEY_NODE_LATENCY, latency, nullptr));
        if (!m_stream)
            return false;
        m_connection.own(m_stream);
        // Static because the stream keeps a pointer to the table and does not copy it. All
        // playbacks share it; each is told apart by the `this` passed along.
        static const pw_stream_events events = [] {
            pw_stream_events e {};
            e.version = PW_VERSION_STREAM_EVENTS;
            e.process = [](void* self) { static_cast<PipeWirePlayback*>(self)->process(); };
            return e;
        }();
        pw_stream_add_listener(m_stream, &m_listener, &events, this);
        const media::FloatSoundFormat format(48000, 1);
        const spa_pod* params[] = {format.pod()};
        // With RT_PROCESS `process` runs on the graph's real-time thread, so `fill` must be quick
        // and should not wait for long. MAP_BUFFERS makes the buffer's memory reachable, and
        // AUTOCONNECT links the stream to an output.
        const auto flags = pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS);
        return pw_stream_connect(m_stream, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1) >= 0;
    }

private:
    void process()
    {
        // Without a free buffer there is nothing to fill in this cycle. One that was taken has to
        // be queued again even if its memory is not mapped, or the stream would run out of
        // buffers.
        pw_buffer* buffer = pw_stream_dequeue_buffer(m_stream);
        if (!buffer)
            return;
        spa_data& data = buffer->buffer->datas[0];
        if (auto* out = static_cast<float*>(data.data)) {
            // A buffer of 8192 bytes holds 2048 frames; if the graph asks for 1024, only those are
            // written. A request of 0 names no number, so the buffer is filled.
            uint32_t frames = data.maxsize / sizeof(float);
            if (buffer->requested)
                frames = std::min<uint32_t>(frames, uint32_t(buffer->requested));
            pw_time time {};
            pw_stream_get_time_n(m_stream, &time, sizeof time);
            m_fill(out, frames, buffer->requested, time);
            // Tells the graph which part of the buffer is valid. A frame is a single float, as the
            // stream has one channel.
            data.chunk->offset = 0;
            data.chunk->stride = sizeof(float);
            data.chunk->size = frames * sizeof(float);
        }
        pw_stream_queue_buffer(m_stream, buffer);
    }

    Fill m_fill;
    pw_stream* m_stream = nullptr;
    spa_hook m_listener {};
    // Last: gone first, its loop stopped before what its callbacks use.
    media::PipeWireConnection m_connection;
};

} // namespace

// The tone through PipeWire itself: its graph's real-time thread makes each
// cycle's samples as it asks for them, so a busy machine never leaves the
// output without (a player through the PulseAudio server runs dry now and
// then, and the output plays a cycle of silence). It asks for the latency
// of a player that buffers, as most do through the PulseAudio server.
class Tone::NativePlayer {
public:
    bool open(const QByteArray& socket, double hertz, double level)
    {
        const double step = 2 * std::numbers::pi * hertz / rate;
        // The position starts again each second, which keeps the sine's argument small and exact.
        // The wave joins there only if `hertz` is a whole number.
        return m_playback.open(socket, "orlentis-test-tone", "2048/48000", [this, step, level](float* out, uint32_t frames, uint64_t, const pw_time&) {
            for (uint32_t i = 0; i < frames; ++i)
                out[i] = float(level * std::sin(step * double(m_written++ % rate)));
        });
    }

private:
    static constexpr int rate = 48000;
    int64_t m_written = 0;
    PipeWirePlayback m_playback; // last: gone first
};

// Prefers the graph's own thread, but that player goes to the default output only: a named sink, a
// missing PipeWire socket or a failed start leads to the thread below.
Tone::Tone(double hertz, double level, const QString& sink)
{
    if (const auto socket = pipeWireSocket(); socket && sink.isEmpty()) {
        m_native = std::make_unique<NativePlayer>();
        if (m_native->open(*socket, hertz, level))
            return;
        m_native.reset();
    }
    // The sink's name is copied into the thread, which may outlive the caller's string. If the
    // server cannot be reached the thread ends and there is no tone.
    m_thread = std::thread([this, hertz, level, device = sink.toUtf8()] {
        const pa_sample_spec format {PA_SAMPLE_FLOAT32NE, 48000, 1};
        int error = 0;
        pa_simple* stream = pa_simple_new(nullptr, "orlentis-test-tone", PA_STREAM_PLAYBACK, device.isEmpty() ? nullptr : device.constData(),
            "tone", &format, nullptr, nullptr, &error);
        if (!stream)
            return;
        std::vector<float> block(480);
        // Writing blocks while the server's buffer is full, and that sets the pace. `m_stop` is
        // looked at once per block of 10 ms.
        for (int64_t n = 0; !m_stop;) {
            for (float& sample : block)
                sample = float(level * std::sin(2 * std::numbers::pi * hertz * double(n++) / 48000.0));
            if (pa_simple_write(stream, block.data(), block.size() * sizeof(float), &error) < 0)
                break;
        }
        pa_simple_free(stream);
    });
}

// Only the PulseAudio path has a thread to join; the native player stops when it is destroyed with
// the members.
Tone::~Tone()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

// No value if the tool cannot be started, fails or takes more than 10 s. The output is trimmed, so
// a module's number can be passed on as it is.
std::optional<QString> pactl(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("pactl"), arguments);
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// `load-module` prints the number of the new module, which is kept for unloading it. If it fails,
// `m_index` stays as it was.
SoundServerModule::SoundServerModule(const QStringList& arguments)
{
    if (const auto index = pactl(QStringList {QStringLiteral("load-module")} + arguments))
        m_index = *index;
}

// The number is cleared in the same step that hands it over, so it is not kept once its module is
// to go.
void SoundServerModule::unload()
{
    if (loaded())
        pactl({QStringLiteral("unload-module"), std::exchange(m_index, QString())});
}

// The PipeWire socket that belongs to the server named by PULSE_SERVER, given only if it exists on
// disk. The players take a missing one as the sign to go through PulseAudio instead.
std::optional<QByteArray> pipeWireSocket()
{
    const auto socket = media::pipeWireBehind("PipeWire", qgetenv("PULSE_SERVER"));
    if (!socket || socket->isEmpty() || !QFile::exists(QString::fromLocal8Bit(*socket)))
        return std::nullopt;
    return socket;
}

// Freezes the sound daemon for `still` seconds, after `every` seconds of running, again and again.
// If its process cannot be found no thread starts and no stall is counted.
PipeWireStalls::PipeWireStalls(double still, double every)
{
    const auto socket = pipeWireSocket();
    if (!socket)
        return;
    // The daemon is the peer of a connection to its socket.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket->constData(), sizeof address.sun_path - 1);
    // For a Unix socket the kernel reports which process set up the listening end, so the right
    // daemon is found even where several run.
    ucred peer {};
    socklen_t size = sizeof peer;
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0
        && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0)
        m_daemon = peer.pid;
    if (fd >= 0)
        ::close(fd);
    if (m_daemon <= 0)
        return;
    m_thread = std::thread([this, still, every] {
        std::unique_lock lock(m_mutex);
        // Waiting lets go of the mutex, so the destructor can set `m_stop` meanwhile; the loop
        // ends as soon as it does.
        while (!m_wake.wait_for(lock, std::chrono::duration<double>(every), [this] { return m_stop; })) {
            ::kill(m_daemon, SIGSTOP);
            ++m_stalls;
            // Also cut short by `m_stop`, but the daemon is continued afterwards either way, so it
            // does not stay frozen when the test ends in the middle of a stall.
            m_wake.wait_for(lock, std::chrono::duration<double>(still), [this] { return m_stop; });
            ::kill(m_daemon, SIGCONT);
        }
    });
}

PipeWireStalls::~PipeWireStalls()
{
    {
        // Set under the mutex, so that the change cannot fall between the thread's check and its
        // wait and be missed.
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

// Takes the sound one sample at a time at 48 kHz and keeps its state between calls. A beep starts
// at the first loud sample after a quiet stretch, and its pitch follows from the sign changes in
// its first 15 ms.
void BeepFinder::add(float sample)
{
    constexpr int rate = 48000;
    constexpr int counted = rate * 15 / 1000;
    if (std::fabs(sample) >= 0.4) {
        // More than 2400 samples, or 50 ms, must lie between loud ones for a new beep. Shorter
        // gaps, such as the zero crossings of the sine or a small hole, stay within the same one.
        if (m_position - m_loudAt > rate / 20) {
            beeps.push_back({m_position, 0.0});
            m_halfPeriods.clear();
            m_sign = 0;
        }
        m_loudAt = m_position;
    }
    // A pitch of 0 means not measured yet. It stays 0 if the sound ends before 720 samples have
    // followed the onset, or if too few sign changes were seen by then.
    if (!beeps.empty() && beeps.back().second == 0 && m_position > beeps.back().first) {
        // A sign counts once the sound is clear of the faint ringing a
        // filter leaves around a hole; the half periods near the middle one
        // give the pitch, whatever a hole inside the beep did to one of them.
        if (std::fabs(sample) >= 0.05) {
            const int sign = sample > 0 ? 1 : -1;
            if (m_sign != 0 && sign != m_sign)
                m_halfPeriods.push_back(m_position - std::exchange(m_crossedAt, m_position));
            else if (m_sign == 0)
                m_crossedAt = m_position;
            m_sign = sign;
        }
        // At 700 Hz a half period is about 34 samples, so 15 ms hold some twenty of them.
        if (m_position - beeps.back().first == counted && m_halfPeriods.size() > 3) {
            std::vector<int64_t> halves(m_halfPeriods.begin() + 1, m_halfPeriods.end()); // the first starts mid-way
            std::nth_element(halves.begin(), halves.begin() + long(halves.size() / 2), halves.end());
            const double middle = double(halves[halves.size() / 2]);
            double sum = 0;
            int kept = 0;
            for (int64_t half : halves) {
                // A hole can split a half period or join two. Such lengths are far from the middle
                // one and are left out of the mean.
                if (std::abs(double(half) - middle) <= 0.3 * middle) {
                    sum += double(half);
                    ++kept;
                }
            }
            // The middle value itself is always kept, so `kept` is at least 1. A mean half period
            // of 24 samples gives 48000 / 48 = 1000 Hz.
            beeps.back().second = rate / (2.0 * sum / kept);
        }
    }
    ++m_position;
}

// The beeps played through PipeWire itself, each one's time taken from the
// graph cycle that carries its first sample: the time the sink renders it,
// whatever cycles this player or anyone else was late for. What a call
// writes (the graph's thread calls it in the cycle that takes the buffer),
// the sink plays after what the stream's converter still holds from that
// cycle's start on, as much of it as the quantum holds, which the next
// call's request tells: when a low-latency client joins meanwhile, the rest
// is never played, and a beep that began there is heard from its first
// frame played. The graph's clock may run ahead of the sound (a timer-driven
// sink's first cycle of a larger quantum, as the client leaves, lasts as
// long as one of the smaller): what a call wrote is played once what the
// call before it had played ends.
class BeepTrain::NativePlayer {
public:
    // Period and length are turned into frames before the playback opens, since `write` may be
    // called from then on and divides by `m_every`. A period of 0.5 s is 24000 frames.
    bool open(const QByteArray& socket, double period, double beepSeconds)
    {
        m_every = std::llround(period * rate);
        m_length = std::llround(beepSeconds * rate);
        return m_playback.open(socket, "orlentis-test-beeps", "1024/48000",
            [this](float* out, uint32_t frames, uint64_t requested, const pw_time& time) { write(out, frames, requested, time); });
    }

    // (host time, Hz) of each beep rendered so far.
    std::vector<std::pair<double, double>> onsets() const
    {
        // The graph's thread adds onsets while a test reads them, so a copy is returned.
        std::lock_guard lock(m_mutex);
        return m_onsets;
    }

private:
    static constexpr int rate = 48000;

    // Settles the call before first, because only this request tells how much of that one was
    // played. Then it works out when the new frames will be heard and writes them.
    void write(float* out, uint32_t frames, uint64_t requested, const pw_time& time)
    {
        int64_t quantum = requested ? int64_t(requested) : int64_t(frames);
        // A second call in the same cycle (the graph catching up after a
        // stall) takes the place of the one before: what that one wrote is
        // never played.
        if (std::exchange(m_cycle, time.ticks) == time.ticks)
            quantum = 0;
        // A quantum of 0 counts none of the last call's frames as played; a beep that began among
        // them is then marked as cut.
        const int64_t heard = played(quantum);
        // The later of two times: what the graph's clock says, and the end of what was heard
        // before. If the last frames began at 10.0 s and 1024 of them were played, the new ones
        // start no earlier than 10.0213 s, even if the clock says 10.015.
        m_writtenAt = std::max(double(time.now) / 1e9 + media::playbackAhead(time, sizeof(float), rate), m_writtenAt + double(heard) / rate);
        m_writtenFrom = m_written;
        // The position moves on by all frames written, played or not, so lost frames are not sent
        // again.
        for (uint32_t i = 0; i < frames; ++i, ++m_written) {
            // The phase counts from the beep's own start, so each begins at zero. Its level of 0.8
            // is well over the 0.4 that BeepFinder takes for loud.
            const int64_t since = m_written % m_every;
            const double hz = beepPitch(int(m_written / m_every));
            out[i] = since < m_length ? float(0.8 * std::sin(2 * std::numbers::pi * hz * double(since) / rate)) : 0.0f;
        }
    }

    // The frames the last call wrote were played from `m_writtenAt` on,
    // `quantum` of them at most: the onsets heard among them; how many
    // were.
    int64_t played(int64_t quantum)
    {
        const double now = m_writtenAt;
        const int64_t heard = std::min(m_written - m_writtenFrom, quantum);
        std::lock_guard lock(m_mutex);
        // A beep whose beginning was not played is heard from the first frame of this call, if it
        // still sounds there. The mark stays until a call of which something was played.
        if (heard > 0 && std::exchange(m_cut, false) && m_writtenFrom % m_every < m_length)
            m_onsets.emplace_back(now, beepPitch(int(m_writtenFrom / m_every)));
        // Starts at the first beep at or after the call's first frame by rounding up: with a
        // period of 24000, frame 25000 leads to 48000. A beep already sounding at the start is not
        // counted again.
        for (int64_t beep = (m_writtenFrom + m_every - 1) / m_every * m_every; beep < m_written; beep += m_every) {
            if (beep < m_writtenFrom + heard)
                m_onsets.emplace_back(now + double(beep - m_writtenFrom) / rate, beepPitch(int(beep / m_every)));
            else
                m_cut = true;
        }
        return heard;
    }

    int64_t m_every = 1;
    int64_t m_length = 0;
    // Frames written so far, where the last call's began and when the sink
    // played its first (host clock); whether a beep began among the frames
    // of it that were not played.
    int64_t m_written = 0;
    int64_t m_writtenFrom = 0;
    double m_writtenAt = 0;
    bool m_cut = false;
    uint64_t m_cycle = std::numeric_limits<uint64_t>::max(); // the graph's position at the last call
    mutable std::mutex m_mutex;
    std::vector<std::pair<double, double>> m_onsets;
    PipeWirePlayback m_playback; // last: gone first
};

// With PipeWire the player itself knows when each beep is rendered. Otherwise one thread plays the
// beeps and another records the default sink's monitor, so that the times come from what the sink
// was really given.
BeepTrain::BeepTrain(double period, double beepSeconds)
    : m_period(period)
{
    if (const auto socket = pipeWireSocket()) {
        m_native = std::make_unique<NativePlayer>();
        if (!m_native->open(*socket, period, beepSeconds))
            m_native.reset();
        return;
    }
    m_thread = std::thread([this, beepSeconds] {
        constexpr int rate = 48000;
        const pa_sample_spec format {PA_SAMPLE_FLOAT32NE, rate, 1};
        // A buffer of 400 ms: a busy machine's stalls do not empty it.
        pa_buffer_attr attr;
        // All bits set is PulseAudio's value for a default; only the wanted length is then given,
        // 19200 frames of 4 bytes.
        std::memset(&attr, 0xff, sizeof attr);
        attr.tlength = uint32_t(rate * 4 / 10 * sizeof(float));
        int error = 0;
        pa_simple* stream = pa_simple_new(nullptr, "orlentis-test-beeps", PA_STREAM_PLAYBACK, nullptr, "beeps", &format, nullptr, &attr, &error);
        if (!stream)
            return;
        const int64_t every = std::llround(m_period * rate);
        const int64_t length = std::llround(beepSeconds * rate);
        std::vector<float> block(480);
        for (int64_t n = 0; !m_stop;) {
            for (float& sample : block) {
                // Read before `n` moves on in the next line, so that both values belong to the
                // same frame.
                const int64_t since = n % every;
                const double hz = beepPitch(int(n++ / every));
                sample = since < length ? float(0.8 * std::sin(2 * std::numbers::pi * hz * double(since) / rate)) : 0.0f;
            }
            if (pa_simple_write(stream, block.data(), block.size() * sizeof(float), &error) < 0)
                break;
        }
        pa_simple_free(stream);
    });
    // The monitor of the default sink, by name, read in blocks of 5 ms.
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("get-default-sink")});
    pactl.waitForFinished(5000);
    // PulseAudio names the source that carries a sink's output after the sink, with this ending.
    const QByteArray monitor = pactl.readAllStandardOutput().trimmed() + ".monitor";
    m_reader = std::thread([this, monitor] {
        constexpr int rate = 48000;
        const pa_sample_spec format {PA_SAMPLE_FLOAT32NE, rate, 1};
        pa_buffer_attr attr;
        std::memset(&attr, 0xff, sizeof attr);
        attr.fragsize = uint32_t(rate / 200 * sizeof(float));
        int error = 0;
        pa_simple* stream = pa_simple_new(nullptr, "orlentis-test-beeps", PA_STREAM_RECORD, monitor.constData(), "truth", &format, nullptr, &attr, &error);
        if (!stream)
            return;
        std::vector<float> block(rate / 200);
        int64_t read = 0;
        double earliest = std::numeric_limits<double>::infinity();
        const double opened = PauseClock::hostNow();
        while (!m_stop && pa_simple_read(stream, block.data(), block.size() * sizeof(float), &error) >= 0) {
            const double now = PauseClock::hostNow();
            // Covers the beeps found and the first sample's time, so that `rendered` does not
            // combine a new onset with a half-updated start.
            std::lock_guard lock(m_mutex);
            for (float sample : block)
                m_found.add(sample);
            read += int64_t(block.size());
            // A starting stream may hand over what it kept at once: its
            // first second only stands in until later blocks count.
            const double first = now - double(read) / rate;
            // The time now less the sound read so far is an estimate of when the first sample was
            // played. Delays can only make it later, so the earliest one is kept: 48000 frames
            // read by 101.03 give 100.03, 96000 read by 102.01 give 100.01, and the second counts.
            if (now - opened < 1.0) {
                m_firstSample = first;
            } else {
                earliest = std::min(earliest, first);
                m_firstSample = earliest;
            }
        }
        pa_simple_free(stream);
    });
}

// The player and the reader each look at `m_stop` once per block, so both joins end soon. With the
// native player neither thread was started.
BeepTrain::~BeepTrain()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_reader.joinable())
        m_reader.join();
}

// Eight pitches from 700 to 2100 Hz in steps of 200, then again from the first: beep 9 has 900 Hz.
// A beep is thus told from the seven on either side of it.
double beepPitch(int beep)
{
    return 700.0 + 200.0 * (beep % 8);
}

// In the same order as `rendered`, so the two can be read index by index. They are separate calls,
// though, and a beep may arrive in between, so check both lengths. Through the monitor, a beep
// only just begun has pitch 0.
std::vector<double> BeepTrain::renderedPitches() const
{
    std::vector<double> result;
    if (m_native) {
        for (const auto& [at, hz] : m_native->onsets())
            result.push_back(hz);
        return result;
    }
    std::lock_guard lock(m_mutex);
    for (const auto& [onset, hz] : m_found.beeps)
        result.push_back(hz);
    return result;
}

// Onsets in seconds on the host clock. Through the monitor they rest on the estimate of the first
// sample's time, so a later call may give slightly earlier times for the same beeps.
std::vector<double> BeepTrain::rendered() const
{
    std::vector<double> result;
    if (m_native) {
        for (const auto& [at, hz] : m_native->onsets())
            result.push_back(at);
        return result;
    }
    std::lock_guard lock(m_mutex);
    for (const auto& [onset, hz] : m_found.beeps)
        result.push_back(m_firstSample + double(onset) / 48000);
    return result;
}

std::vector<std::pair<double, double>> matchBeeps(const std::vector<double>& recorded, const std::vector<double>& rendered)
{
    std::vector<std::pair<double, double>> result;
    for (double r : recorded) {
        const auto nearest = std::min_element(
            rendered.begin(), rendered.end(), [&](double a, double b) { return std::abs(a - r) < std::abs(b - r); });
        if (nearest != rendered.end() && std::abs(*nearest - r) < 0.2)
            result.emplace_back(r, *nearest);
    }
    return result;
}

// Pauses and resumes the session in the quiet between beeps, and returns the host time just after
// resuming. If no beep is heard within 5 s it returns without pausing.
double pauseBetweenBeeps(RecordingSession& session, const BeepTrain& beeps)
{
    if (!waitUntil([&] { return !beeps.rendered().empty(); }, 5000))
        return PauseClock::hostNow();
    const double first = beeps.rendered().back();
    // 0.4 of a period after a beep, at least that far ahead. With a beep at 10.0, a period of 0.5
    // and the time 10.7, this is 10 + (1 + 1.4) * 0.5 = 11.2. Resuming 3.2 periods later falls 0.6
    // after a beep, so beeps must be shorter than 0.4 of a period.
    const double pauseAt = first + (std::floor((PauseClock::hostNow() - first) / beeps.period()) + 1.4) * beeps.period();
    processEvents(int(std::max(0.0, pauseAt - PauseClock::hostNow()) * 1000));
    session.pause();
    processEvents(int(3.2 * beeps.period() * 1000));
    session.resume();
    return PauseClock::hostNow();
}

void SoundRecordingTest::SetUp()
{
    SoundServerTest::SetUp();
    // A skip in the base class only returns from its own SetUp, so it has to be noticed here.
    if (IsSkipped())
        return;
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs the test X server";
    ASSERT_TRUE(folder.isValid());
}

// Records the first display and the system sound, without microphone or camera, while `during`
// runs. Starting and stopping are waited for with the event loop running. No value if either
// fails, so callers must check.
std::optional<SoundRecording> SoundRecordingTest::record(int fps, const std::function<void(RecordingSession&)>& during)
{
    const RecordingOptions options(
        RecordingOptions::Source::display(CaptureSources::load().displays.front().id), true, std::nullopt, std::nullopt, fps, false, false);
    RecordingSession session(options, folder.path());
    auto started = session.start();
    if (!waitUntil([&] { return started.isFinished(); }, 20000)) {
        ADD_FAILURE() << "the recording did not start";
        return std::nullopt;
    }
    try {
        // Throws here what went wrong on the way to starting, if anything did.
        started.waitForFinished();
    } catch (const std::exception& error) {
        ADD_FAILURE() << "the recording did not start: " << localizedDescription(error).toStdString();
        return std::nullopt;
    }
    during(session);
    auto stopped = session.stop();
    if (!waitUntil([&] { return stopped.isFinished(); }, 60000) || !stopped.result())
        return std::nullopt;
    // Only the first pause's start is kept beside the total of all. `systemBeeps` can put the
    // times back correctly only if `during` paused at most once.
    const auto pauses = session.pauseClock()->pausesWithin(0, std::numeric_limits<double>::infinity());
    return SoundRecording {
        session.bundlePath(), *stopped.result(), pauses.empty() ? 0 : pauses.front().first, session.pauseClock()->totalPaused()};
}

// Onsets of the beeps in the system track, moved from the file's time to the host clock. If the
// sound starts at 100 and the recording was paused for 2 s at 102, a beep 3 s into the file falls
// at 103 without the pause and so at 105 with it.
std::vector<double> SoundRecording::systemBeeps() const
{
    // The reader's first sample lies at its start time on the track's
    // clock (before 0 where the encoder's priming is kept), as the editor
    // counts it.
    const QString path = QDir(bundle).filePath(TrackName::fileName(TrackName::system));
    const double start = manifest.tracks.value(TrackName::system).hostStart.value_or(0)
        + media::SoundReader(path, {48000, 1, media::SoundFormat::Sample::Float}).startTime();
    std::vector<double> result;
    for (double t : beepOnsets(path)) {
        const double onClock = start + t;
        result.push_back(paused > 0 && onClock >= pausedAt ? onClock + paused : onClock);
    }
    return result;
}

void expectBeepsAsRendered(const SoundRecording& recording, const BeepTrain& beeps)
{
    // The recording and the monitor's reader may each start inside a beep:
    // their first beeps do not count. Each beep is paired with the one of
    // its own pitch the reader heard nearest to it: a beep lost or put in
    // whole cannot pass for its neighbour.
    std::vector<double> recorded = recording.systemBeeps();
    std::vector<double> recordedHz;
    // Found by the same detector in the same file as the times above, so entry i of both lists is
    // the same beep.
    for (const auto& [at, hz] : beepsIn(QDir(recording.bundle).filePath(TrackName::fileName(TrackName::system))))
        recordedHz.push_back(hz);
    const std::vector<double> rendered = beeps.rendered();
    const std::vector<double> renderedHz = beeps.renderedPitches();
    std::vector<std::pair<double, double>> pairs;
    for (size_t i = 1; i < recorded.size() && i < recordedHz.size(); ++i) {
        if (recordedHz[i] == 0)
            continue; // cut short by the stop
        std::optional<size_t> nearest;
        for (size_t j = 1; j < rendered.size() && j < renderedHz.size(); ++j) {
            // 70 Hz is less than half the step between two pitches, so a measured pitch can match
            // only one of them.
            if (std::abs(rendered[j] - recorded[i]) < 1.5 && std::abs(renderedHz[j] - recordedHz[i]) < 70
                && (!nearest || std::abs(rendered[j] - recorded[i]) < std::abs(rendered[*nearest] - recorded[i])))
                nearest = j;
        }
        EXPECT_TRUE(nearest) << "the beep of " << recordedHz[i] << " Hz recorded at " << recorded[i] << " s (host clock) was not heard";
        if (nearest)
            pairs.emplace_back(recorded[i], rendered[*nearest]);
    }
    // With fewer than two pairs the loop below would compare nothing and the test would pass
    // unseen.
    EXPECT_GE(pairs.size(), 2u);
    // A hole the server told of is silence of its size at its place: the
    // beeps around it keep their distance too.
    for (size_t i = 1; i < pairs.size(); ++i) {
        // Distances between beeps are compared and not their times, so a constant offset between
        // the two clocks plays no part. The tolerance of 1.5 ms is 72 samples.
        const double recorded = pairs[i].first - pairs[i - 1].first;
        const double rendered = pairs[i].second - pairs[i - 1].second;
        EXPECT_NEAR(recorded, rendered, 0.0015)
            << "between the beeps rendered at " << pairs[i - 1].second << " and " << pairs[i].second << " s (host clock)";
    }
}

// Times in seconds from the first sample the reader gives, not on the track's clock; `systemBeeps`
// adds the reader's start time. The file is read as mono at 48 kHz because BeepFinder counts at
// that rate.
std::vector<std::pair<double, double>> beepsIn(const QString& path)
{
    constexpr int rate = 48000;
    media::SoundReader reader(path, {rate, 1, media::SoundFormat::Sample::Float});
    std::vector<float> samples(rate);
    BeepFinder finder;
    while (const size_t got = reader.read(samples.data(), samples.size()))
        for (size_t i = 0; i < got; ++i)
            finder.add(samples[i]);
    std::vector<std::pair<double, double>> found;
    for (const auto& [onset, hz] : finder.beeps)
        found.emplace_back(double(onset) / rate, hz);
    return found;
}

std::vector<double> beepOnsets(const QString& path)
{
    std::vector<double> found;
    for (const auto& [at, hz] : beepsIn(path))
        found.push_back(at);
    return found;
}

// Starts a helper program whose first line of output names its bundle, then waits until the
// manifest shows that screen and system sound have begun. The process is left running for the
// caller, possibly also when there is no value.
std::optional<StartedRecording> startRecording(
    QProcess& process, const QString& helper, const QString& folder, const QStringList& arguments)
{
    process.start(helper, QStringList {folder} + arguments);
    if (!process.waitForStarted())
        return std::nullopt;
    StartedRecording started;
    waitUntil(
        [&] {
            if (process.canReadLine())
                started.bundle = QString::fromLocal8Bit(process.readLine()).trimmed();
            // Also ends the wait when the helper has exited, so a failed start does not take the
            // full 20 s.
            return !started.bundle.isEmpty() || process.state() == QProcess::NotRunning;
        },
        20000);
    if (started.bundle.isEmpty())
        return std::nullopt;
    const bool tracksStarted = waitUntil(
        [&] {
            try {
                started.manifest = RecordingManifest::readFrom(QDir(started.bundle).filePath(RecordingManifest::recoveryFile));
                // Both tracks need a start time. A manifest that cannot be read yet throws, which
                // counts as not started, and the next poll tries again.
                return started.manifest.tracks.value(QStringLiteral("screen")).hostStart
                    && started.manifest.tracks.value(QStringLiteral("system")).hostStart;
            } catch (const Error&) {
                return false;
            }
        },
        20000);
    return tracksStarted ? std::optional(started) : std::nullopt;
}

// Greys from 40 to 250 in steps of 30. One pixel to the right moves on one step and one pixel down
// three: (0, 0) is 40, (1, 0) is 70 and (0, 1) is 130. A shift by one pixel in any direction,
// diagonals included, changes the whole picture, so `lineOffset` can tell it.
QImage texture(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const int grey = 40 + 30 * ((x + 3 * y) % 8);
            image.setPixel(x, y, qRgb(grey, grey, grey));
        }
    }
    return image;
}

// How far, by up to one pixel each way, `picture` lies from its expected place on `screen`, where
// its corner should be at `origin`. Tries nine offsets and returns the one with the smallest sum
// of grey differences over `line`.
QPoint lineOffset(const QImage& picture, const QRect& line, const QImage& screen, QPoint origin)
{
    const auto grey = [](QRgb c) { return (qRed(c) + qGreen(c) + qBlue(c)) / 3; };
    // Pixels that fall outside this area add nothing to the sum, so `line` should lie well inside
    // it: outside altogether, each sum is 0 and the first offset tried, (-1, -1), is returned.
    const QRect within = screen.rect().adjusted(1, 1, -1, -1);
    QPoint best;
    qint64 least = std::numeric_limits<qint64>::max();
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            qint64 difference = 0;
            for (int y = line.top(); y <= line.bottom(); ++y) {
                for (int x = line.left(); x <= line.right(); ++x) {
                    const QPoint on = origin + QPoint(x + dx, y + dy);
                    if (within.contains(on))
                        difference += std::abs(grey(picture.pixel(x, y)) - grey(screen.pixel(on)));
                }
            }
            // On equal sums the offset tried first stays, so an area of a single grey gives no
            // meaningful answer.
            if (difference < least) {
                least = difference;
                best = QPoint(dx, dy);
            }
        }
    }
    return best;
}

} // namespace orlentis::testing
