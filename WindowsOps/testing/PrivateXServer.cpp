// Private Xvfb plus openbox for X11 tests; see WindowsOps/testing/PrivateXServer.h.
#include "WindowsOps/testing/PrivateXServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <array>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts Xvfb and openbox as child processes, points DISPLAY at them and drives windows there
// through plain xcb. The constructor reads the display number from Xvfb, exports it, starts
// openbox and waits until that really manages windows; the other methods need the connection it
// opens. Requests to the window manager go out as client messages to the root window, and their
// effect is seen by polling window properties, with limits of ten seconds. The methods ending in
// OnDisplay open a short-lived connection to whatever DISPLAY names instead. The destructor stops
// both processes and sets DISPLAY back.
extern char** environ;

namespace orlentis::testing {

namespace {

// Starts a program found through PATH with its output discarded and returns its process id, or -1
// on failure. Descriptors that are not close-on-exec stay open in the child, which is how Xvfb
// gets the write end of the pipe.
pid_t spawn(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Ends a child and reaps it: SIGTERM first, then SIGKILL if it is still there after about two
// seconds (200 rounds of 10 ms). The id becomes -1, so a second call does nothing.
void stop(pid_t& pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 200 && waitpid(pid, &status, WNOHANG) == 0; ++i)
        QThread::msleep(10);
    // If the loop has already reaped the child, this returns -1 rather than 0, so no signal goes
    // to an id that may belong to another process by now.
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    pid = -1;
}

// Looks up the atom and creates it if the server doesn't know it yet (the 0 is only_if_exists), so
// XCB_ATOM_NONE means that the request itself failed. Each call waits for a round trip.
xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    return a;
}

// Reads one 32-bit value of a property, or none when the window, the property or that index is
// missing. Any type is accepted because the callers also read properties that are not of type
// CARDINAL, such as WM_STATE. At most 16 values are fetched, so `index` must stay below 16.
std::optional<uint32_t> cardinal(xcb_connection_t* c, xcb_window_t window, const char* name, uint32_t index = 0)
{
    auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, window, atom(c, name), XCB_ATOM_ANY, 0, 16), nullptr);
    std::optional<uint32_t> value;
    // The length is in bytes: index 1 needs at least 8 of them.
    if (r && r->format == 32 && uint32_t(xcb_get_property_value_length(r)) >= (index + 1) * 4)
        value = static_cast<uint32_t*>(xcb_get_property_value(r))[index];
    free(r);
    return value;
}

xcb_window_t rootOf(xcb_connection_t* c)
{
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

// RandR SetMonitor written by hand: libxcb's serializer breaks the
// connection for a monitor without outputs.
bool setMonitor(xcb_connection_t* c, const char* name, bool primary, int16_t x, uint16_t width, uint16_t height,
    xcb_randr_output_t output)
{
    // Four bytes of header, four for the root window, 24 for the monitor and four for one output
    // make 36. xcb fills in the header's opcodes and length when it sends the request.
    uint8_t request[36] = {};
    const xcb_window_t root = rootOf(c);
    memcpy(request + 4, &root, 4);
    xcb_randr_monitor_info_t info {};
    info.name = atom(c, name);
    info.primary = primary;
    info.nOutput = output ? 1 : 0;
    info.x = x;
    info.width = width;
    info.height = height;
    info.width_in_millimeters = 254;
    info.height_in_millimeters = 286;
    memcpy(request + 8, &info, sizeof info);
    if (output)
        memcpy(request + 32, &output, 4);
    // xcb_send_request may use the two entries before the one it is given, so the data sits in the
    // third and the call gets `parts + 2`.
    iovec parts[3];
    parts[2].iov_base = request;
    parts[2].iov_len = output ? 36 : 32;
    xcb_protocol_request_t protocol {1, &xcb_randr_id, XCB_RANDR_SET_MONITOR, 1};
    xcb_void_cookie_t cookie {xcb_send_request(c, XCB_REQUEST_CHECKED, parts + 2, &protocol)};
    // Waits until the server has handled the request, so the monitor exists once this function
    // returns true.
    xcb_generic_error_t* error = xcb_request_check(c, cookie);
    free(error);
    return !error && !xcb_connection_has_error(c);
}

// The configuration used when the caller wants no window manager keys: the keyboard and mouse
// sections bind nothing, so openbox does not take key presses that a test sends or grabs.
constexpr char quietConfig[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew></focus>
  <placement><policy>Smart</policy></placement>
  <keyboard></keyboard>
  <mouse></mouse>
</openbox_config>
)";

} // namespace

