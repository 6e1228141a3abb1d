// The window manager's page, offscreen: the field's display rules, the grid,
// reset buttons, recording through clicks, and a screenshot of the page.
#include "WindowsTool/WindowManagerTool.h"
#include "WindowManagerView.h"
#include "ShortcutField.h"

#include "Fakes.h"
#include "OrlentisUI/ToolPage.h"
#include "OrlentisUI/testing/Screenshot.h"
#include "testsupport/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QCoreApplication>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace orlentis;
using namespace orlentis::testing;
using WA = WindowAction;
using Colour = ShortcutField::Colour;

// The table fixes the precedence of the inputs: recording beats taken, and taken beats active. The
// last row shows the one mix: a taken field being recorded displays the accent prompt without
// strike-through but keeps the taken tooltip, since the tooltip depends on isTaken alone.
TEST(ShortcutField, DisplayRules)
{
    // Key code 123 with control and option displays as Ctrl+Alt+←. Later tests write the same
    // combination as {123, 6144}.
    const KeyCombo combo {123, KeyCombo::control | KeyCombo::option};
    const QString taken = "Used by your desktop. Click to choose another.";
    struct Case {
        std::optional<KeyCombo> shortcut;
        bool recording, isTaken, active;
        ShortcutField::Appearance expected;
    } cases[] = {
        {combo, false, false, true, {"Ctrl+Alt+←", Colour::primary, false, false, "Click to change"}},
        {combo, false, false, false, {"Ctrl+Alt+←", Colour::tertiary, false, false, "Click to change"}},
        {std::nullopt, false, false, true, {"None", Colour::tertiary, false, false, "Click to change"}},
        {combo, true, false, true, {"Type shortcut…", Colour::accent, false, true, "Click to change"}},
        {std::nullopt, true, false, false, {"Type shortcut…", Colour::accent, false, true, "Click to change"}},
        {combo, false, true, true, {"Ctrl+Alt+←", Colour::red, true, false, taken}},
        {combo, false, true, false, {"Ctrl+Alt+←", Colour::red, true, false, taken}},
        {combo, true, true, true, {"Type shortcut…", Colour::accent, false, true, taken}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShortcutField::appearance(c.shortcut, c.recording, c.isTaken, c.active), c.expected)
            << c.expected.text.toStdString() << " " << c.recording << c.isTaken << c.active;
}

namespace {

// Each test drives the real tool, manager and page over fake windows and fake hot keys. The
// members are destroyed in reverse order, so the page goes before the tool whose manager it shows;
// keep `page` declared after `tool`.
class WindowManagerViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Stored settings outlive a fixture. They are emptied before the tool is built, because
        // the tests below expect to start from the default shortcuts.
        QSettings().clear();
        // The probe is static state shared by the whole process, which is why TearDown has to take
        // it out again.
        PermissionCenter::setProbe(std::make_shared<FixedAccessibility>(true));
        // With this process itself in front, no other application has been seen yet.
        // ApplyButtonsUseTheAppUsedBefore relies on that for its first click.
        windows->frontmost = int32_t(QCoreApplication::applicationPid());
        // The fakes are handed over to the manager, but their state is shared with the fixture.
        // Tests can therefore change what the fakes answer, and read what was done to them, after
        // the tool owns them.
        tool = std::make_unique<WindowManagerTool>(std::make_unique<WindowManager>(
            std::make_unique<FakeWindowAccess>(windows), std::make_unique<FakeHotKeys>(hotKeys)));
        tool->applicationDidLaunch();
        page.reset(tool->makeView({"/tmp/ignored.png"}));
        // The view belongs to the page, so this pointer is valid only while the page lives.
        // findChild gives null when there is no such child, which ManifestAndGrid checks.
        view = page->findChild<WindowManagerView*>();
        page->resize(760, 900);
        // isVisible() is true only if the widget and its ancestors are shown, so without this the
        // visibility checks on the reset buttons could not succeed.
        page->show();
    }
    void TearDown() override { PermissionCenter::setProbe(nullptr); }

    WindowManager& manager() { return tool->manager(); }

    std::shared_ptr<FakeWindowAccess::State> windows = std::make_shared<FakeWindowAccess::State>();
    std::shared_ptr<FakeHotKeys::State> hotKeys = std::make_shared<FakeHotKeys::State>();
    std::unique_ptr<WindowManagerTool> tool;
    std::unique_ptr<QWidget> page;
    WindowManagerView* view = nullptr;
};

