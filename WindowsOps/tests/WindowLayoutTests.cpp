// Layout geometry of the window actions, from worked examples.
#include "WindowsOps/WindowLayout.h"

#include <gtest/gtest.h>

using namespace orlentis;
using WA = WindowAction;

namespace {

// Checks the arithmetic that turns an action, a window frame and a list of visible screen frames
// into a new frame, or into nullopt when there is nothing to do. The window's screen is chosen
// first, by overlap or else by nearest centre, and the action is then worked out within that
// screen or moved to a neighbouring one. Rectangles are x, y, width, height with y growing
// downwards, so this screen's bottom edge is at 900. Results are compared exactly, which makes the
// rounding part of what is tested.
const WindowRect mainScreen {0, 25, 1440, 875};

std::optional<WindowRect> target(WA action, WindowRect window, std::vector<WindowRect> screens = {mainScreen})
{
    return WindowLayout::target(action, window, screens);
}

} // namespace

TEST(WindowAction, RawValuesTitlesAndOrder)
{
    const auto& all = WindowActions::allCases();
    // Stops the test on a wrong count, because the index 19 below would otherwise read past a
    // shorter list.
    ASSERT_EQ(all.size(), 22u);
    EXPECT_EQ(all.front(), WA::leftHalf);
    EXPECT_EQ(all[19], WA::nextDisplay);
    EXPECT_EQ(all.back(), WA::restore);
    // The round trip would also fail if two actions shared one raw value.
    for (WA action : all)
        EXPECT_EQ(WindowActions::fromRawValue(WindowActions::rawValue(action)), action);
    EXPECT_EQ(WindowActions::rawValue(WA::centerTwoThirds), "centerTwoThirds");
    EXPECT_EQ(WindowActions::title(WA::centerTwoThirds), "Center Two Thirds");
    EXPECT_EQ(WindowActions::symbol(WA::maximize), "arrow.up.left.and.arrow.down.right");
    // Lookup is case-sensitive, so the capital L finds nothing.
    EXPECT_FALSE(WindowActions::fromRawValue("LeftHalf"));
    EXPECT_FALSE(WindowActions::fromRawValue(""));
}

struct FractionCase {
    WA action;
    WindowRect expected;
};

TEST(WindowLayout, FractionActionsOnTheVisibleFrame)
{
    // Visible frame (0, 25, 1440, 875); edges round half away from zero.
    const FractionCase cases[] = {
        {WA::leftHalf, {0, 25, 720, 875}},
        {WA::rightHalf, {720, 25, 720, 875}},
        {WA::topHalf, {0, 25, 1440, 438}}, // bottom edge 462.5 → 463
        {WA::bottomHalf, {0, 463, 1440, 437}},
        {WA::topLeft, {0, 25, 720, 438}},
        {WA::bottomRight, {720, 463, 720, 437}},
        {WA::leftThird, {0, 25, 480, 875}},
        {WA::centerThird, {480, 25, 480, 875}},
        {WA::rightThird, {960, 25, 480, 875}},
        {WA::leftTwoThirds, {0, 25, 960, 875}},
        {WA::centerTwoThirds, {240, 25, 960, 875}},
        {WA::rightTwoThirds, {480, 25, 960, 875}},
        {WA::maximize, {0, 25, 1440, 875}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WindowActions::rawValue(c.action).toStdString());
        // The window's own frame has no influence here; it only has to lie on the screen.
        EXPECT_EQ(target(c.action, {100, 100, 300, 200}), c.expected);
    }
}

TEST(WindowLayout, RoundsEdgesNotSizes)
{
    // A window at x 10.4 with width 100.4: edges 10 and 111, so width 101.
    const WindowRect screen {10.4, 0, 100.4, 50};
    // The right edge is 10.4 + 100.4 = 110.8, rounded to 111. Rounding the width by itself would
    // give 100.
    EXPECT_EQ(target(WA::maximize, {10, 0, 50, 50}, {screen}), (WindowRect {10, 0, 101, 50}));
}