// Any early return leaves before `m_running` is set at the end. The destructor copes with each of
// these stages, since it checks what has been started or opened.
PrivateXServer::PrivateXServer(bool windowManagerKeys, bool memoryApart, QSize screenSize)
{
    if (QStandardPaths::findExecutable("Xvfb").isEmpty() || QStandardPaths::findExecutable("openbox").isEmpty()
        || (memoryApart && QStandardPaths::findExecutable("unshare").isEmpty()))
        return;
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return;
    // Xvfb picks a free display number itself and writes it to the pipe.
    const std::string fd = std::to_string(pipeFds[1]);
    const std::string screen = std::to_string(screenSize.width()) + "x" + std::to_string(screenSize.height()) + "x24";
    std::vector<std::string> xvfb {"Xvfb", "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp",
        "+extension", "RANDR", "+extension", "XTEST"};
    if (memoryApart)
        xvfb.insert(xvfb.begin(), {"unshare", "--ipc"}); // which then becomes Xvfb
    m_xvfb = spawn(xvfb);
    // With this copy of the write end closed, the read below meets the end of the pipe if Xvfb
    // exits without writing a number. Left open, it would block forever.
    close(pipeFds[1]);
    QByteArray number;
    char ch;
    while (read(pipeFds[0], &ch, 1) == 1 && ch != '\n')
        number.append(ch);
    close(pipeFds[0]);
    if (m_xvfb <= 0 || number.isEmpty())
        return;
    m_display = QStringLiteral(":") + QString::fromLatin1(number);
    m_previousDisplay = qEnvironmentVariable("DISPLAY");
    // Set before openbox is spawned, because openbox inherits the environment and finds its server
    // there.
    qputenv("DISPLAY", m_display.toLocal8Bit());

    std::vector<std::string> openbox {"openbox", "--sm-disable"};
    if (!windowManagerKeys) {
        const QString config = m_dir.filePath(QStringLiteral("rc.xml"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write(quietConfig);
        file.close();
        openbox.push_back("--config-file");
        openbox.push_back(config.toStdString());
    }
    m_openbox = spawn(openbox);
    m_connection = xcb_connect(m_display.toLocal8Bit().constData(), nullptr);
    if (xcb_connection_has_error(m_connection))
        return;
    m_running = m_openbox > 0 && waitForWindowManager();
}

// The clients go before the server: first this connection, then openbox, then Xvfb. DISPLAY is
// touched only if the constructor got far enough to change it.
PrivateXServer::~PrivateXServer()
{
    if (m_connection)
        xcb_disconnect(m_connection);
    stop(m_openbox);
    stop(m_xvfb);
    if (!m_display.isEmpty())
        qputenv("DISPLAY", m_previousDisplay.toLocal8Bit());
}

// Waits in two stages that share one limit of ten seconds: first for the root properties openbox
// publishes, then for a probe window to get a frame. A slow first stage leaves less time for the
// second.
bool PrivateXServer::waitForWindowManager()
{
    QElapsedTimer timer;
    timer.start();
    xcb_connection_t* c = m_connection;
    while (!cardinal(c, rootOf(c), "_NET_SUPPORTING_WM_CHECK") || !cardinal(c, rootOf(c), "_NET_WORKAREA")) {
        if (timer.elapsed() > 10000)
            return false;
        QThread::msleep(20);
    }
    // Openbox says it runs before it takes every window mapped: one mapped
    // in that moment slips past it and stays unframed and unlisted. A probe
    // window, mapped again until it is framed, waits that moment out.
    const xcb_window_t probe = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, rootOf(c), 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
        XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(c, probe);
    xcb_flush(c);
    qint64 lastMap = timer.elapsed();
    bool framed = false;
    while (!framed && timer.elapsed() < 10000) {
        QThread::msleep(10);
        framed = cardinal(c, probe, "_NET_FRAME_EXTENTS").has_value();
        if (!framed && timer.elapsed() - lastMap > 300) {
            lastMap = timer.elapsed();
            // Mapping a window that is already mapped does nothing, so it is unmapped first to
            // make the server send the window manager a new map request.
            xcb_unmap_window(c, probe);
            xcb_map_window(c, probe);
            xcb_flush(c);
        }
    }
    xcb_destroy_window(c, probe);
    xcb_flush(c);
    return framed;
}

// Makes a window that claims to belong to process `pid`, and returns its id once it is framed and
// active, or 0 after ten seconds. The properties are set before the window is mapped, so that
// openbox finds them when it takes the window over.
uint32_t PrivateXServer::createWindow(int32_t pid, int x, int y, int width, int height)
{
    xcb_connection_t* c = m_connection;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t values[] = {screen->white_pixel};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, int16_t(x), int16_t(y), uint16_t(width),
        uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL,
        values);
    const char title[] = "Orlentis test window";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, sizeof title - 1,
        title);
    const uint32_t processId = uint32_t(pid);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1,
        &processId);
    // Where we asked, not where openbox's placement would put it.
    const uint32_t hints[18] = {1 | 2 /* USPosition | USSize */, uint32_t(x), uint32_t(y), uint32_t(width),
        uint32_t(height)};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18,
        hints);
    xcb_map_window(c, window);
    xcb_flush(c);

    // Openbox focuses new windows, but not always one mapped while it is
    // still settling in; then ask for it as a pager would.
    QElapsedTimer timer;
    timer.start();
    qint64 lastRequest = timer.elapsed();
    while (timer.elapsed() < 10000) {
        const bool framed = cardinal(c, window, "_NET_FRAME_EXTENTS").has_value();
        if (framed && cardinal(c, screen->root, "_NET_ACTIVE_WINDOW") == window)
            return window;
        // Asked again at most about every 300 ms, and not before the window is framed, since until
        // then openbox does not manage it.
        if (framed && timer.elapsed() - lastRequest > 300) {
            lastRequest = timer.elapsed();
            activate(window);
        }
        QThread::msleep(10);
    }
    return 0;
}