TEST_F(WindowManagerViewTest, ManifestAndGrid)
{
    const ToolManifest& manifest = tool->manifest();
    EXPECT_EQ(manifest.id, "windows.window-manager");
    EXPECT_EQ(manifest.permissions, QList<Permission> {Permission::accessibility});
    // Comparing addresses proves that the instance hands out the static manifest itself and not an
    // equal copy.
    EXPECT_EQ(&manifest, &WindowManagerTool::staticManifest());
    // A fatal check, because the lines below dereference the view.
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(qobject_cast<ToolPage*>(page.get())->manifest().title, "Window Manager");

    QStringList expected;
    for (const auto& group : WindowManager::groups()) {
        expected << group.title;
        for (WA action : group.actions)
            expected << WindowActions::title(action);
    }
    EXPECT_EQ(view->gridRows(), expected);
    // The comparison above takes both sides from the same groups, so it would not notice an action
    // missing from groups() itself. The fixed total of group titles plus actions does; adding a
    // group or an action means changing it.
    EXPECT_EQ(expected.size(), 27);
    EXPECT_FALSE(view->outOfReachNotice()->isVisible()) << "an X11 session is in reach";
    EXPECT_EQ(view->applyButton(WA::leftHalf)->toolTip(), "Apply to the app you used before Orlentis");
    EXPECT_EQ(view->resetButton(WA::leftHalf)->toolTip(), "Use the default shortcut");

    const QString file = saveScreenshot(page.get(), "window-manager-page", QSize(760, 1500));
    ASSERT_FALSE(file.isEmpty());
    // A page that painted nothing, or just a plain background, would not reach five colours.
    EXPECT_GT(distinctColours(renderWidget(page.get())), 4);
}

TEST_F(WindowManagerViewTest, ResetButtonsFollowTheDefaults)
{
    EXPECT_FALSE(view->restoreDefaultsButton()->isEnabled());
    for (WA action : WindowActions::allCases())
        EXPECT_FALSE(view->resetButton(action)->isVisible());

    // This is a copy: editing it changes nothing until setSettings hands it back, and the page
    // then follows without being rebuilt.
    ShortcutSettings changed = manager().settings();
    // Key code 0 is a real key, shown as A; having no shortcut is std::nullopt instead. The
    // modifiers are the 6144 of Ctrl+Alt plus 256 for Super, giving 6400.
    changed.set(KeyCombo {0, 6400}, WA::center);
    manager().setSettings(changed);
    EXPECT_TRUE(view->restoreDefaultsButton()->isEnabled());
    EXPECT_TRUE(view->resetButton(WA::center)->isVisible());
    EXPECT_EQ(view->shortcutField(WA::center)->text(), "Ctrl+Alt+Super+A");

    view->resetButton(WA::center)->click();
    EXPECT_FALSE(view->resetButton(WA::center)->isVisible());
    // Center was the one shortcut that differed, so resetting it also leaves nothing for the
    // page-wide button to restore.
    EXPECT_FALSE(view->restoreDefaultsButton()->isEnabled());
    EXPECT_EQ(view->shortcutField(WA::center)->text(), "Ctrl+Alt+C");

    // `changed` was copied before the reset and still holds the Ctrl+Alt+Super+A for center. Two
    // shortcuts therefore differ from their defaults when the button is clicked, and one click
    // must restore both.
    changed.set(std::nullopt, WA::leftHalf);
    manager().setSettings(changed);
    view->restoreDefaultsButton()->click();
    EXPECT_TRUE(manager().settings().isAllDefault());
}