TEST(WindowLayout, NothingToDo)
{
    const WindowRect w {100, 100, 300, 200};
    // Without screens no action has a target. With one screen, the display moves have nowhere to
    // go, and restore yields nothing from geometry alone.
    for (WA action : WindowActions::allCases())
        EXPECT_FALSE(WindowLayout::target(action, w, {})) << WindowActions::rawValue(action).toStdString();
    EXPECT_FALSE(target(WA::restore, w));
    EXPECT_FALSE(target(WA::nextDisplay, w));
    EXPECT_FALSE(target(WA::previousDisplay, w));
}

TEST(WindowLayout, ScreenIndex)
{
    const WindowRect a {0, 0, 1000, 800}, b {1000, 0, 1000, 800}, c {2000, 0, 1000, 800};
    EXPECT_FALSE(WindowLayout::screenIndex({0, 0, 10, 10}, {}));
    // One screen holds every window, even one far away.
    EXPECT_EQ(WindowLayout::screenIndex({5000, 5000, 10, 10}, {b}), 0u);
    // The window spans x 900 to 1200, so it covers 100 of the first screen and 200 of the second.
    EXPECT_EQ(WindowLayout::screenIndex({900, 0, 300, 100}, {a, b, c}), 1u);
    // Equal overlaps: the earlier screen.
    EXPECT_EQ(WindowLayout::screenIndex({900, 0, 200, 100}, {a, b, c}), 0u);
    // Off every screen: nearest centre; touching along an edge counts as off.
    EXPECT_EQ(WindowLayout::screenIndex({3500, 300, 100, 100}, {a, b, c}), 2u);
    // The overlap is empty, so centres decide: from (1050, 850) the second screen's (1500, 400) is
    // nearer than the first's (500, 400).
    EXPECT_EQ(WindowLayout::screenIndex({1000, 800, 100, 100}, {a, b}), 1u);
    EXPECT_EQ(target(WA::leftHalf, {3500, 300, 100, 100}, {a, b, c}), (WindowRect {2000, 0, 500, 800}));
}

TEST(WindowLayout, MaximizeHeightAndCenter)
{
    const WindowRect s {0, 25, 1000, 800};
    // Only the vertical extent is replaced; x and width stay as long as they fit the screen.
    EXPECT_EQ(target(WA::maximizeHeight, {100, 300, 400, 200}, {s}), (WindowRect {100, 25, 400, 800}));
    // Wider than the visible frame: its width, at its left edge.
    EXPECT_EQ(target(WA::maximizeHeight, {200, 300, 1400, 200}, {s}), (WindowRect {0, 25, 1000, 800}));
    // Partly left of it: pulled inside; sticking out right: pushed back.
    EXPECT_EQ(target(WA::maximizeHeight, {-50, 300, 400, 200}, {s}), (WindowRect {0, 25, 400, 800}));
    // The right edge would be at 1300, so x moves back to 1000 − 400 = 600 and the width is kept.
    EXPECT_EQ(target(WA::maximizeHeight, {900, 300, 400, 200}, {s}), (WindowRect {600, 25, 400, 800}));

    // Centred within the visible frame, not the whole display: y is 25 + (800 − 200) / 2 = 325.
    EXPECT_EQ(target(WA::center, {0, 25, 400, 200}, {s}), (WindowRect {300, 325, 400, 200}));
    // Taller than the visible frame: cut to it, starting at its top edge.
    EXPECT_EQ(target(WA::center, {0, 0, 400, 1200}, {s}), (WindowRect {300, 25, 400, 800}));
}

struct ResizeCase {
    const char* name;
    WA action;
    WindowRect window;
    // nullopt means the action is refused and the window stays as it is.
    std::optional<WindowRect> expected;
};

