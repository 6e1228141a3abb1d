// X11 window access against a real X server with an EWMH window manager
// (a private Xvfb with openbox): finding, reading and moving real windows.
#include "WindowsOps/WindowLayout.h"
#include "WindowsOps/X11WindowAccess.h"

#include "WindowsOps/testing/PrivateXServer.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

using namespace orlentis;

namespace {

// Runs X11WindowAccess against a private X server and compares what it reports with the frames the
// server itself gives. Tests create windows through the server under a chosen process id, look up
// a handle with focused, then pass it to frame and setFrame. The window manager acts in its own
// time and setFrame answers through the event loop, so such results are awaited with waitUntil
// before they are compared. The fixture connects to its server before the test body runs and skips
// the test when the server isn't running.
class X11WindowAccessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GoogleTest builds a new fixture for each test, so windows, panels and monitor splits of
        // one test don't reach the next.
        server = std::make_unique<orlentis::testing::PrivateXServer>();
        // The skip returns from SetUp with access still null; the test body is then not run.
        if (!server->isRunning())
            GTEST_SKIP() << "Xvfb or openbox is missing";
        access = X11WindowAccess::connect(server->displayName());
        ASSERT_NE(access, nullptr);
        // Several X servers share two cores while the tests run.
        access->setSettleTimeout(5000);
    }

    // Sets the frame and waits for the window manager's answer.
    std::optional<WindowRect> setFrameAndWait(const AXWindow& window, const WindowRect& target)
    {
        bool answered = false;
        std::optional<WindowRect> applied;
        access->setFrame(window, target, [&](std::optional<WindowRect> frame) {
            answered = true;
            applied = frame;
        });
        // A timeout records a failure but lets the test go on, and the caller gets nullopt, as it
        // would for a request that was answered without a frame. The limit of 10000 is twice the
        // settle timeout given in SetUp.
        EXPECT_TRUE(orlentis::testing::waitUntil([&] { return answered; }, 10000));
        return applied;
    }

    // Asks the server instead of the class under test, so a move is confirmed independently.
    // Anything but four numbers gives a default rectangle, which shows up as a failed comparison
    // and not as a read past the end.
    WindowRect serverFrame(uint32_t window)
    {
        const auto f = server->outerFrame(window);
        return f.size() == 4 ? WindowRect {double(f[0]), double(f[1]), double(f[2]), double(f[3])} : WindowRect {};
    }

    // Declared before access, so it is destroyed after it: the connection goes away while its
    // server still exists.
    std::unique_ptr<orlentis::testing::PrivateXServer> server;
    std::unique_ptr<X11WindowAccess> access;
    // Marks the test's windows as belonging to this process. Tests that need other processes use
    // pid + 1 and pid + 2 as owners, without starting any.
    const int32_t pid = int32_t(getpid());
};

TEST(X11WindowAccessConnect, NoServerNoAccess)
{
    EXPECT_EQ(X11WindowAccess::connect(":4711"), nullptr);
}

TEST_F(X11WindowAccessTest, FindsReadsAndMovesAWindow)
{
    const uint32_t id = server->createWindow(pid, 200, 150, 400, 300);
    ASSERT_NE(id, 0u);

    const auto window = access->focused(pid);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->element, id);
    EXPECT_EQ(access->focused(pid), window) << "the same window twice is the same handle";
    EXPECT_FALSE(access->focused(pid + 100000));
    EXPECT_EQ(access->frontmostProcess(), pid);

    const auto before = access->frame(*window);
    ASSERT_TRUE(before);
    EXPECT_EQ(*before, serverFrame(id));
    // The window was created 300 high, so a greater height can only come from the decoration
    // around it.
    EXPECT_GT(before->height, 300) << "the outer frame includes the title bar";

    const auto screens = access->visibleFrames();
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(screens[0], (WindowRect {0, 0, 1920, 1080}));

    for (WindowAction action : {WindowAction::leftHalf, WindowAction::bottomRight, WindowAction::center}) {
        // The frame is read again in each round, because every action starts from where the one
        // before left the window.
        const auto target = WindowLayout::target(action, *access->frame(*window), screens);
        ASSERT_TRUE(target);
        // Both sides are optionals, so a missing answer fails here just as a wrong frame does.
        EXPECT_EQ(setFrameAndWait(*window, *target), target) << WindowActions::rawValue(action).toStdString();
        EXPECT_EQ(serverFrame(id), *target);
    }
    access->beep();
}