TEST_F(WindowManagerViewTest, SwitchingShortcutsOffDimsTheFieldsButKeepsThemClickable)
{
    view->shortcutsToggle()->click();
    EXPECT_FALSE(manager().shortcutsEnabled());
    EXPECT_TRUE(hotKeys->registered.empty());
    for (WA action : WindowActions::allCases()) {
        // The dimming is the inactive colour from DisplayRules, not a disabled widget, so a
        // shortcut can still be chosen while shortcuts are off.
        EXPECT_EQ(view->shortcutField(action)->current().colour, Colour::tertiary);
        EXPECT_TRUE(view->shortcutField(action)->isEnabled());
        EXPECT_TRUE(view->applyButton(action)->isEnabled());
    }
    view->shortcutsToggle()->click();
    EXPECT_TRUE(manager().shortcutsEnabled());
    EXPECT_EQ(view->shortcutField(WA::leftHalf)->current().colour, Colour::primary);
}

TEST_F(WindowManagerViewTest, ClickingFieldsRecords)
{
    ShortcutField* left = view->shortcutField(WA::leftHalf);
    ShortcutField* right = view->shortcutField(WA::rightHalf);
    left->click();
    EXPECT_EQ(manager().recording(), WA::leftHalf);
    EXPECT_EQ(left->text(), "Type shortcut…");
    EXPECT_EQ(left->current().colour, Colour::accent);

    // The manager has one recording at a time. Starting on the right field ends the left one,
    // which goes back to its unchanged shortcut; clicking the recording field again cancels it.
    right->click();
    EXPECT_EQ(left->text(), "Ctrl+Alt+←");
    EXPECT_EQ(right->text(), "Type shortcut…");
    right->click();
    EXPECT_EQ(manager().recording(), std::nullopt);
    EXPECT_EQ(right->text(), "Ctrl+Alt+→");

    // Delete leaves no shortcut and offers the reset.
    right->click();
    // The key goes straight to the manager here, without a key event or focus. The route through
    // the keyboard is covered by FieldsTakeTheFocusAndRecordFromTheKeyboard.
    EXPECT_TRUE(manager().handleRecordedKey(Qt::Key_Backspace, Qt::NoModifier));
    EXPECT_EQ(right->text(), "None");
    // Having no shortcut counts as a change from the default, just as another combination would.
    EXPECT_TRUE(view->resetButton(WA::rightHalf)->isVisible());

    // Leaving the page ends a recording without changing anything.
    left->click();
    page->hide();
    EXPECT_EQ(manager().recording(), std::nullopt);
    // The parentheses are needed: the preprocessor would otherwise split the macro's arguments at
    // the comma inside the braces.
    EXPECT_EQ(manager().settings().combo(WA::leftHalf), (KeyCombo {123, 6144}));
}

TEST_F(WindowManagerViewTest, TakenShortcutsShowStruckThroughInRed)
{
    hotKeys->refused = {{123, 6144}}; // Ctrl+Alt+←, as many desktops hold it
    // SetUp launched the tool before the refusal was in place, so the shortcuts must be registered
    // again for the fake to turn this one down.
    manager().registerShortcuts();
    ShortcutField* field = view->shortcutField(WA::leftHalf);
    EXPECT_EQ(field->current().colour, Colour::red);
    EXPECT_TRUE(field->font().strikeOut());
    EXPECT_EQ(field->toolTip(), "Used by your desktop. Click to choose another.");

    // Changing an unrelated shortcut registers them anew, and the refused one must be found taken
    // again rather than lose its mark.
    ShortcutSettings changed = manager().settings();
    changed.set(std::nullopt, WA::topLeft);
    manager().setSettings(changed);
    EXPECT_TRUE(field->font().strikeOut()) << "still taken after registering again";
    saveScreenshot(page.get(), "window-manager-page-taken", QSize(760, 1500));

    // Recording overrides the taken look, as in the last row of DisplayRules.
    field->click();
    EXPECT_EQ(field->text(), "Type shortcut…");
    EXPECT_EQ(field->current().colour, Colour::accent);
    EXPECT_FALSE(field->font().strikeOut());
}

