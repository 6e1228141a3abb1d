// A handle on another application's top-level window, and the narrow
// interface through which the window manager reaches windows and screens
// (X11 with EWMH in the application, a fake in tests).
#pragma once

#include "WindowsOps/ScreenGeometry.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace orlentis {

struct AXWindow {
    // The process the window belongs to.
    int32_t app = 0;
    // The window itself (on X11 the client window's id).
    uint32_t element = 0;

    // The same window is the same handle, whenever it was obtained.
    friend bool operator==(const AXWindow& a, const AXWindow& b) { return a.element == b.element; }
};

class WindowAccess {
public:
    virtual ~WindowAccess() = default;

    // The focused window of process `pid`, else its topmost window; none when
    // it has no window.
    virtual std::optional<AXWindow> focused(int32_t pid) = 0;
    // The window's outer frame as the user sees it, or none.
    virtual std::optional<WindowRect> frame(const AXWindow& window) = 0;
    // What a window settled on after setFrame: its frame once the window
    // manager applied the request, or once the window kept still on a frame
    // of its own, or when the wait ran out. None when there is no answer: the
    // window is gone, or a newer setFrame for it replaced the request.
    using FrameApplied = std::function<void(std::optional<WindowRect> frame)>;
    // Sends `frame` to the window at once and returns without waiting for
    // the window manager; `done` (may be empty) is called once on the main
    // thread when the wait is over.
    virtual void setFrame(const AXWindow& window, const WindowRect& frame, FrameApplied done) = 0;
    // Called on the main thread with each window given a frame by setFrame
    // once that window is destroyed: X reuses window ids, so whatever was
    // remembered about it must be forgotten.
    virtual void setDestroyHandler(std::function<void(const AXWindow& window)> handler) = 0;
    // The visible frame of each screen (the part not taken by panels), the
    // primary screen first.
    virtual std::vector<WindowRect> visibleFrames() = 0;
    // The process of the active window, or none.
    virtual std::optional<int32_t> frontmostProcess() = 0;
    // Called on the main thread with the process of each window that becomes
    // active from now on.
    virtual void setActivationHandler(std::function<void(int32_t pid)> handler) = 0;
    // The system's beep.
    virtual void beep() = 0;
};

} // namespace orlentis

template <>
struct std::hash<orlentis::AXWindow> {
    size_t operator()(const orlentis::AXWindow& window) const noexcept { return std::hash<uint32_t>()(window.element); }
};