// Replaces the property's whole list of values. It flushes but does not wait, so an effect on the
// window manager has to be polled for.
void PrivateXServer::setCardinals(uint32_t window, const char* property, const std::vector<uint32_t>& values)
{
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, atom(m_connection, property), XCB_ATOM_CARDINAL,
        32, uint32_t(values.size()), values.data());
    xcb_flush(m_connection);
}

// Maps a dock window across the top and waits until openbox has taken its height off the work
// area. Returns false if that does not happen within ten seconds.
bool PrivateXServer::addTopPanel(int height)
{
    xcb_connection_t* c = m_connection;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t panel = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, panel, screen->root, 0, 0, screen->width_in_pixels, uint16_t(height),
        0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    const xcb_atom_t dock = atom(c, "_NET_WM_WINDOW_TYPE_DOCK");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, panel, atom(c, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &dock);
    // Where it was made: without a position of its own the window manager
    // would place it as it places any window, across the middle of the screen.
    std::array<uint32_t, 18> sizeHints {};
    sizeHints[0] = 1 | 4; // USPosition | PPosition, at 0, 0
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, panel, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32,
        uint32_t(sizeHints.size()), sizeHints.data());
    // The order is left, right, top, bottom. The partial form adds a start and an end for each
    // edge; the top's end is inclusive, so a screen 1920 wide gives 0 to 1919.
    setCardinals(panel, "_NET_WM_STRUT", {0, 0, uint32_t(height), 0});
    setCardinals(panel, "_NET_WM_STRUT_PARTIAL",
        {0, 0, uint32_t(height), 0, 0, 0, 0, 0, 0, uint32_t(screen->width_in_pixels) - 1, 0, 0});
    xcb_map_window(c, panel);
    xcb_flush(c);
    QElapsedTimer timer;
    timer.start();
    qint64 lastMap = 0;
    while (timer.elapsed() < 10000) {
        // The work area is x, y, width, height, so index 1 is its top: with a panel of 30 it
        // changes from 0 to 30.
        if (cardinal(c, screen->root, "_NET_WORKAREA", 1) == uint32_t(height))
            return true;
        if (timer.elapsed() - lastMap > 300) {
            // As for test windows: a map openbox missed while settling in.
            lastMap = timer.elapsed();
            xcb_unmap_window(c, panel);
            xcb_map_window(c, panel);
            xcb_flush(c);
        }
        QThread::msleep(10);
    }
    return false;
}

// Divides the screen into two monitors of 960x1080 side by side, LEFT being the primary one. The
// sizes are fixed, so they cover the screen exactly only if it is 1920x1080.
bool PrivateXServer::splitIntoTwoMonitors()
{
    xcb_connection_t* c = m_connection;
    // The answer is not needed, but the client has to announce version 1.5, the first with
    // monitors, before it uses them.
    auto* version = xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr);
    free(version);
    auto* resources = xcb_randr_get_screen_resources_current_reply(
        c, xcb_randr_get_screen_resources_current(c, rootOf(c)), nullptr);
    if (!resources || xcb_randr_get_screen_resources_current_outputs_length(resources) < 1) {
        free(resources);
        return false;
    }
    const xcb_randr_output_t output = xcb_randr_get_screen_resources_current_outputs(resources)[0];
    free(resources);
    // The one output goes to LEFT. RandR takes an output away from its earlier monitor when a new
    // one claims it, so RIGHT is made without any.
    return setMonitor(c, "LEFT", true, 0, 960, 1080, output) && setMonitor(c, "RIGHT", false, 960, 960, 1080, 0);
}

