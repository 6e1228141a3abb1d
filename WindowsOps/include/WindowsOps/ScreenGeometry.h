// Rectangles of windows and screens in the window manager's coordinate space:
// points, origin at the top-left corner of the primary screen, y growing
// downwards (the space X11 root windows already use).
#pragma once

namespace orlentis {

struct WindowRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double minX() const { return x; }
    double maxX() const { return x + width; }
    double minY() const { return y; }
    double maxY() const { return y + height; }
    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }

    // Exact comparison of the four values: the restore memory relies on it.
    friend bool operator==(const WindowRect&, const WindowRect&) = default;
};

namespace ScreenGeometry {

// Converts a rectangle between a y-up space whose origin is the bottom-left
// corner of the primary screen and the y-down space above; its own inverse.
// `primaryHeight` is the height of the primary screen's full frame.
WindowRect flipped(const WindowRect& rect, double primaryHeight);

} // namespace ScreenGeometry

} // namespace orlentis
