// Watching the X server's monitors while something depends on them (a
// recording of a display, the recorder's list of displays). The server sends
// no event when a client adds or removes a monitor that has no output of its
// own (`xrandr --setmonitor`, `--delmonitor`), so the monitors are read again
// at a steady period on a thread of the watch's own, over a connection of its
// own, and a change is reported from that thread.
#pragma once

#include "RecorderKit/CaptureSetup.h"
#include "RecorderKit/RecorderError.h"
#include "RecorderKit/x11/X11Desktop.h"

#include <QSize>
#include <chrono>
#include <condition_variable>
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
    using Changed = std::function<void(const DisplayLayout& layout)>;

    // Reads the layout now (initial()), then every `period` on the watch's
    // thread, calling `changed` there with each layout that differs from the
    // one before; a connection that breaks is reported once as a layout
    // without monitors. Throws X11Error without an X server.
    X11DisplayWatch(std::chrono::milliseconds period, Changed changed);
    // Stops the thread and waits for it: never from inside `changed`.
    ~X11DisplayWatch();
    X11DisplayWatch(const X11DisplayWatch&) = delete;
    X11DisplayWatch& operator=(const X11DisplayWatch&) = delete;

    const DisplayLayout& initial() const { return m_initial; }

private:
    void run(std::chrono::milliseconds period);

    std::shared_ptr<X11Connection> m_connection;
    Changed m_changed;
    DisplayLayout m_initial;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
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
