// The "Presets" menu over a library: its items in each situation, applying,
// saving through the name dialog, the default for new recordings, deleting,
// and a save that the store refuses.
#include "EditorUI/presets/AudioPreset.h"
#include "EditorUI/presets/PresetMenu.h"
#include "UnwritableSettings.h"

#include "testsupport/TestSupport.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include "EditorKit/testing/Printing.h"

#include <gtest/gtest.h>

using namespace orlentis;

namespace {

// One line per item: "[x] " for a checked item, "-" for a separator,
// "Name >" followed by the submenu's items indented.
QStringList describe(const QMenu* menu, const QString& indent = {})
{
    // Submenus are flattened by recursion with two more spaces of indent, so a whole menu compares
    // as one list: "Delete >" is followed by "  Normal".
    QStringList lines;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) {
            lines << indent + "-";
        } else if (action->menu()) {
            lines << indent + action->text() + " >";
            lines << describe(action->menu(), indent + "  ");
        } else {
            lines << indent + (action->isChecked() ? "[x] " : "") + action->text()
                    + (action->isEnabled() ? "" : " (disabled)");
        }
    }
    return lines;
}

QAction* find(const QMenu* menu, const QStringList& path)
{
    // Matches one level per call: for {"Delete", "Half"} it finds "Delete" here and then looks for
    // {"Half"} in its submenu. The first item with the right text decides, and a path that goes on
    // below an item without a submenu gives null.
    for (QAction* action : menu->actions()) {
        if (action->text() != path.first())
            continue;
        if (path.size() == 1)
            return action;
        return action->menu() ? find(action->menu(), path.mid(1)) : nullptr;
    }
    return nullptr;
}

// Fixture with one library and one menu on it. Members are initialized in the order written, so
// the store is cleared before the library reads it and the window exists before the menu gets it;
// they are destroyed in reverse, so the window goes before the library.
class PresetMenuTest : public ::testing::Test {
protected:
    // Before the fixture's library reads the store.
    const bool cleared = (QSettings().clear(), true);
    PresetLibrary<AudioPreset> library {"audio"};
    // Stands for the panel's value. The menu asks for it through a callback, so a test changes it
    // here and sees the new checkmarks once items() has rebuilt the menu.
    AudioPreset current {1};
    QList<AudioPreset> applied;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    PresetMenu* menu = PresetMenu::make<AudioPreset>(
        library, [this] { return current; }, [this](const AudioPreset& value) { applied << value; }, window.get());

    // As the user sees the menu: it is rebuilt each time it opens.
    QStringList items() const
    {
        // Sent by hand, so the rebuild runs without a menu appearing on screen.
        emit menu->presetsMenu()->aboutToShow();
        return describe(menu->presetsMenu());
    }

    void choose(const QStringList& path)
    {
        // Looks through the actions as they were last built and does not rebuild the menu first.
        QAction* action = find(menu->presetsMenu(), path);
        // ASSERT leaves only this helper, not the calling test; it keeps the null action from
        // being used.
        ASSERT_TRUE(action) << path.join(" > ").toStdString();
        action->trigger();
    }

    void saveAs(const QString& name, bool confirm = true)
    {
        // The dialog does not block: trigger() returns while it is open, which lets the test fill
        // it in.
        choose({QString::fromUtf8("Save Current as Preset\u2026")});
        ASSERT_TRUE(menu->isNaming());
        QDialog* dialog = menu->saveDialog();
        ASSERT_TRUE(dialog && dialog->isVisible());
        dialog->findChild<QLineEdit*>()->setText(name);
        const QString button = confirm ? "Save" : "Cancel";
        // If no button had the wanted text, nothing would be clicked and the isNaming() check
        // below would fail.
        for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
            if (b->text() == button)
                b->click();
        }
        EXPECT_FALSE(menu->isNaming());
    }
};

