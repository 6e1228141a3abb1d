// The window manager's controller over fake windows and hot keys: settings,
// registration, actions with their beeps, restore, and key recording.
#include "WindowsTool/WindowManager.h"

#include "Fakes.h"
#include "testsupport/TestSupport.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QSettings>
#include <QWidget>
#include <gtest/gtest.h>

using namespace orlentis;
using namespace orlentis::testing;
using WA = WindowAction;

namespace {

// Drives a WindowManager over the fakes and checks what comes out: frames, beeps, registrations,
// signals and stored settings. The fixture gives each of its tests empty settings, granted
// accessibility and one editor window in the active application; make() then builds a manager on
// the shared fake states. Stored settings must be written before make(), because the manager loads
// them when constructed, while window state can be changed at any time. Hot keys exist only after
// start() or a settings change, but perform() works without either. Two plain tests at the end
// cover key translation and the action groups.
constexpr int32_t otherApp = 4242;
constexpr uint32_t editorWindow = 77;
constexpr uint32_t ctrlAlt = KeyCombo::control | KeyCombo::option;

class WindowManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Settings persist between tests and runs; without clearing them, a shortcut changed by
        // one test would be loaded by the next.
        QSettings().clear();
        probe = std::make_shared<FixedAccessibility>(true);
        PermissionCenter::setProbe(probe);
        windows->frames[editorWindow] = {100, 100, 400, 300};
        windows->focusedByPid[otherApp] = editorWindow;
        windows->frontmost = otherApp;
    }
    // The probe is set process-wide, so it would otherwise stay in force after the fixture is
    // gone.
    void TearDown() override { PermissionCenter::setProbe(nullptr); }

    std::unique_ptr<WindowManager> make()
    {
        // Each call wraps the same two states, so a second manager in one test sees the same
        // windows and hot keys.
        return std::make_unique<WindowManager>(std::make_unique<FakeWindowAccess>(windows),
            std::make_unique<FakeHotKeys>(hotKeys));
    }

    // A key press as the application receives it.
    static void type(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // The widget has no link to the manager. It only has to receive an event, since
        // sendEvent() passes it through application-wide event filters first.
        QWidget target;
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QCoreApplication::sendEvent(&target, &press);
    }

    WindowRect frame() const { return windows->frames.at(editorWindow); }

    std::shared_ptr<FakeWindowAccess::State> windows = std::make_shared<FakeWindowAccess::State>();
    std::shared_ptr<FakeHotKeys::State> hotKeys = std::make_shared<FakeHotKeys::State>();
    std::shared_ptr<FixedAccessibility> probe;
};

TEST_F(WindowManagerTest, FirstLaunchRegistersEveryDefaultOnce)
{
    auto manager = make();
    EXPECT_TRUE(manager->shortcutsEnabled());
    EXPECT_TRUE(manager->settings().isAllDefault());
    EXPECT_EQ(hotKeys->registrations, 0) << "nothing before start()";

    manager->start();
    EXPECT_EQ(hotKeys->registered.size(), 22u);
    EXPECT_TRUE(manager->unavailable().isEmpty());
    // Nothing was activated during the test: start() takes the application already in front as the
    // last other one.
    EXPECT_EQ(manager->lastOtherApp(), otherApp);
    EXPECT_TRUE(hotKeys->press({123, ctrlAlt}));
    // The left half of the 1000 by 800 screen: 1000 / 2 = 500 wide, at full height.
    EXPECT_EQ(frame(), (WindowRect {0, 0, 500, 800}));

    manager->start();
    // A second round of registration would have brought the count to 44.
    EXPECT_EQ(hotKeys->registrations, 22) << "start() works once";
}