TEST_F(X11WindowAccessTest, MaximisedWindowsAreUnmaximisedFirst)
{
    const uint32_t id = server->createWindow(pid, 100, 100, 400, 300);
    ASSERT_NE(id, 0u);
    const auto window = access->focused(pid);
    ASSERT_TRUE(window);
    // The change is made behind the back of access and takes effect later; the width of the whole
    // screen, 1920, tells when it has.
    server->maximize(id);
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return access->frame(*window)->width == 1920; }, 5000));

    EXPECT_EQ(setFrameAndWait(*window, {0, 0, 960, 1080}), (WindowRect {0, 0, 960, 1080}));
}

TEST_F(X11WindowAccessTest, ScreensFollowRandrMonitors)
{
    ASSERT_TRUE(server->splitIntoTwoMonitors());
    const auto screens = access->visibleFrames();
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(screens[0], (WindowRect {0, 0, 960, 1080}));
    EXPECT_EQ(screens[1], (WindowRect {960, 0, 960, 1080}));

    const uint32_t id = server->createWindow(pid, 100, 100, 300, 200);
    ASSERT_NE(id, 0u);
    const auto window = access->focused(pid);
    const auto target = WindowLayout::target(WindowAction::nextDisplay, *access->frame(*window), screens);
    ASSERT_TRUE(target);
    // The window starts at x = 100 on the left monitor, so the next display is the right one,
    // which begins at 960.
    EXPECT_GE(target->x, 960);
    EXPECT_EQ(setFrameAndWait(*window, *target), *target);
    EXPECT_EQ(serverFrame(id), *target);
}

TEST_F(X11WindowAccessTest, PanelsAreLeftOutOfTheVisibleFrame)
{
    ASSERT_TRUE(server->addTopPanel(30));
    // The panel takes 30 off the top: y becomes 30 and the height 1080 - 30 = 1050.
    EXPECT_EQ(access->visibleFrames(), (std::vector<WindowRect> {{0, 30, 1920, 1050}}));
    ASSERT_TRUE(server->splitIntoTwoMonitors());
    // The window manager works the panel into the new monitors in its own time.
    const std::vector<WindowRect> expected {{0, 30, 960, 1050}, {960, 30, 960, 1050}};
    std::vector<WindowRect> frames;
    // The result of the wait is not checked; after a timeout the comparison below fails and prints
    // the frames last seen.
    orlentis::testing::waitUntil([&] {
        frames = access->visibleFrames();
        return frames == expected;
    },
        5000);
    EXPECT_EQ(frames, expected);
}

TEST_F(X11WindowAccessTest, ClientSideShadowsAreNotPartOfTheFrame)
{
    // A window that draws its own shadow, 12 pixels on each side (20 below).
    const uint32_t id = server->createWindow(pid, 300, 200, 424, 332);
    ASSERT_NE(id, 0u);
    // The extents are given in the order left, right, top, bottom.
    server->setCardinals(id, "_GTK_FRAME_EXTENTS", {12, 12, 12, 20});
    const auto window = access->focused(pid);
    ASSERT_TRUE(window);
    const WindowRect outer = serverFrame(id);
    const auto frame = access->frame(*window);
    ASSERT_TRUE(frame);
    // The left and right shadows take 12 + 12 = 24 off the width, the top and bottom ones 12 + 20
    // = 32 off the height.
    EXPECT_EQ(*frame, (WindowRect {outer.x + 12, outer.y + 12, outer.width - 24, outer.height - 32}));

    EXPECT_EQ(setFrameAndWait(*window, {0, 0, 960, 1080}), (WindowRect {0, 0, 960, 1080}));
    // The shadow lies beyond the screen's edge, where nothing is lost.
    EXPECT_EQ(serverFrame(id).x, -12);
}