TEST(WindowLayout, LargerAndSmaller)
{
    const WindowRect s {0, 0, 1000, 800};
    // One step changes a dimension by 30, normally 15 on each side, and growth is kept inside the
    // screen. When shrinking, a window at the top edge stays there and gives up height at the
    // bottom, and a full-width window keeps its width; one filling the screen shrinks on all sides
    // instead. If either dimension would fall below a quarter of the screen, the whole step is
    // refused: 220 − 30 = 190 is under 200, although the width had room. Exactly a quarter is
    // allowed.
    const ResizeCase cases[] = {
        {"free window grows 15 on each side", WA::larger, {300, 300, 200, 100}, WindowRect {285, 285, 230, 130}},
        {"left-anchored grows right", WA::larger, {4, 300, 200, 100}, WindowRect {0, 285, 230, 130}},
        {"right-anchored grows left", WA::larger, {797, 300, 200, 100}, WindowRect {770, 285, 230, 130}},
        {"pushed back inside", WA::larger, {10, 10, 200, 100}, WindowRect {0, 0, 230, 130}},
        {"never wider than the screen", WA::larger, {0, 300, 990, 100}, WindowRect {0, 285, 1000, 130}},
        {"filling the screen stays", WA::larger, {0, 0, 1000, 800}, WindowRect {0, 0, 1000, 800}},
        {"filling the screen shrinks about its centre", WA::smaller, {0, 0, 1000, 800},
            WindowRect {15, 15, 970, 770}},
        {"full width keeps its width", WA::smaller, {0, 100, 1000, 400}, WindowRect {0, 115, 1000, 370}},
        {"full width, top anchored", WA::smaller, {0, 0, 1000, 400}, WindowRect {0, 0, 1000, 370}},
        {"270 of 1000 cannot shrink (240 < 250)", WA::smaller, {300, 100, 270, 400}, std::nullopt},
        {"280 of 1000 can (250)", WA::smaller, {300, 100, 280, 400}, WindowRect {315, 115, 250, 370}},
        {"height limit is a quarter of the screen", WA::smaller, {300, 100, 400, 220}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(target(c.action, c.window, {s}), c.expected);
    }
}

TEST(WindowLayout, DisplayMoves)
{
    const WindowRect a {0, 0, 1000, 800}, b {1000, 0, 2000, 800}, c {3000, 0, 1000, 800};
    // Twice as wide: width and distance from the left edge double.
    EXPECT_EQ(target(WA::nextDisplay, {100, 100, 300, 200}, {a, b}), (WindowRect {1200, 100, 600, 200}));
    // With two screens, previous and next lead to the same one, since the order wraps round.
    EXPECT_EQ(target(WA::previousDisplay, {100, 100, 300, 200}, {a, b}), (WindowRect {1200, 100, 600, 200}));
    // Capped at the target's width, and clamped inside it.
    EXPECT_EQ(target(WA::nextDisplay, {0, 0, 1400, 800}, {a, b}), (WindowRect {1000, 0, 2000, 800}));
    // Overlaps tie at 50, so the window counts as on the first screen. Scaling gives x 1000 + 2 ×
    // 950 = 2900 and width 200, which would end at 3100, so x is pulled back to 2800.
    EXPECT_EQ(target(WA::nextDisplay, {950, 100, 100, 100}, {a, b}), (WindowRect {2800, 100, 200, 100}));
    // Wrapping round with three screens.
    EXPECT_EQ(target(WA::nextDisplay, {3100, 100, 200, 200}, {a, b, c}), (WindowRect {100, 100, 200, 200}));
    // Going back from the first screen wraps to the last; equal widths leave size and offset
    // unchanged.
    EXPECT_EQ(target(WA::previousDisplay, {100, 100, 200, 200}, {a, b, c}), (WindowRect {3100, 100, 200, 200}));
}

TEST(ScreenGeometry, FlippedIsItsOwnInverse)
{
    const WindowRect platform {0, 0, 1440, 875}; // y-up, menu bar above
    // The new y is 900 − (0 + 875) = 25, the distance from the top to the upper edge. Applying it
    // again gives 900 − (25 + 875) = 0, so one function converts both ways.
    const WindowRect flipped = ScreenGeometry::flipped(platform, 900);
    EXPECT_EQ(flipped, (WindowRect {0, 25, 1440, 875}));
    EXPECT_EQ(ScreenGeometry::flipped(flipped, 900), platform);
}