TEST_F(WindowManagerTest, RefusedHotKeysAreUnavailableAndSwitchingOffClearsThem)
{
    hotKeys->refused = {{123, ctrlAlt}, {124, ctrlAlt}}; // the desktop switches workspaces with these
    auto manager = make();
    int unavailableSignals = 0;
    QObject::connect(manager.get(), &WindowManager::unavailableChanged, [&] { ++unavailableSignals; });
    manager->start();
    EXPECT_EQ(manager->unavailable(), (QSet<WA> {WA::leftHalf, WA::rightHalf}));
    // Refusals do not stop the rest: 22 actions less the two refused leave 20.
    EXPECT_EQ(hotKeys->registered.size(), 20u);

    manager->setShortcutsEnabled(false);
    EXPECT_TRUE(hotKeys->registered.empty());
    // An action counts as unavailable only if its registration was tried and refused, so switching
    // off empties the set.
    EXPECT_TRUE(manager->unavailable().isEmpty());
    EXPECT_EQ(QSettings().value("windows.shortcutsEnabled").toBool(), false);

    manager->setShortcutsEnabled(true);
    EXPECT_EQ(hotKeys->registered.size(), 20u);
    EXPECT_EQ(manager->unavailable().size(), 2);
    // One signal per change of the set: two actions after start(), none after switching off, two
    // again after switching on.
    EXPECT_EQ(unavailableSignals, 3);
}

TEST_F(WindowManagerTest, StoredSettings)
{
    QSettings().setValue("windows.shortcutsEnabled", false);
    // A null under "changes" means the shortcut was removed, which differs from having no entry,
    // where the default applies.
    QSettings().setValue("windows.shortcuts", QByteArray(R"({"changes":{"center":null}})"));
    {
        // The scope ends the first manager before the stored value is replaced for the second.
        auto manager = make();
        manager->start();
        EXPECT_FALSE(manager->shortcutsEnabled());
        EXPECT_TRUE(hotKeys->registered.empty());
        EXPECT_TRUE(manager->unavailable().isEmpty());
        EXPECT_EQ(manager->settings().combo(WA::center), std::nullopt);
    }

    // Unreadable stored shortcuts: all defaults, replaced at the next change.
    QSettings().setValue("windows.shortcuts", QByteArray("{\"changes\": 7"));
    auto manager = make();
    EXPECT_TRUE(manager->settings().isAllDefault());
    // The action already has its default, yet the reset still saves. That is what replaces the
    // unreadable text, and settings without changes are stored as an empty "changes" object.
    manager->resetShortcut(WA::center);
    EXPECT_EQ(QSettings().value("windows.shortcuts").toByteArray(), QByteArray(R"({"changes":{}})"));
}

TEST_F(WindowManagerTest, SettingEqualValuesStoresAndRegistersWithoutNotifying)
{
    auto manager = make();
    manager->start();
    int enabledSignals = 0, settingsSignals = 0;
    QObject::connect(manager.get(), &WindowManager::shortcutsEnabledChanged, [&] { ++enabledSignals; });
    QObject::connect(manager.get(), &WindowManager::settingsChanged, [&] { ++settingsSignals; });
    const int before = hotKeys->registrations;
    manager->setShortcutsEnabled(true);
    // Passes the manager a reference to its own settings, so setSettings() must cope with an
    // argument that is the very object it assigns to.
    manager->setSettings(manager->settings());
    // Two setters, each registering all 22 hot keys again: 2 * 22 = 44.
    EXPECT_EQ(hotKeys->registrations, before + 44);
    EXPECT_EQ(enabledSignals, 0);
    EXPECT_EQ(settingsSignals, 0);
    EXPECT_TRUE(QSettings().contains("windows.shortcuts"));
}