TEST_F(PresetMenuTest, ItemsFollowTheLibraryAndThePanelsValue)
{
    const QString save = QString::fromUtf8("Save Current as Preset\u2026");
    EXPECT_EQ(items(), QStringList({"No saved presets yet (disabled)", "-", save}));
    EXPECT_EQ(menu->text(), "Presets");

    saveAs("Normal");
    // "Normal" is checked because its value equals the current 1, and "None" because no default is
    // set. The two submenus exist only once there is a preset.
    EXPECT_EQ(items(), QStringList({"[x] Normal", "-", save, "Use for New Recordings >", "  [x] None", "  Normal", "Delete >", "  Normal"}));

    current = AudioPreset {0.5}; // the panel changed by hand
    saveAs("Half");
    current = AudioPreset {0.8};
    // 0.8 equals neither 1 nor 0.5, so no preset is checked.
    EXPECT_EQ(items().mid(0, 2), QStringList({"Normal", "Half"}));

    choose({"Half"});
    EXPECT_EQ(applied, QList<AudioPreset>({AudioPreset {0.5}}));

    choose({"Use for New Recordings", "Half"});
    // Triggering a checked item could toggle it off, so the default must survive a second choice.
    choose({"Use for New Recordings", "Half"}); // choosing it again keeps it
    EXPECT_EQ(library.defaultValue(), AudioPreset {0.5});
    // Position 4 follows the two presets, the separator and the save item.
    EXPECT_EQ(items().mid(4), QStringList({"Use for New Recordings >", "  None", "  Normal", "  [x] Half", "Delete >", "  Normal", "  Half"}));
    choose({"Use for New Recordings", "None"});
    EXPECT_FALSE(QSettings().contains("presets.audio.default"));

    choose({"Use for New Recordings", "Half"});
    choose({"Delete", "Half"}); // the default goes: "None" is checked again
    // With one preset left, the save item has moved from position 3 to 2.
    EXPECT_EQ(items().mid(2, 4), QStringList({save, "Use for New Recordings >", "  [x] None", "  Normal"}));
    choose({"Delete", "Normal"});
    EXPECT_EQ(items(), QStringList({"No saved presets yet (disabled)", "-", save}));
}

TEST_F(PresetMenuTest, BlankOrCancelledNameSavesNothingAndTheFieldStartsEmpty)
{
    // A blank name still closes the dialog, as saveAs() checks; it just saves nothing.
    saveAs("   ");
    saveAs("Kept", false);
    EXPECT_EQ(library.count(), 0);
    EXPECT_FALSE(QSettings().contains("presets.audio"));
    choose({QString::fromUtf8("Save Current as Preset\u2026")});
    // "Kept" was typed before the cancel, so an empty field shows that the text is not carried
    // over.
    EXPECT_TRUE(menu->saveDialog()->findChild<QLineEdit*>()->text().isEmpty());
    EXPECT_TRUE(menu->name().isEmpty());
}

TEST_F(PresetMenuTest, MenuInAnotherWindowSeesTheChangeAtOnce)
{
    QWidget other;
    // Its current value is 2 while "Shared" is saved with 1, so the item is expected without a
    // checkmark.
    PresetMenu* second = PresetMenu::make<AudioPreset>(
        library, [] { return AudioPreset {2}; }, [](const AudioPreset&) {}, &other);
    saveAs("Shared");
    // aboutToShow is not sent here, so the new item can come only from the menu following the
    // library's change.
    EXPECT_EQ(describe(second->presetsMenu()).first(), "Shared");
}

TEST(PresetMenuStoreTest, SaveThatTheStoreRefusesIsReported)
{
    const orlentis::testing::UnwritableSettings unwritable;
    // Uses no fixture, because this library needs the refusing store from the start.
    PresetLibrary<AudioPreset> library("audio", unwritable.factory());
    QWidget window;
    PresetMenu* menu = PresetMenu::make<AudioPreset>(
        library, [] { return AudioPreset {1}; }, [](const AudioPreset&) {}, &window);
    QStringList failures;
    QObject::connect(menu, &PresetMenu::failed, [&](const QString& message) { failures << message; });

    menu->beginSaving();
    menu->saveDialog()->findChild<QLineEdit*>()->setText("Loud");
    // Accepting the dialog runs the save; the store's exception is turned into a signal and a
    // message box and does not reach this call.
    menu->saveDialog()->accept();
    EXPECT_EQ(failures, QStringList({QString::fromUtf8("Couldn't save the preset \u201CLoud\u201D.")}));
    EXPECT_EQ(library.count(), 0);
    // Looked up under the window, so the box must be its child and still exist after accept() has
    // returned.
    auto* box = window.findChild<QMessageBox*>();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), failures.first());
    // The refused preset must not appear in the menu either.
    EXPECT_EQ(describe(menu->presetsMenu()).first(), "No saved presets yet (disabled)");
}

} // namespace