TEST_F(WindowManagerViewTest, ApplyButtonsUseTheAppUsedBefore)
{
    view->applyButton(WA::maximize)->click();
    EXPECT_EQ(windows->beeps, 1) << "no other application seen yet";

    // Window 3 is made the focused window of process 999, and the activation reported next makes
    // that process the application used before. Maximizing then turns its 200 by 200 frame at (50,
    // 50) into 1000 by 800 at the origin.
    windows->frames[3] = {50, 50, 200, 200};
    windows->focusedByPid[999] = 3;
    windows->onActivation(999);
    view->applyButton(WA::maximize)->click();
    EXPECT_EQ(windows->frames[3], (WindowRect {0, 0, 1000, 800}));
}

// On Wayland the page offers nothing that would do nothing: in place of the
// shortcuts switch, the apply buttons, the shortcut fields and the help that
// tells to click them, it says plainly why the tool cannot work there. Back
// in an X11 session, the controls come back.
TEST(WindowManagerOnWayland, RegistersNoShortcutsAndSaysWhyInPlaceOfItsControls)
{
    QSettings().clear();
    auto hotKeys = std::make_shared<FakeHotKeys::State>();
    auto windows = std::make_shared<FakeWindowAccess::State>();
    auto manager = std::make_unique<WindowManager>(std::make_unique<FakeWindowAccess>(windows), std::make_unique<FakeHotKeys>(hotKeys));
    // Set before the launch, so that the check below covers the registration at launch too.
    manager->setOtherWindowsOutOfReach(true);
    WindowManagerTool tool(std::move(manager));
    tool.applicationDidLaunch();
    EXPECT_TRUE(hotKeys->registered.empty());
    // Changing a setting registers nothing either.
    tool.manager().setShortcutsEnabled(true);
    EXPECT_TRUE(hotKeys->registered.empty());
    // Nothing was registered, so nothing can have been refused.
    EXPECT_TRUE(tool.manager().unavailable().isEmpty()) << "no shortcut is shown as taken";

    std::unique_ptr<QWidget> page(tool.makeView({}));
    page->resize(760, 900);
    page->show();
    auto* view = page->findChild<WindowManagerView*>();
    ASSERT_TRUE(view && view->outOfReachNotice());
    // isVisibleTo() asks whether the widget would show if the page did, so the answer does not
    // depend on the state of the page's own window.
    EXPECT_TRUE(view->outOfReachNotice()->isVisibleTo(page.get()));
    EXPECT_TRUE(view->outOfReachNotice()->text().startsWith(
        QStringLiteral("On Wayland, applications cannot move or resize the windows of other applications.")));
    EXPECT_EQ(page->findChildren<QLabel*>(QStringLiteral("outOfReach")).size(), 1);
    // Collects controls by type rather than by name, so a button added to the view later is caught
    // too. A visible button without text still adds an empty entry, which makes the list differ
    // from the expected empty one.
    const auto offered = [&] {
        QStringList shown;
        for (const QAbstractButton* button : view->findChildren<QAbstractButton*>()) {
            if (button->isVisibleTo(page.get()))
                shown.append(button->text());
        }
        for (const QLabel* label : view->findChildren<QLabel*>()) {
            if (label->isVisibleTo(page.get()) && label->text().contains(QStringLiteral("Click")))
                shown.append(label->text());
        }
        return shown;
    };
    EXPECT_EQ(offered(), QStringList()) << offered().join(" | ").toStdString();
    EXPECT_FALSE(view->shortcutsToggle()->isVisibleTo(page.get()));
    EXPECT_FALSE(view->applyButton(WA::leftHalf)->isVisibleTo(page.get()));
    EXPECT_FALSE(view->shortcutField(WA::leftHalf)->isVisibleTo(page.get()));

    // Back in reach (an X11 session), the shortcuts are registered again
    // and the page offers its controls in place of the notice.
    tool.manager().setOtherWindowsOutOfReach(false);
    EXPECT_FALSE(hotKeys->registered.empty());
    // The same page object changes over when the manager's state does; it is not built again.
    EXPECT_FALSE(view->outOfReachNotice()->isVisibleTo(page.get()));
    EXPECT_TRUE(view->shortcutsToggle()->isVisibleTo(page.get()));
    EXPECT_TRUE(view->applyButton(WA::leftHalf)->isVisibleTo(page.get()));
    EXPECT_TRUE(view->applyButton(WA::leftHalf)->isEnabled());
    tool.manager().setOtherWindowsOutOfReach(true);

    // In a Wayland session that notice is the only one: no permission row
    // whose "Grant…" could grant nothing.
    {
        // The environment belongs to the whole process, so the old value is put back at the end of
        // the block. The checks in between are EXPECTs, which carry on after a failure; an ASSERT
        // would return and skip that.
        const QByteArray before = qgetenv("XDG_SESSION_TYPE");
        qputenv("XDG_SESSION_TYPE", "wayland");
        std::unique_ptr<QWidget> waylandPage(tool.makeView({}));
        waylandPage->show();
        QStringList texts;
        for (const QLabel* label : waylandPage->findChildren<QLabel*>())
            texts.append(label->text());
        EXPECT_FALSE(texts.contains(QStringLiteral("Accessibility access is needed."))) << texts.join(" | ").toStdString();
        for (const QPushButton* button : waylandPage->findChildren<QPushButton*>())
            EXPECT_NE(button->text(), QStringLiteral("Grant…"));
        EXPECT_EQ(waylandPage->findChildren<QLabel*>(QStringLiteral("outOfReach")).size(), 1);
        saveScreenshot(waylandPage.get(), "window-manager-page-wayland", QSize(760, 600));
        qputenv("XDG_SESSION_TYPE", before);
    }
}

