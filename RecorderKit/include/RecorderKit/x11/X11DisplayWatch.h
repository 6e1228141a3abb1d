// Watching the X server's monitors, its client windows and what it draws,
// for whatever depends on them (a recording of a display, the recorder's
// lists of displays and windows, its preview). One watch per process and X
// server, shared by everyone following it at the time: one connection of its
// own and one thread that sleeps until the server speaks. It selects on the
// root window:
// - RandR's screen, CRTC and output notifications, and the root window's own
//   configure notification, which the server also sends when a client sets
//   or deletes a monitor (`xrandr --setmonitor`, `--delmonitor`): the
//   monitors are read again then;
// - the root's children mapped, unmapped or destroyed and the window
//   manager's client lists changed (_NET_CLIENT_LIST, _STACKING): a window
//   opened, closed, minimised, restored or raised;
// - while someone follows the pictures, XDamage on the root window, reported
//   once a change has been drawn and then not again until the watch takes
//   it, at most once a period; drawing inside this process's own windows
//   does not count (a preview of the screen shows the page showing it).
// Every report is made on the watch's thread.
#pragma once

#include "RecorderKit/CaptureSetup.h"
#include "RecorderKit/RecorderError.h"
#include "RecorderKit/x11/X11Desktop.h"

#include <QRect>
#include <QSize>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace orlentis {

// The monitors and the size of the screen (the root window) they lie on.
struct DisplayLayout {
    std::vector<XMonitor> monitors;
    QSize screen;

    bool operator==(const DisplayLayout& other) const;
    // Read now; throws X11Error when the connection broke.
    static DisplayLayout read(const X11Connection& connection);
};

class X11DisplayWatch {
public:
    // What one follower is told; each part may be left out.
    struct Follower {
        // Each layout that differs from the one before; a connection that
        // breaks is told once as a layout without monitors.
        std::function<void(const DisplayLayout& layout)> layout;
        // The client windows changed (their list, order or visibility).
        std::function<void()> windows;
        // Something was drawn inside `pictureArea` (root pixels; anywhere
        // when null) outside this process's windows, told at most once
        // every `picturePeriod`.
        std::function<void()> picture;
        QRect pictureArea;
        std::chrono::milliseconds picturePeriod {1000};
    };

    // Ends the following when dropped: no call to it runs after the
    // destructor returns. Never dropped from inside one of its own calls.
    class Following {
    public:
        ~Following();
        Following(const Following&) = delete;
        Following& operator=(const Following&) = delete;
        // The layout when the following began, read then.
        const DisplayLayout& initial() const { return m_initial; }

    private:
        friend class X11DisplayWatch;
        Following(std::shared_ptr<X11DisplayWatch> watch, int id, DisplayLayout initial);
        std::shared_ptr<X11DisplayWatch> m_watch;
        int m_id;
        DisplayLayout m_initial;
    };

    // Follows the X server of $DISPLAY through the watch of this process,
    // started for its first follower and ended after its last. Throws
    // X11Error without an X server.
    static std::unique_ptr<Following> follow(Follower follower);

    ~X11DisplayWatch();
    X11DisplayWatch(const X11DisplayWatch&) = delete;
    X11DisplayWatch& operator=(const X11DisplayWatch&) = delete;

private:
    struct Server;
    X11DisplayWatch();
    // Adds the follower and gives the layout it starts from.
    int add(Follower follower, DisplayLayout& initial);
    void remove(int id);
    void wakeThread();
    void run();
    // Marks the server lost and tells every follower so.
    void loseServer();
    void followPictures();
    void takeDamage();
    std::vector<QRect> ownWindowFrames() const;
    void readOwnWindows();

    std::unique_ptr<Server> m_server;
    // Held while followers are added, removed or called.
    mutable std::mutex m_followersMutex;
    std::vector<std::pair<int, Follower>> m_followers;
    int m_nextID = 1;
    std::thread m_thread;
};

// Why a recording of `setup`'s display, or of its area, cannot go on
// truthfully in `layout`: the display is gone (no monitor of its id, or not
// on the screen any more), or it changed its size or place so that the
// pictures grabbed where it was would no longer show it. An area goes on
// while its display keeps its top-left corner and still holds the area; a
// whole display only while its frame stays as it was. Nothing for a window.
std::optional<RecorderError> displayLoss(const CaptureSetup& setup, const DisplayLayout& layout);

} // namespace orlentis