namespace {

// A client message to the window manager about `window`.
void askWindowManager(xcb_connection_t* c, uint32_t window, const char* type, std::array<uint32_t, 3> data)
{
    xcb_client_message_event_t message {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom(c, type);
    std::copy(data.begin(), data.end(), message.data.data32);
    // Sent to the root window with the two substructure masks, as EWMH asks: the window manager
    // selects these events there, and the target window's own client would not act on the message.
    xcb_send_event(c, 0, rootOf(c), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char*>(&message));
    xcb_flush(c);
}

} // namespace

namespace {

void activateOn(xcb_connection_t* c, uint32_t window)
{
    askWindowManager(c, window, "_NET_ACTIVE_WINDOW", {2 /* from a pager */, XCB_CURRENT_TIME, 0});
}

// Works out the window's frame with its decorations as x, y, width, height, or an empty list if
// the window is gone. A client area of 400x300 at 101,120 with extents 1, 1, 20, 5 gives 100, 100,
// 402, 325. Missing extents count as 0.
std::vector<int> outerFrameOn(xcb_connection_t* c, uint32_t window)
{
    auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    // Translated to the root because a framed window's own position is relative to the frame
    // around it.
    auto* origin = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, rootOf(c), 0, 0), nullptr);
    std::vector<int> frame;
    if (geometry && origin) {
        const int left = int(cardinal(c, window, "_NET_FRAME_EXTENTS", 0).value_or(0));
        const int right = int(cardinal(c, window, "_NET_FRAME_EXTENTS", 1).value_or(0));
        const int top = int(cardinal(c, window, "_NET_FRAME_EXTENTS", 2).value_or(0));
        const int bottom = int(cardinal(c, window, "_NET_FRAME_EXTENTS", 3).value_or(0));
        frame = {origin->dst_x - left, origin->dst_y - top, geometry->width + left + right,
            geometry->height + top + bottom};
    }
    free(geometry);
    free(origin);
    return frame;
}

// A connection of its own to DISPLAY, for one question or request.
struct DisplayConnection {
    DisplayConnection()
        : c(xcb_connect(nullptr, nullptr))
    {
    }
    ~DisplayConnection()
    {
        // The X server drops what a client that hung up has sent but it has
        // not read yet: a round trip first, so that a request (a taskbar's
        // activation) has been handled before the connection goes.
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        xcb_disconnect(c);
    }
    xcb_connection_t* c;
};

} // namespace

void PrivateXServer::activate(uint32_t window)
{
    activateOn(m_connection, window);
}

void PrivateXServer::activateOnDisplay(uint32_t window)
{
    DisplayConnection display;
    activateOn(display.c, window);
}

// Gathers the state over a fresh connection, so it also works for windows that other processes
// made. What cannot be read keeps its default, and `frame` is then empty.
PrivateXServer::WindowState PrivateXServer::windowStateOnDisplay(uint32_t window)
{
    DisplayConnection display;
    xcb_connection_t* c = display.c;
    WindowState state;
    state.iconic = cardinal(c, window, "WM_STATE") == 3u; // IconicState
    if (auto* name = xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, atom(c, "_NET_WM_NAME"), atom(c, "UTF8_STRING"), 0, 256), nullptr)) {
        // The property's text has no terminating zero, so its length must be passed. At most 1024
        // bytes (256 units of four) are fetched.
        state.title = std::string(static_cast<const char*>(xcb_get_property_value(name)),
            size_t(xcb_get_property_value_length(name)));
        free(name);
    }
    if (auto* attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr)) {
        // Viewable means that the window and all its ancestors are mapped, so a window inside an
        // unmapped frame does not count.
        state.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        free(attributes);
    }
    state.frame = outerFrameOn(c, window);
    return state;
}

// One message carries both directions, so the window manager applies them together. The call does
// not wait for the result; a caller has to poll for the new frame.
void PrivateXServer::maximize(uint32_t window)
{
    askWindowManager(m_connection, window, "_NET_WM_STATE",
        {1 /* add */, atom(m_connection, "_NET_WM_STATE_MAXIMIZED_VERT"),
            atom(m_connection, "_NET_WM_STATE_MAXIMIZED_HORZ")});
}

void PrivateXServer::fullScreen(uint32_t window)
{
    askWindowManager(m_connection, window, "_NET_WM_STATE",
        {1 /* add */, atom(m_connection, "_NET_WM_STATE_FULLSCREEN"), 0});
}

void PrivateXServer::destroyWindow(uint32_t window)
{
    xcb_destroy_window(m_connection, window);
    xcb_flush(m_connection);
}

std::vector<int> PrivateXServer::outerFrame(uint32_t window)
{
    return outerFrameOn(m_connection, window);
}

} // namespace orlentis::testing