// From the keyboard alone: Tab reaches the fields, Space starts recording,
// and the next keys typed are the recorded combination (Escape cancels).
TEST_F(WindowManagerViewTest, FieldsTakeTheFocusAndRecordFromTheKeyboard)
{
    // Key presses are sent to the focus widget, and there is none until a window of the
    // application is active.
    page->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    ShortcutField* left = view->shortcutField(WA::leftHalf);
    // Looks up the focus widget anew for each key, as a real keyboard would reach it, so a step
    // that loses the focus makes the next one fail.
    const auto type = [](int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifiers);
    };
    view->shortcutsToggle()->setFocus(Qt::TabFocusReason);
    // The limit of ten Tabs turns a broken tab order into a failed check instead of an endless
    // loop, without fixing how many stops lie in between.
    for (int i = 0; i < 10 && QApplication::focusWidget() != left; ++i)
        type(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), left) << "Tab reaches the first field";

    type(Qt::Key_Space);
    EXPECT_EQ(manager().recording(), WA::leftHalf);
    EXPECT_EQ(left->text(), "Type shortcut…");
    type(Qt::Key_Escape);
    EXPECT_EQ(manager().recording(), std::nullopt);
    EXPECT_EQ(left->text(), "Ctrl+Alt+←");

    type(Qt::Key_Space);
    // Fatal, since without a recording the next combination would prove nothing.
    ASSERT_EQ(manager().recording(), WA::leftHalf);
    type(Qt::Key_H, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(manager().recording(), std::nullopt);
    EXPECT_EQ(left->text(), "Ctrl+Alt+H");
    // The focus stays on the field after recording, so keyboard use can go on from there.
    EXPECT_EQ(QApplication::focusWidget(), left);
}

} // namespace
