// The geometry of the window actions: from an action, a window's frame and
// the visible frames of the screens to the window's new frame. Pure functions.
#pragma once

#include "WindowsOps/ScreenGeometry.h"
#include "WindowsOps/WindowAction.h"

#include <optional>
#include <vector>

namespace orlentis::WindowLayout {

// The step by which `larger` grows and `smaller` shrinks a window.
inline constexpr double sizeStep = 30;

// The new frame of `window` for `action`, or none when the action has nothing
// to do (restore, no screen, a single screen for a display move, a shrink
// below a quarter of the visible frame). `screens` are visible frames in the
// platform's screen order.
std::optional<WindowRect> target(WindowAction action, const WindowRect& window,
    const std::vector<WindowRect>& screens);

// The index of the screen that holds `window`: the largest overlap, earliest
// on ties, else the nearest centre; none for an empty list.
std::optional<size_t> screenIndex(const WindowRect& window, const std::vector<WindowRect>& screens);

// `window` grown (delta > 0) or shrunk inside `screen`, keeping the edges that
// lie within 5 points of the screen's edges.
WindowRect resized(const WindowRect& window, double delta, const WindowRect& screen);

// `window` carried from screen `from` to screen `to`, keeping its relative
// place and size.
WindowRect moved(const WindowRect& window, const WindowRect& from, const WindowRect& to);

} // namespace orlentis::WindowLayout
