// Hot keys against a real X server (the Xvfb of the test run): key presses
// are sent with XTest from a second client, which also plays the other
// application that already holds a combination.
#include "OrlentisPlatform/GlobalHotKey.h"
#include "OrlentisPlatform/KeyCodes.h"
#include "testsupport/TestSupport.h"

#include <QCoreApplication>
#include <QSet>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

using namespace orlentis;

namespace {

// Every combination here holds all four modifiers, which no desktop binds, and
// each test uses its own keys, so tests running side by side never collide.
constexpr uint32_t allModifiers = GlobalHotKey::command | GlobalHotKey::shift | GlobalHotKey::option | GlobalHotKey::control;

constexpr uint32_t keyA = 0x00, keyS = 0x01, keyD = 0x02, keyF = 0x03, keyH = 0x04, keyG = 0x05, keyZ = 0x06,
                   keyX = 0x07, keyC = 0x08, keyV = 0x09, keyB = 0x0B, keyQ = 0x0C, keyW = 0x0D;

GlobalHotKey::Shortcut combination(uint32_t keyCode)
{
    return GlobalHotKey::Shortcut(keyCode, allModifiers, QStringLiteral("test"));
}

// Another X client: presses keys through XTest and grabs keys of its own.
class OtherClient {
public:
    OtherClient()
    {
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        m_symbols = xcb_key_symbols_alloc(m_connection);
    }
    ~OtherClient()
    {
        if (m_symbols)
            xcb_key_symbols_free(m_symbols);
        xcb_disconnect(m_connection);
    }
    bool ok() const { return m_symbols; }

    xcb_keycode_t keycode(uint32_t keysym) const
    {
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(m_symbols, keysym);
        const xcb_keycode_t code = codes ? codes[0] : 0;
        free(codes);
        return code;
    }

