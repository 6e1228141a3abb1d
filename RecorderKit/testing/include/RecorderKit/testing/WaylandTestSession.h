// The headless Wayland desktop that scripts/run-tests.sh starts beside the X
// server (scripts/wayland-session.sh: sway, PipeWire, the ScreenCast portal),
// joined by one test process: join() points this process's environment at
// that desktop's compositor, session bus and PipeWire pulse server, and says
// why when there is none (the test then skips). Tests that use it hold the
// ctest lock "wayland_session": the compositor has one output for all. A
// second desktop has three outputs (scripts/wayland-session.sh --outputs),
// for the tests of which display is recorded; they hold the same lock, so
// that one compositor at a time copies pictures.
#pragma once

#include <QByteArray>
#include <QPoint>
#include <QProcess>
#include <QSize>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace orlentis::media {
struct Picture;
}

namespace orlentis::testing {

class WaylandTestSession {
public:
    enum class Desktop {
        oneOutput, // HEADLESS-1, 1920x1080
        threeOutputs, // HEADLESS-1 1920x1080 at 0,0; HEADLESS-2 1280x720 at 1920,0; HEADLESS-3 1920x1080 at 3200,0
    };

    // Waits (up to 30 s) for the session to be ready, then sets
    // WAYLAND_DISPLAY, DBUS_SESSION_BUS_ADDRESS, PULSE_SERVER,
    // XDG_SESSION_TYPE and XDG_CURRENT_DESKTOP for this process. Call it
    // before anything connects to the session bus or the sound server.
    // Absent on success; otherwise the reason there is no session.
    static std::optional<QString> join(Desktop desktop = Desktop::oneOutput);
    // For a test program's main, before its application object: joins
    // `desktop` and puts the program's windows on it, unless the tests are
    // only listed (`listing`) or there is no desktop; then they go offscreen.
    static void placeWindows(bool listing, Desktop desktop = Desktop::oneOutput);

    // The session's folder (logs, the chooser's refuse switch).
    static QString folder();
    // Makes the portal's source chooser refuse, as a user cancelling the
    // dialog, until called with false.
    static void setChooserRefuses(bool refuses);
    // Keeps the portal's source chooser from answering, as a dialog left
    // open, until called with false.
    static void setChooserHolds(bool holds);
    // Whether the chooser has been asked and holds its answer now.
    static bool chooserIsHolding();
    // The output the portal's source chooser chooses from now on (the
    // first one unless told).
    static void setChooserOutput(const QString& output);
};

// Drags with the left button of a virtual pointer (orlentis-wayland-pointer;
// the session's seat has no pointer of its own) from `from` to `to` on a
// desktop of `desktop` size, while this process goes on handling its events
// (its windows receive the drag). False when the pointer could not be made.
bool dragPointer(QPoint from, QPoint to, QSize desktop = QSize(1920, 1080));

// Runs a tool of the session (swaymsg, grim, wtype) for at most `timeoutMs`;
// its standard output, or nothing when it failed. This process's windows go
// on handling their events meanwhile: a device the tool adds to the seat
// (wtype's keyboard) reaches them only once they have answered the seat's news.
std::optional<QByteArray> runSessionTool(const QString& program, const QStringList& arguments, int timeoutMs = 10000);

// Whether two colours (0xRRGGBB, any alpha ignored) agree within the
// encoder's rounding.
bool near(uint32_t a, uint32_t b, int tolerance = 24);
// The colour (0xRRGGBB) at `x`, `y` of a BGRA picture.
uint32_t rgbAt(const media::Picture& picture, int x, int y);

// The painter client (orlentis-wayland-painter) in the joined session: a
// window over the whole output whose colour changes every `intervalMs`.
class WaylandPainter {
public:
    struct Paint {
        int index = 0;
        uint32_t rgb = 0;
        double time = 0; // host clock
    };
    // The fixed patch it paints in every picture.
    static constexpr uint32_t patchRgb = 0x30d040;
    static constexpr int patchX = 100, patchY = 100, patchSize = 200;

    explicit WaylandPainter(int intervalMs);
    ~WaylandPainter();
    // Draws its window again, the same: the desktop takes that for a change
    // of the screen and sends a picture to a stream waiting for one, as it
    // does when a countdown's bubble goes.
    void redraw();
    // Waits until it has painted at least `count` times.
    bool waitForPaints(int count, int timeoutMs = 10000);
    std::vector<Paint> paints();

private:
    void readOutput();
    std::unique_ptr<QProcess> m_process;
    std::mutex m_mutex;
    std::vector<Paint> m_paints;
};

} // namespace orlentis::testing
