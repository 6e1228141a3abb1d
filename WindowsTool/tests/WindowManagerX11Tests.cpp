// The window manager end to end on a real X server with openbox: global
// shortcuts typed through XTest move a real window, read back from X.
#include "WindowsTool/WindowManager.h"

#include "OrlentisPlatform/KeyCodes.h"
#include "WindowsOps/testing/PrivateXServer.h"
#include "testsupport/TestSupport.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

using namespace orlentis;
using WA = WindowAction;

namespace {

constexpr uint32_t controlL = 0xffe3, altL = 0xffe9, superL = 0xffeb, shiftL = 0xffe1;

// Types a key combination on the X server, as the user would.
void typeCombo(xcb_connection_t* c, const KeyCombo& combo)
{
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c);
    const auto keycodeOf = [&](uint32_t keysym) {
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
        const xcb_keycode_t code = codes ? codes[0] : 0;
        free(codes);
        return code;
    };
    std::vector<xcb_keycode_t> held;
    if (combo.modifiers & KeyCombo::control)
        held.push_back(keycodeOf(controlL));
    if (combo.modifiers & KeyCombo::option)
        held.push_back(keycodeOf(altL));
    if (combo.modifiers & KeyCombo::shift)
        held.push_back(keycodeOf(shiftL));
    if (combo.modifiers & KeyCombo::command)
        held.push_back(keycodeOf(superL));
    const xcb_keycode_t key = keycodeOf(keycodes::keysym(combo.keyCode).value_or(0));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    for (xcb_keycode_t code : held)
        xcb_test_fake_input(c, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, root, 0, 0, 0);
    xcb_test_fake_input(c, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, root, 0, 0, 0);
    xcb_test_fake_input(c, XCB_KEY_RELEASE, key, XCB_CURRENT_TIME, root, 0, 0, 0);
    for (auto it = held.rbegin(); it != held.rend(); ++it)
        xcb_test_fake_input(c, XCB_KEY_RELEASE, *it, XCB_CURRENT_TIME, root, 0, 0, 0);
    xcb_flush(c);
    xcb_key_symbols_free(symbols);
}

} // namespace

TEST(WindowManagerOnX11, GlobalShortcutsMoveARealWindow)
{
    orlentis::testing::PrivateXServer server;
    if (!server.isRunning())
        GTEST_SKIP() << "Xvfb or openbox is missing";
    ASSERT_TRUE(server.splitIntoTwoMonitors());
    const uint32_t window = server.createWindow(int32_t(QCoreApplication::applicationPid()), 100, 120, 400, 300);
    ASSERT_NE(window, 0u);
    const std::vector<int> original = server.outerFrame(window);

    WindowManager manager; // X11 windows and GlobalHotKey, as in the application
    manager.start();
    ASSERT_TRUE(manager.unavailable().isEmpty());

    const ShortcutSettings& shortcuts = manager.settings();
    struct Step {
        WA action;
        std::vector<int> frame; // x, y, width, height of the outer frame
    } steps[] = {
        {WA::leftHalf, {0, 0, 480, 1080}}, // left half of the left monitor
        {WA::topLeft, {0, 0, 480, 540}},
        {WA::center, {240, 270, 480, 540}},
        {WA::larger, {225, 255, 510, 570}},
        {WA::smaller, {240, 270, 480, 540}},
        {WA::nextDisplay, {1200, 270, 480, 540}}, // same place on the right monitor
        {WA::restore, original},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(WindowActions::rawValue(step.action).toStdString());
        typeCombo(server.connection(), *shortcuts.combo(step.action));
        EXPECT_TRUE(orlentis::testing::waitUntil([&] { return server.outerFrame(window) == step.frame; }, 10000));
    }
}

TEST(WindowManagerOnX11, CombinationsTheDesktopHoldsAreUnavailable)
{
    // Openbox's own default bindings: Ctrl+Alt+arrows switch desktops.
    orlentis::testing::PrivateXServer server(true);
    if (!server.isRunning())
        GTEST_SKIP() << "Xvfb or openbox is missing";
    // Openbox grabs its keys before it manages windows: once it has framed one
    // it holds them.
    ASSERT_NE(server.createWindow(int32_t(QCoreApplication::applicationPid()), 100, 100, 300, 200), 0u);
    WindowManager manager;
    manager.start();
    EXPECT_EQ(manager.unavailable(), (QSet<WA> {WA::leftHalf, WA::rightHalf, WA::topHalf, WA::bottomHalf}));
}