TEST_F(WindowManagerTest, FailuresOnlyBeep)
{
    auto manager = make();
    // Added here and erased two lines below, so what remains is process 91 focusing window 90,
    // which has no frame.
    windows->frames[90] = {};
    windows->focusedByPid[91] = 90;
    windows->frames.erase(90); // a window whose frame cannot be read
    struct Case {
        const char* name;
        WA action;
        std::optional<int32_t> pid;
    } cases[] = {
        {"no process", WA::leftHalf, std::nullopt},
        {"process without windows", WA::leftHalf, 999},
        {"unreadable frame", WA::leftHalf, 91},
        {"restore of a window never moved", WA::restore, otherApp},
        {"next display with one screen", WA::nextDisplay, otherApp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Beeps are compared with the count before each case, as they add up over the loop;
        // setFrameCalls must stay at zero throughout.
        const int beeps = windows->beeps;
        manager->perform(c.action, c.pid);
        EXPECT_EQ(windows->beeps, beeps + 1);
        EXPECT_EQ(windows->setFrameCalls, 0);
    }
    // With no screen there is no area to place a window in, so no frame may be set.
    windows->screens.clear();
    manager->perform(WA::maximize, otherApp);
    EXPECT_EQ(windows->setFrameCalls, 0);
}

TEST_F(WindowManagerTest, WithoutAccessibilityEveryActionBeepsAndAsksAgain)
{
    // Replaces the granting probe from SetUp() before the manager exists, so no check sees the old
    // answer.
    probe = std::make_shared<FixedAccessibility>(false);
    PermissionCenter::setProbe(probe);
    auto manager = make();
    manager->start();
    hotKeys->press({123, ctrlAlt});
    manager->perform(WA::maximize, otherApp);
    // One beep for the hot key and one for the direct call. It also shows that hot keys are
    // registered without the permission, since the press reached the manager.
    EXPECT_EQ(windows->beeps, 2);
    EXPECT_EQ(windows->setFrameCalls, 0);
    // Each refused action asks once more, off the main thread.
    EXPECT_TRUE(waitUntil([&] { return probe->asked >= 4; }, 5000));
    // Lets anything still queued for the main thread run, so that a late move would be caught by
    // the next check.
    processEvents(50);
    EXPECT_EQ(windows->setFrameCalls, 0) << "not performed even after asking";
}

TEST_F(WindowManagerTest, HotKeysActOnTheFrontmostApplicationEvenThisOne)
{
    // The test's own process takes the part of Orlentis, with window 5 as its focused window.
    const int32_t self = int32_t(QCoreApplication::applicationPid());
    windows->frames[5] = {10, 10, 200, 100};
    windows->focusedByPid[self] = 5;
    windows->frontmost = self;
    auto manager = make();
    manager->start();
    // This process is in front at start, and it does not count as another application.
    EXPECT_EQ(manager->lastOtherApp(), std::nullopt);
    hotKeys->press({36, ctrlAlt}); // maximize
    EXPECT_EQ(windows->frames[5], (WindowRect {0, 0, 1000, 800}));

    // Other applications becoming active are followed; this one is not.
    windows->onActivation(otherApp);
    windows->onActivation(self);
    EXPECT_EQ(manager->lastOtherApp(), otherApp);
}

TEST_F(WindowManagerTest, RestoreReturnsToTheFrameBeforeTheChain)
{
    auto manager = make();
    const WindowRect original = frame();
    // No start() is needed for perform(). The chain begins at {100, 100, 400, 300}; the later
    // steps continue it, so one restore goes back past all three.
    manager->perform(WA::leftHalf, otherApp);
    manager->perform(WA::larger, otherApp);
    manager->perform(WA::larger, otherApp);
    manager->perform(WA::restore, otherApp);
    EXPECT_EQ(frame(), original);
    manager->perform(WA::restore, otherApp);
    EXPECT_EQ(windows->beeps, 1) << "a second restore has nothing to restore";

    // Dragged by the user, then restore: back before the snap.
    manager->perform(WA::leftHalf, otherApp);
    // Written straight into the fake, so the manager is not told of the move, as when a user drags
    // a window.
    windows->frames[editorWindow] = {300, 300, 500, 500};
    manager->perform(WA::restore, otherApp);
    EXPECT_EQ(frame(), original);

    // Snap, drag, snap again, restore: back where the user dragged it.
    manager->perform(WA::leftHalf, otherApp);
    windows->frames[editorWindow] = {300, 300, 500, 500};
    // The window is no longer where the manager left it, so this snap begins a new chain whose
    // starting frame is the dragged one.
    manager->perform(WA::rightHalf, otherApp);
    manager->perform(WA::restore, otherApp);
    EXPECT_EQ(frame(), (WindowRect {300, 300, 500, 500}));
}

TEST_F(WindowManagerTest, RecordsTheFrameTheWindowAccepted)
{
    // A terminal that sizes itself in whole character cells.
    windows->accept = [](const WindowRect& r) { return WindowRect {r.x, r.y, r.width - 3, r.height - 7}; };
    auto manager = make();
    const WindowRect original = frame();
    manager->perform(WA::leftHalf, otherApp);
    // Asked for 500 by 800, the window takes 500 - 3 = 497 by 800 - 7 = 793.
    EXPECT_EQ(frame(), (WindowRect {0, 0, 497, 793}));
    // The window still has the 497 by 793 frame it accepted, so this move continues the chain. Had
    // the requested 500 by 800 been remembered, the frames would differ and a new chain would
    // start here.
    manager->perform(WA::center, otherApp);
    manager->perform(WA::restore, otherApp);
    // The restored frame passes through `accept` as well: 400 by 300 comes back as 397 by 293, at
    // the original position.
    EXPECT_EQ(frame(), (WindowRect {original.x, original.y, original.width - 3, original.height - 7}))
        << "the chain held although the window adjusted each frame";
}

TEST_F(WindowManagerTest, AFrameTheWindowDidNotTakeBeepsAndKeepsTheChain)
{
    auto manager = make();
    const WindowRect original = frame();
    manager->perform(WA::leftHalf, otherApp);
    const WindowRect snapped = frame();
    ASSERT_NE(snapped, original);
    EXPECT_EQ(windows->beeps, 0);

    // A window that stays where it is, whatever it is asked (full-screen
    // under a window manager that keeps it so, a window pinned in place).
    windows->accept = [this](const WindowRect&) { return frame(); };
    // `accept` returns the current frame, so the answer differs from the request, which is how the
    // manager learns that the window did not move.
    manager->perform(WA::rightHalf, otherApp);
    EXPECT_EQ(frame(), snapped);
    EXPECT_EQ(windows->beeps, 1) << "the answer said the frame was not applied";

    // An empty `accept` makes the window take frames as given again.
    windows->accept = nullptr;
    manager->perform(WA::restore, otherApp);
    // Had the failed move been remembered, restore would lead to the left half instead of the
    // original frame.
    EXPECT_EQ(frame(), original) << "the failed move did not start a new chain";
    EXPECT_EQ(windows->beeps, 1);
}

TEST_F(WindowManagerTest, ADestroyedWindowIsForgotten)
{
    auto manager = make();
    manager->perform(WA::leftHalf, otherApp);
    ASSERT_TRUE(windows->onDestroy);
    // The window was moved under process 4242 but is reported destroyed with process 0, so
    // forgetting it must go by the window id alone.
    windows->onDestroy(AXWindow {0, editorWindow});

    // X gives the id to a new window: restore must not move it anywhere.
    windows->frames[editorWindow] = {50, 60, 700, 500};
    manager->perform(WA::restore, otherApp);
    EXPECT_EQ(frame(), (WindowRect {50, 60, 700, 500}));
    // With the memory gone, restore has nothing to go back to and answers with its one beep.
    EXPECT_EQ(windows->beeps, 1);
}

TEST_F(WindowManagerTest, RecordingANewCombination)
{
    auto manager = make();
    manager->start();
    manager->toggleRecording(WA::rightHalf);
    EXPECT_EQ(manager->recording(), WA::rightHalf);
    // A registered combination would otherwise run its action instead of arriving as a key press,
    // and could not be recorded.
    EXPECT_TRUE(hotKeys->registered.empty()) << "no hot key catches the keys being recorded";

    const int beeps = windows->beeps;
    type(Qt::Key_Control, Qt::ControlModifier); // a modifier on its own: wait for more
    type(Qt::Key_A);
    type(Qt::Key_A, Qt::ShiftModifier);
    // The two beeps come from plain A and Shift+A, which are refused as shortcuts. Control on its
    // own is silent, and none of the three ends the recording.
    EXPECT_EQ(windows->beeps, beeps + 2);
    EXPECT_EQ(manager->recording(), WA::rightHalf);

    // Ctrl+Alt+Left is the default of leftHalf. Recording it for rightHalf takes it away there, so
    // no two actions share a combination.
    type(Qt::Key_Left, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(manager->recording(), std::nullopt);
    EXPECT_EQ(manager->settings().combo(WA::rightHalf), (KeyCombo {123, ctrlAlt}));
    EXPECT_EQ(manager->settings().combo(WA::leftHalf), std::nullopt);
    EXPECT_EQ(ShortcutSettings::fromJson(QSettings().value("windows.shortcuts").toByteArray()), manager->settings());
    // leftHalf is now without a shortcut, so 22 - 1 = 21 hot keys are registered.
    EXPECT_EQ(hotKeys->registered.size(), 21u);

    manager->toggleRecording(WA::center);
    // A function key is accepted without modifiers, unlike the letter above.
    type(Qt::Key_F5);
    EXPECT_EQ(manager->settings().combo(WA::center), (KeyCombo {96, 0}));

    manager->toggleRecording(WA::center);
    type(Qt::Key_Escape);
    EXPECT_EQ(manager->recording(), std::nullopt);
    EXPECT_EQ(manager->settings().combo(WA::center), (KeyCombo {96, 0}));

    manager->toggleRecording(WA::center);
    type(Qt::Key_Backspace);
    EXPECT_EQ(manager->settings().combo(WA::center), std::nullopt);
    // A removed shortcut is a change in its own right, not a return to the default.
    EXPECT_FALSE(manager->settings().isDefault(WA::center));

    EXPECT_FALSE(manager->handleRecordedKey(Qt::Key_A, Qt::ControlModifier)) << "not recording: passes on";
}

TEST_F(WindowManagerTest, TogglingMovesOrEndsTheRecording)
{
    auto manager = make();
    manager->start();
    int recordingSignals = 0;
    QObject::connect(manager.get(), &WindowManager::recordingChanged, [&] { ++recordingSignals; });
    manager->toggleRecording(WA::topLeft);
    // Toggling a different action moves the recording to it; toggling the same one, as in the next
    // call, cancels it.
    manager->toggleRecording(WA::topRight);
    EXPECT_EQ(manager->recording(), WA::topRight);
    manager->toggleRecording(WA::topRight);
    EXPECT_EQ(manager->recording(), std::nullopt);
    EXPECT_EQ(hotKeys->registered.size(), 22u);

    manager->toggleRecording(WA::topLeft);
    // Leaving the application cancels like Esc: the shortcuts stay as they were and the hot keys
    // are registered again.
    manager->applicationDidResignActive();
    EXPECT_EQ(manager->recording(), std::nullopt);
    EXPECT_TRUE(manager->settings().isAllDefault());
    EXPECT_EQ(hotKeys->registered.size(), 22u);
    // Each start and each end is signalled, and the move from topLeft to topRight counts as both:
    // 1 + 2 + 1 + 1 + 1 = 6.
    EXPECT_EQ(recordingSignals, 6);
}

TEST(KeyComboFromQtKey, NamesTheKeyNotTheSymbolItTypes)
{
    // Ctrl+Shift+Plus gives key 24 with Shift kept, while Plus on the keypad gives 69: the keypad
    // flag selects the key and is not among the resulting modifiers. Backtab is Qt's name for
    // Shift+Tab, so it maps to the Tab key, 48. A lone modifier and a media key give no
    // combination.
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        std::optional<KeyCombo> expected;
    } cases[] = {
        {Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier, KeyCombo {24, KeyCombo::control | KeyCombo::shift}},
        {Qt::Key_Exclam, Qt::AltModifier | Qt::ShiftModifier, KeyCombo {18, KeyCombo::option | KeyCombo::shift}},
        {Qt::Key_5, Qt::KeypadModifier | Qt::ControlModifier, KeyCombo {87, KeyCombo::control}},
        {Qt::Key_Plus, Qt::KeypadModifier, KeyCombo {69, 0}},
        {Qt::Key_Left, Qt::MetaModifier, KeyCombo {123, KeyCombo::command}},
        {Qt::Key_Backtab, Qt::ShiftModifier | Qt::ControlModifier, KeyCombo {48, KeyCombo::shift | KeyCombo::control}},
        {Qt::Key_Control, Qt::ControlModifier, std::nullopt},
        {Qt::Key_MediaPlay, Qt::NoModifier, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keyComboFromQtKey(c.key, c.modifiers), c.expected) << c.key;
}

TEST(WindowManagerGroups, HoldEveryActionOnce)
{
    QList<WA> seen;
    QStringList titles;
    for (const auto& group : WindowManager::groups()) {
        titles << group.title;
        seen << group.actions;
    }
    EXPECT_EQ(titles, (QStringList {"Halves", "Quarters", "Thirds", "Size", "Displays"}));
    EXPECT_EQ(seen.size(), 22);
    // The set drops duplicates: if one action stood in two groups in place of another, the list
    // would still hold 22 but the set only 21.
    EXPECT_EQ(QSet<WA>(seen.begin(), seen.end()).size(), 22);
}

} // namespace
