// A private X server with an EWMH window manager for one test process, so
// that X11 tests neither see nor disturb windows, focus and key grabs of
// tests running beside them. Also makes test windows and monitor layouts.
#pragma once

#include <QSize>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

struct xcb_connection_t;

namespace orlentis::testing {

class PrivateXServer {
public:
    // Starts Xvfb (1920 × 1080 unless `screenSize` says otherwise) and openbox. `windowManagerKeys` keeps
    // openbox's own default key bindings; otherwise it binds no keys.
    // `memoryApart` runs Xvfb in an IPC namespace of its own (unshare --ipc,
    // which needs root): it cannot attach its clients' shared memory, as a
    // server on another machine cannot. isRunning() tells whether both came
    // up (tests skip otherwise).
    explicit PrivateXServer(bool windowManagerKeys = false, bool memoryApart = false, QSize screenSize = QSize(1920, 1080));
    ~PrivateXServer();

    bool isRunning() const { return m_running; }
    // ":N", also exported as DISPLAY while the server runs.
    QString displayName() const { return m_display; }
    xcb_connection_t* connection() const { return m_connection; }
    // The server's process, for a test that makes the server hang (SIGSTOP).
    pid_t serverProcess() const { return m_xvfb; }

    // Maps a plain top-level window claiming process `pid`, waits until the
    // window manager has framed and activated it, and returns its id.
    uint32_t createWindow(int32_t pid, int x, int y, int width, int height);
    // Sets a CARDINAL[] property of `window`.
    void setCardinals(uint32_t window, const char* property, const std::vector<uint32_t>& values);
    // Maps a dock window along the top edge that keeps `height` pixels of
    // the screen for itself, as a desktop panel does; returns once the work
    // area leaves them out.
    bool addTopPanel(int height);
    // Splits the screen into two side-by-side monitors of 960 × 1080, the
    // left one primary.
    bool splitIntoTwoMonitors();
    // Asks the window manager to make the window the active one.
    void activate(uint32_t window);
    // Asks the window manager to maximise the window, as its title bar would.
    void maximize(uint32_t window);
    // Asks the window manager to make the window full-screen.
    void fullScreen(uint32_t window);
    // Destroys a window made by createWindow, as its application would.
    void destroyWindow(uint32_t window);
    // The window's outer frame read directly from the server.
    std::vector<int> outerFrame(uint32_t window);

    // For a process on the test's X server without the server object (the
    // child of ranInChildOnX11), each on a connection of its own to DISPLAY:
    // what the window manager made of a window, and asking it to activate
    // one, as a taskbar does when the window's entry is clicked.
    struct WindowState {
        bool iconic = false; // WM_STATE is IconicState: minimised
        bool viewable = false; // mapped, so in the screen's picture
        std::string title; // _NET_WM_NAME, UTF-8
        std::vector<int> frame; // outer frame: x, y, width, height
    };
    static WindowState windowStateOnDisplay(uint32_t window);
    static void activateOnDisplay(uint32_t window);

private:
    bool waitForWindowManager();

    bool m_running = false;
    QString m_display;
    QString m_previousDisplay;
    pid_t m_xvfb = -1;
    pid_t m_openbox = -1;
    xcb_connection_t* m_connection = nullptr;
    QTemporaryDir m_dir;
};

} // namespace orlentis::testing