    // Super, Shift, Alt and Control held around the key. Other test processes
    // type on the same server: holding the server keeps their key presses out
    // of the middle of ours.
    void press(uint32_t keyCode, bool withCapsLock = false)
    {
        xcb_grab_server(m_connection);
        QList<xcb_keycode_t> keys {keycode(0xffeb), keycode(0xffe1), keycode(0xffe9), keycode(0xffe3)};
        keys.append(keycode(*keycodes::keysym(keyCode)));
        if (withCapsLock)
            tap(keycode(0xffe5));
        for (xcb_keycode_t key : keys)
            xcb_test_fake_input(m_connection, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        for (auto it = keys.rbegin(); it != keys.rend(); ++it)
            xcb_test_fake_input(m_connection, XCB_KEY_RELEASE, *it, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        if (withCapsLock)
            tap(keycode(0xffe5));
        xcb_ungrab_server(m_connection);
        sync();
    }

    // Holds the combination down for `ms`, long enough for the key to repeat.
    // The server stays held throughout, so no other process types meanwhile.
    void hold(uint32_t keyCode, int ms)
    {
        const QList<xcb_keycode_t> keys {keycode(0xffeb), keycode(0xffe1), keycode(0xffe9), keycode(0xffe3),
            keycode(*keycodes::keysym(keyCode))};
        xcb_grab_server(m_connection);
        for (xcb_keycode_t key : keys)
            xcb_test_fake_input(m_connection, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        sync();
        orlentis::testing::processEvents(ms);
        for (auto it = keys.rbegin(); it != keys.rend(); ++it)
            xcb_test_fake_input(m_connection, XCB_KEY_RELEASE, *it, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_ungrab_server(m_connection);
        sync();
    }

    // Presses until `done` holds, in case another process' typing (one that
    // does not hold the server) got in the way; false when it never held.
    bool pressUntil(uint32_t keyCode, const std::function<bool()>& done, bool withCapsLock = false)
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            press(keyCode, withCapsLock);
            if (orlentis::testing::waitUntil(done, 1000))
                return true;
        }
        return false;
    }

    // Grabs the key with all four modifiers (Mod4 Super, Mod1 Alt) and no locks.
    bool grab(uint32_t keyCode)
    {
        auto cookie = xcb_grab_key_checked(m_connection, 1, m_root, modifierMask(), keycode(*keycodes::keysym(keyCode)),
            XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        xcb_generic_error_t* error = xcb_request_check(m_connection, cookie);
        free(error);
        return !error;
    }
    void ungrab(uint32_t keyCode)
    {
        xcb_ungrab_key(m_connection, keycode(*keycodes::keysym(keyCode)), m_root, modifierMask());
        sync();
    }

private:
    static uint16_t modifierMask()
    {
        return XCB_MOD_MASK_4 | XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_1 | XCB_MOD_MASK_CONTROL;
    }
    void tap(xcb_keycode_t key)
    {
        xcb_test_fake_input(m_connection, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(m_connection, XCB_KEY_RELEASE, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }
    void sync() { free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr)); }

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
    xcb_key_symbols_t* m_symbols = nullptr;
};

class GlobalHotKeyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY") || !other.ok())
            GTEST_SKIP() << "needs the X server of scripts/run-tests.sh";
    }
    OtherClient other;
};

// Lets the hot keys' connection deliver what arrived.
void settle()
{
    orlentis::testing::processEvents(150);
}

TEST(GlobalHotKeyShortcut, KeepsItsFieldsAndClampsOutOfRangeNumbers)
{
    const GlobalHotKey::Shortcut recorder = GlobalHotKey::recorderShortcut();
    EXPECT_EQ(recorder.keyCode, 19u);
    EXPECT_EQ(recorder.modifiers, 768u);
    EXPECT_EQ(recorder.display, QStringLiteral("Shift+Super+2"));
    EXPECT_EQ(recorder, GlobalHotKey::Shortcut(19, 768, QStringLiteral("Shift+Super+2")));
    EXPECT_NE(recorder, GlobalHotKey::Shortcut(19, 768, QStringLiteral("Super+Shift+2")));
    const QSet<GlobalHotKey::Shortcut> set {recorder, GlobalHotKey::Shortcut(19, 768, QStringLiteral("Shift+Super+2")),
        GlobalHotKey::Shortcut(19, 512, QStringLiteral("Shift+Super+2"))};
    EXPECT_EQ(set.size(), 2);
    EXPECT_EQ(GlobalHotKey::Shortcut(-1, int64_t(1) << 40, {}).keyCode, 0u);
    EXPECT_EQ(GlobalHotKey::Shortcut(-1, int64_t(1) << 40, {}).modifiers, 4294967295u);
}

TEST_F(GlobalHotKeyTest, PressRunsTheActionOnTheMainThread)
{
    int runs = 0;
    QThread* ranOn = nullptr;
    auto hotKey = GlobalHotKey::create(combination(keyA), [&] {
        ++runs;
        ranOn = QThread::currentThread();
    });
    ASSERT_NE(hotKey, nullptr);
    EXPECT_TRUE(hotKey->isRegistered());
    ASSERT_TRUE(other.pressUntil(keyA, [&] { return runs == 1; }));
    EXPECT_EQ(ranOn, QCoreApplication::instance()->thread());
    // Caps Lock on does not hide the combination.
    ASSERT_TRUE(other.pressUntil(
        keyA, [&] { return runs == 2; }, true));
    hotKey->unregister();
}

TEST_F(GlobalHotKeyTest, CombinationHeldByAnotherClientIsRefused)
{
    ASSERT_TRUE(other.grab(keyS));
    bool ran = false;
    const auto first = GlobalHotKey::create(combination(keyD), [] {});
    ASSERT_NE(first, nullptr);
    const auto refused = GlobalHotKey::create(combination(keyS), [&] { ran = true; });
    EXPECT_EQ(refused, nullptr);
    // The failed registration still used up its id.
    const auto next = GlobalHotKey::create(combination(keyF), [] {});
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->id(), first->id() + 2);