TEST_F(X11WindowAccessTest, FollowsActivationOfOtherProcesses)
{
    std::vector<int32_t> activated;
    access->setActivationHandler([&](int32_t p) { activated.push_back(p); });
    ASSERT_NE(server->createWindow(pid + 1, 100, 100, 300, 200), 0u);
    // Only the latest entry counts, as other activations may be reported before it. The check for
    // empty must come first, since back() needs an element.
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return !activated.empty() && activated.back() == pid + 1; }, 5000));
    ASSERT_NE(server->createWindow(pid + 2, 500, 100, 300, 200), 0u);
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return activated.back() == pid + 2; }, 5000));

    // The earlier process's window is still found, below the active one.
    const auto earlier = access->focused(pid + 1);
    ASSERT_TRUE(earlier);
    EXPECT_NE(earlier, access->focused(pid + 2));
    EXPECT_EQ(access->frontmostProcess(), pid + 2);
}

TEST_F(X11WindowAccessTest, FullScreenWindowsLeaveFullScreenWithoutBlocking)
{
    const uint32_t id = server->createWindow(pid, 100, 100, 400, 300);
    ASSERT_NE(id, 0u);
    const auto window = access->focused(pid);
    ASSERT_TRUE(window);
    server->fullScreen(id);
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return access->frame(*window)->width == 1920; }, 5000));

    bool answered = false;
    std::optional<WindowRect> applied;
    access->setFrame(*window, {0, 0, 960, 1080}, [&](std::optional<WindowRect> frame) {
        answered = true;
        applied = frame;
    });
    // The request is out; the answer comes through the event loop.
    EXPECT_FALSE(answered);
    EXPECT_EQ(access->pendingFrames(), 1);
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return answered; }, 10000));
    EXPECT_EQ(applied, (WindowRect {0, 0, 960, 1080}));
    EXPECT_EQ(serverFrame(id), (WindowRect {0, 0, 960, 1080}));
    EXPECT_EQ(access->pendingFrames(), 0);
}

TEST_F(X11WindowAccessTest, ANewerFrameReplacesTheWaitForTheOlder)
{
    const uint32_t id = server->createWindow(pid, 100, 100, 400, 300);
    ASSERT_NE(id, 0u);
    const auto window = access->focused(pid);
    ASSERT_TRUE(window);
    std::vector<std::optional<WindowRect>> answers;
    // No events are processed between the two calls, so the second request arrives while the first
    // is still waiting.
    access->setFrame(*window, {0, 0, 960, 540}, [&](std::optional<WindowRect> f) { answers.push_back(f); });
    access->setFrame(*window, {960, 0, 960, 540}, [&](std::optional<WindowRect> f) { answers.push_back(f); });
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return answers.size() == 2; }, 10000));
    // The replaced callback is still called, with nullopt and before the newer one, so a caller
    // gets one answer per request.
    EXPECT_EQ(answers[0], std::nullopt) << "the replaced request has no answer of its own";
    EXPECT_EQ(answers[1], (WindowRect {960, 0, 960, 540}));
}

TEST_F(X11WindowAccessTest, ReportsDestroyedWindowsItMoved)
{
    const uint32_t moved = server->createWindow(pid, 100, 100, 400, 300);
    ASSERT_NE(moved, 0u);
    const auto window = access->focused(pid);
    ASSERT_TRUE(window);
    // Created after the handle was taken, so window still refers to the first window although this
    // one is newer.
    const uint32_t untouched = server->createWindow(pid + 1, 600, 100, 300, 200);
    ASSERT_NE(untouched, 0u);
    ASSERT_TRUE(setFrameAndWait(*window, {0, 0, 960, 540}));

    std::vector<uint32_t> destroyed;
    access->setDestroyHandler([&](const AXWindow& w) { destroyed.push_back(w.element); });
    server->destroyWindow(untouched);
    server->destroyWindow(moved);
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return !destroyed.empty(); }, 5000));
    // Gives a surplus report time to arrive; without it, the wait could end before a wrong second
    // entry shows up.
    orlentis::testing::processEvents(100);
    EXPECT_EQ(destroyed, std::vector<uint32_t> {moved}) << "only windows it was asked to move are followed";
}

} // namespace
