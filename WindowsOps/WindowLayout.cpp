// Layout of the window actions; see WindowLayout.h.
#include "WindowsOps/WindowLayout.h"

#include <algorithm>
#include <cmath>

namespace orlentis::WindowLayout {

namespace {

// Computes where a window should go for an action, given its frame and the screens' usable frames,
// with y growing downwards. The target function first picks the window's screen, then either
// scales a fixed set of fractions to it or works from the window's own frame. Growing and
// shrinking treat each axis alone and keep edges that touch the screen in place. The result is
// rounded to whole coordinates at the very end, and an empty result means there is no frame to
// apply.
constexpr double anchorTolerance = 5;

struct Fractions {
    double x, y, width, height;
};

// Gives the part of the screen an action covers, measured from its top-left corner. Empty means
// that the action has no fixed part and target must work it out by other means.
std::optional<Fractions> fractions(WindowAction action)
{
    constexpr double third = 1.0 / 3.0;
    constexpr double twoThirds = 2.0 / 3.0;
    constexpr double sixth = 1.0 / 6.0;
    switch (action) {
    case WindowAction::leftHalf:
        return Fractions {0, 0, 0.5, 1};
    case WindowAction::rightHalf:
        return Fractions {0.5, 0, 0.5, 1};
    case WindowAction::topHalf:
        return Fractions {0, 0, 1, 0.5};
    case WindowAction::bottomHalf:
        return Fractions {0, 0.5, 1, 0.5};
    case WindowAction::topLeft:
        return Fractions {0, 0, 0.5, 0.5};
    case WindowAction::topRight:
        return Fractions {0.5, 0, 0.5, 0.5};
    case WindowAction::bottomLeft:
        return Fractions {0, 0.5, 0.5, 0.5};
    case WindowAction::bottomRight:
        return Fractions {0.5, 0.5, 0.5, 0.5};
    case WindowAction::leftThird:
        return Fractions {0, 0, third, 1};
    case WindowAction::centerThird:
        return Fractions {third, 0, third, 1};
    case WindowAction::rightThird:
        return Fractions {twoThirds, 0, third, 1};
    case WindowAction::leftTwoThirds:
        return Fractions {0, 0, twoThirds, 1};
    case WindowAction::centerTwoThirds:
        // A sixth is left free on each side: on a screen 1200 wide starting at 0, the window runs
        // from 200 to 1000.
        return Fractions {sixth, 0, twoThirds, 1};
    case WindowAction::rightTwoThirds:
        return Fractions {third, 0, twoThirds, 1};
    default:
        return std::nullopt;
    }
}

double overlapArea(const WindowRect& a, const WindowRect& b)
{
    const double width = std::min(a.maxX(), b.maxX()) - std::max(a.minX(), b.minX());
    const double height = std::min(a.maxY(), b.maxY()) - std::max(a.minY(), b.minY());
    // Both signs must be tested before multiplying: a gap on both axes, say -10 and -20, would
    // otherwise give an area of 200.
    if (width <= 0 || height <= 0)
        return 0;
    return width * height;
}

// Rounds the edges, not the sizes, so that adjacent halves meet exactly.
// std::round goes half away from zero.
WindowRect roundedEdges(const WindowRect& r)
{
    const double left = std::round(r.minX());
    const double top = std::round(r.minY());
    return {left, top, std::round(r.maxX()) - left, std::round(r.maxY()) - top};
}

// One axis of `resized`: the window's start and length against the screen's.
void resizeAxis(double& start, double& length, double windowMin, double windowLength, double screenMin,
    double screenMax, bool anchorLow, bool anchorHigh, double delta)
{
    // Rounds down so the start moves by a whole number when the delta is odd: with 25 the start
    // moves 12 back and the end 13 forward.
    const double half = std::floor(delta / 2);
    const double newLength = std::min(screenMax - screenMin, std::max(0.0, windowLength + delta));
    // A window touching both edges keeps the full length of this axis whatever the delta. A left
    // half therefore changes its width but stays full height.
    if (anchorLow && anchorHigh) {
        start = screenMin;
        length = screenMax - screenMin;
        return;
    }
    if (anchorLow)
        start = screenMin;
    else if (anchorHigh)
        start = screenMax - newLength;
    else
        start = windowMin - half;
    // Pushes the window back inside the screen. On a screen from 0 to 1000, a free window at 890
    // with length 100 and delta 30 gets start 875 and length 130, which would end at 1005, so it
    // starts at 870. As the length never exceeds the screen's, the second test does not undo the
    // first.
    if (start < screenMin)
        start = screenMin;
    if (start > screenMax - newLength)
        start = screenMax - newLength;
    length = newLength;
}

} // namespace

std::optional<size_t> screenIndex(const WindowRect& window, const std::vector<WindowRect>& screens)
{
    if (screens.empty())
        return std::nullopt;
    if (screens.size() == 1)
        return 0;
    size_t best = 0;
    double bestOverlap = overlapArea(window, screens[0]);
    for (size_t i = 1; i < screens.size(); ++i) {
        const double overlap = overlapArea(window, screens[i]);
        // Strictly greater, so on equal overlap the earlier screen wins.
        if (overlap > bestOverlap) {
            best = i;
            bestOverlap = overlap;
        }
    }
    if (bestOverlap > 0)
        return best;
    // Reached when the window overlaps no screen; the one whose centre is closest is taken
    // instead.
    const auto distance = [&](const WindowRect& s) {
        return std::hypot(s.midX() - window.midX(), s.midY() - window.midY());
    };
    size_t nearest = 0;
    double nearestDistance = distance(screens[0]);
    for (size_t i = 1; i < screens.size(); ++i) {
        const double d = distance(screens[i]);
        if (d < nearestDistance) {
            nearest = i;
            nearestDistance = d;
        }
    }
    return nearest;
}

WindowRect resized(const WindowRect& w, double delta, const WindowRect& s)
{
    // An edge up to and including 5 away counts as touching, and resizeAxis then puts it exactly
    // on the screen's edge.
    bool left = std::abs(w.minX() - s.minX()) <= anchorTolerance;
    bool right = std::abs(w.maxX() - s.maxX()) <= anchorTolerance;
    bool top = std::abs(w.minY() - s.minY()) <= anchorTolerance;
    bool bottom = std::abs(w.maxY() - s.maxY()) <= anchorTolerance;
    // A window that fills the screen shrinks about its centre.
    if (delta < 0 && left && right && top && bottom)
        left = right = top = bottom = false;

    WindowRect r;
    resizeAxis(r.x, r.width, w.minX(), w.width, s.minX(), s.maxX(), left, right, delta);
    resizeAxis(r.y, r.height, w.minY(), w.height, s.minY(), s.maxY(), top, bottom, delta);
    return r;
}

WindowRect moved(const WindowRect& w, const WindowRect& from, const WindowRect& to)
{
    // Position and size scale by the ratio of the screens, so the source must have a width and
    // height other than zero. Example: a window at 500, 500 wide, on a screen 1000 wide from 0,
    // moved to one 2000 wide from 1000, lands at 2000 and is 1000 wide.
    const double sx = to.width / from.width;
    const double sy = to.height / from.height;
    WindowRect r;
    r.width = std::min(to.width, w.width * sx);
    r.height = std::min(to.height, w.height * sy);
    r.x = to.minX() + sx * (w.minX() - from.minX());
    r.y = to.minY() + sy * (w.minY() - from.minY());
    // The size was capped to the new screen above, so there is room for both limits on each axis.
    if (r.x < to.minX())
        r.x = to.minX();
    if (r.x > to.maxX() - r.width)
        r.x = to.maxX() - r.width;
    if (r.y < to.minY())
        r.y = to.minY();
    if (r.y > to.maxY() - r.height)
        r.y = to.maxY() - r.height;
    return r;
}

std::optional<WindowRect> target(WindowAction action, const WindowRect& w, const std::vector<WindowRect>& screens)
{
    const auto index = screenIndex(w, screens);
    if (!index)
        return std::nullopt;
    const size_t i = *index;
    const size_t n = screens.size();
    const WindowRect& s = screens[i];

    std::optional<WindowRect> result;
    if (const auto f = fractions(action)) {
        result = WindowRect {s.minX() + s.width * f->x, s.minY() + s.height * f->y, s.width * f->width,
            s.height * f->height};
    } else {
        switch (action) {
        case WindowAction::maximize:
            result = s;
            break;
        case WindowAction::maximizeHeight: {
            // Only the vertical extent changes; width and x stay unless they do not fit the
            // screen.
            const double width = std::min(w.width, s.width);
            double x = w.minX();
            if (x < s.minX())
                x = s.minX();
            if (x > s.maxX() - width)
                x = s.maxX() - width;
            result = WindowRect {x, s.minY(), width, s.height};
            break;
        }
        case WindowAction::center: {
            const double width = std::min(w.width, s.width);
            const double height = std::min(w.height, s.height);
            result = WindowRect {s.midX() - width / 2, s.midY() - height / 2, width, height};
            break;
        }
        case WindowAction::larger:
            result = resized(w, +sizeStep, s);
            break;
        case WindowAction::smaller: {
            // The limit is checked before rounding, and falling short on either axis refuses the
            // whole step.
            const WindowRect r = resized(w, -sizeStep, s);
            // The limit is a quarter of the visible frame, not of the window.
            if (r.width < s.width * 0.25 || r.height < s.height * 0.25)
                return std::nullopt;
            result = r;
            break;
        }
        case WindowAction::nextDisplay:
            if (n < 2)
                return std::nullopt;
            result = moved(w, s, screens[(i + 1) % n]);
            break;
        case WindowAction::previousDisplay:
            if (n < 2)
                return std::nullopt;
            // Adding n first keeps the unsigned index from wrapping below zero: with three
            // screens, 0 goes to 2.
            result = moved(w, s, screens[(i + n - 1) % n]);
            break;
        default:
            return std::nullopt;
        }
    }
    // Example: on a screen 1001 wide from 0, the halves meet at 500.5, which both round to 501,
    // giving widths of 501 and 500 without a gap.
    return roundedEdges(*result);
}

} // namespace orlentis::WindowLayout