    // Nothing of the refused combination stayed grabbed: once the other
    // client lets go, the combination can be registered.
    other.ungrab(keyS);
    auto later = GlobalHotKey::create(combination(keyS), [&] { ran = true; });
    ASSERT_NE(later, nullptr);
    EXPECT_TRUE(other.pressUntil(keyS, [&] { return ran; }));
    for (GlobalHotKey* key : {first.get(), next.get(), later.get()})
        key->unregister();
}

TEST_F(GlobalHotKeyTest, SameCombinationTwiceInOneProcessIsRefused)
{
    auto hotKey = GlobalHotKey::create(combination(keyH), [] {});
    ASSERT_NE(hotKey, nullptr);
    EXPECT_EQ(GlobalHotKey::create(combination(keyH), [] {}), nullptr);
    hotKey->unregister();
    auto again = GlobalHotKey::create(combination(keyH), [] {});
    EXPECT_NE(again, nullptr);
    again->unregister();
}

TEST_F(GlobalHotKeyTest, UnregisterFreesTheGrabAndIsIdempotent)
{
    int runs = 0;
    auto hotKey = GlobalHotKey::create(combination(keyG), [&] { ++runs; });
    ASSERT_NE(hotKey, nullptr);
    EXPECT_FALSE(other.grab(keyG)); // ours while registered
    hotKey->unregister();
    EXPECT_FALSE(hotKey->isRegistered());
    hotKey->unregister();
    other.press(keyG);
    settle();
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(other.grab(keyG));
    other.ungrab(keyG);
}

TEST_F(GlobalHotKeyTest, EachHotKeyRunsItsOwnAction)
{
    int zRuns = 0;
    int xRuns = 0;
    auto z = GlobalHotKey::create(combination(keyZ), [&] { ++zRuns; });
    auto x = GlobalHotKey::create(combination(keyX), [&] { ++xRuns; });
    ASSERT_NE(z, nullptr);
    ASSERT_NE(x, nullptr);
    ASSERT_TRUE(other.pressUntil(keyX, [&] { return xRuns == 1; }));
    EXPECT_EQ(zRuns, 0);
    x->unregister();
    other.press(keyX);
    ASSERT_TRUE(other.pressUntil(keyZ, [&] { return zRuns == 1; }));
    settle();
    EXPECT_EQ(xRuns, 1);
    z->unregister();
}

TEST_F(GlobalHotKeyTest, HoldingTheKeyRunsTheActionOnce)
{
    int runs = 0;
    auto hotKey = GlobalHotKey::create(combination(keyQ), [&] { ++runs; });
    ASSERT_NE(hotKey, nullptr);
    other.hold(keyQ, 1200); // the server repeats after 660 ms, 25 times a second
    settle();
    EXPECT_EQ(runs, 1);
    ASSERT_TRUE(other.pressUntil(keyQ, [&] { return runs == 2; }));
    hotKey->unregister();
}

TEST_F(GlobalHotKeyTest, DestroyingWithoutUnregisterKeepsTheCombination)
{
    int runs = 0;
    GlobalHotKey::create(combination(keyC), [&] { ++runs; }).reset();
    EXPECT_TRUE(other.pressUntil(keyC, [&] { return runs == 1; }));
    EXPECT_FALSE(other.grab(keyC));
}

TEST_F(GlobalHotKeyTest, ActionMayReRegisterTheWholeSet)
{
    // As the window manager does when shortcuts change: from inside an action.
    std::unique_ptr<GlobalHotKey> current;
    int vRuns = 0;
    int bRuns = 0;
    current = GlobalHotKey::create(combination(keyV), [&] {
        ++vRuns;
        current->unregister();
        current = GlobalHotKey::create(combination(keyB), [&] { ++bRuns; });
    });
    ASSERT_NE(current, nullptr);
    ASSERT_TRUE(other.pressUntil(keyV, [&] { return vRuns == 1 && current; }));
    other.press(keyV);
    ASSERT_TRUE(other.pressUntil(keyB, [&] { return bRuns == 1; }));
    EXPECT_EQ(vRuns, 1);
    current->unregister();
}

TEST(GlobalHotKeyWithoutServer, RefusesEverythingAndStillCountsIds)
{
    // The refused key has no counterpart on this system's keyboards.
    const auto noKey = GlobalHotKey::create(GlobalHotKey::Shortcut(0x0A, allModifiers, {}), [] {});
    EXPECT_EQ(noKey, nullptr);
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return;
    auto w = GlobalHotKey::create(combination(keyW), [] {});
    ASSERT_NE(w, nullptr);
    // Ids count from 1 in a process, failed registrations included.
    EXPECT_EQ(w->id(), 2u);
    w->unregister();
}

TEST_F(GlobalHotKeyTest, CtrlAltBackspaceIsRefusedWhenTheKeyboardEndsTheSessionWithIt)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const char name[] = "_XKB_RULES_NAMES";
    auto* atomReply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
    ASSERT_NE(atomReply, nullptr);
    const xcb_atom_t property = atomReply->atom;
    free(atomReply);
    auto* saved = xcb_get_property_reply(c, xcb_get_property(c, 0, root, property, XCB_ATOM_STRING, 0, 1024), nullptr);
    const auto setNames = [&](const QByteArray& names) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, property, XCB_ATOM_STRING, 8, uint32_t(names.size()),
            names.constData());
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    };
    const GlobalHotKey::Shortcut ctrlAltBackspace(51, GlobalHotKey::control | GlobalHotKey::option,
        QStringLiteral("Ctrl+Alt+Backspace"));

    setNames(QByteArray("evdev\0pc105\0us\0\0terminate:ctrl_alt_bksp\0", 40));
    EXPECT_EQ(GlobalHotKey::create(ctrlAltBackspace, [] {}), nullptr);

    setNames(QByteArray("evdev\0pc105\0us\0\0\0", 17));
    auto allowed = GlobalHotKey::create(ctrlAltBackspace, [] {});
    EXPECT_NE(allowed, nullptr) << "without the option it is an ordinary combination";
    if (allowed)
        allowed->unregister();

    if (saved && saved->format == 8)
        setNames(QByteArray(static_cast<const char*>(xcb_get_property_value(saved)),
            xcb_get_property_value_length(saved)));
    else
        xcb_delete_property(c, root, property);
    // A round trip, so that the restore is done before the connection goes.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    free(saved);
    xcb_disconnect(c);
}

} // namespace
