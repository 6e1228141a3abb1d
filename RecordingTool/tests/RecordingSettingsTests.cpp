// The Screen Recording settings: the recordings and export folders, and the
// recorder's shortcut or, without global shortcuts, the command to bind.
#include "OrlentisPlatform/GlobalHotKey.h"
#include "OrlentisUI/testing/Screenshot.h"
#include "RecordingLibrary/RecordingFolders.h"
#include "RecordingSettingsView.h"
#include "testsupport/FullDisk.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace orlentis;

TEST(RecordingFolders, SettingsSectionChoosesResetsAndShowsHomeAsTilde)
{
    // Both keys go before the view is built, so that it shows the defaults whatever was stored
    // earlier.
    QSettings().remove(RecordingFolders::folderKey);
    QSettings().remove(RecordingFolders::exportFolderKey);
    RecordingSettingsView view;
    QStringList starts;
    // Without a value it plays a cancelled dialog. The chooser captures it by reference, so each
    // later assignment changes the next reply without a new chooser.
    std::optional<QString> answer;
    view.setFolderChooser([&](QWidget*, const QString& start) {
        starts.append(start);
        return answer;
    });
    QStringList opened;
    view.setFolderOpener([&](const QString& folder) { opened.append(folder); });

    orlentis::testing::saveScreenshot(&view, "recording-settings", QSize(640, 0));
    EXPECT_TRUE(view.recordingsRow()->pathText().startsWith("~/"));
    EXPECT_EQ(view.exportsRow()->pathText(), "Next to the recording");
    EXPECT_FALSE(view.exportsRow()->revealButton()->isEnabled());
    EXPECT_TRUE(view.resetButton()->isHidden());

    // Choosing an export folder while none is set starts in the recordings folder; cancelling changes nothing.
    view.chooseExportFolder();
    EXPECT_EQ(starts.last(), view.recordings());
    EXPECT_FALSE(RecordingFolders::exportFolder());

    answer = QDir::homePath() + "/Exports";
    view.chooseExportFolder();
    EXPECT_EQ(view.exportsRow()->pathText(), "~/Exports");
    // The tilde is for display only: the stored folder keeps the full home path.
    EXPECT_EQ(RecordingFolders::exportFolder(), QDir::homePath() + "/Exports");
    EXPECT_FALSE(view.resetButton()->isHidden());
    view.resetExportFolder();
    // Resetting removes the key itself, so the row falls back to the same text as before any
    // choice.
    EXPECT_FALSE(QSettings().contains(RecordingFolders::exportFolderKey));
    EXPECT_EQ(view.exportsRow()->pathText(), "Next to the recording");

    // The reveal button creates a missing recordings folder before showing it.
    answer = QDir::homePath() + "/New Recordings/Deep";
    // Neither "New Recordings" nor "Deep" has been made by this test, and the choice is stored all
    // the same; the click below has to create the whole path.
    view.chooseRecordingsFolder();
    EXPECT_EQ(RecordingFolders::recordingsFolder(), *answer);
    view.recordingsRow()->revealButton()->click();
    EXPECT_TRUE(QFileInfo(*answer).isDir());
    EXPECT_EQ(opened, QStringList {*answer});
    QSettings().remove(RecordingFolders::folderKey);
}

// A folder files can't be saved in is named as such when it is chosen, not
// when the first recording fails there.
TEST(RecordingFolders, AFolderThatCannotBeWrittenIsToldWhenChosen)
{
    orlentis::testing::FullDisk full(2 << 20);
    QTemporaryDir readOnly;
    // A read-only mount refuses writes even to root, which permission bits would not. execute()
    // gives a negative number when the command cannot start, so comparing with 0 also covers a
    // system without mount.
    const bool mounted = QProcess::execute("mount", {"-t", "tmpfs", "-o", "ro,size=1M", "tmpfs", readOnly.path()}) == 0;
    if (!full.reportsNoSpace() || !mounted)
        GTEST_SKIP() << "no file system can be mounted here";
    full.fill(0);
    struct Case {
        QString folder;
        QString warning; // empty: none
    };
    // The first and third folders are both still to be made, yet only the third warns: a missing
    // folder is judged by the place it would be created in.
    const Case cases[] {
        {QDir::homePath() + "/Recordings to be made/Deep", ""},
        {readOnly.path(), "Files can\u2019t be saved in this folder. The disk is read-only."},
        {readOnly.path() + "/not made yet", "Files can\u2019t be saved in this folder. The disk is read-only."},
        {full.path(), "Files can\u2019t be saved in this folder. The disk is full."},
    };
    RecordingSettingsView view;
    std::optional<QString> answer;
    view.setFolderChooser([&](QWidget*, const QString&) { return answer; });
    // One view serves all the cases, so each choice has to replace the warning left by the one
    // before, in both rows.
    for (const Case& c : cases) {
        answer = c.folder;
        view.chooseRecordingsFolder();
        EXPECT_EQ(view.recordingsRow()->warningText(), c.warning) << c.folder.toStdString();
        view.chooseExportFolder();
        EXPECT_EQ(view.exportsRow()->warningText(), c.warning) << c.folder.toStdString();
    }
    // The last case left the full disk's warning on this row; going back to no export folder must
    // take it away.
    view.resetExportFolder();
    EXPECT_EQ(view.exportsRow()->warningText(), "");
    // Unmounted before `readOnly` goes out of scope, because its destructor removes the directory
    // and a mount point cannot be removed.
    QProcess::execute("umount", {readOnly.path()});
    QSettings().remove(RecordingFolders::folderKey);
}

TEST(RecordingSettings, WithoutGlobalShortcutsTheRowOffersTheToggleCommand)
{
    // The second argument says whether global shortcuts are to be had; passing it outright lets
    // both forms of the row be tested on any desktop.
    RecordingSettingsView withShortcuts(nullptr, true);
    EXPECT_EQ(withShortcuts.shortcutText()->text(), GlobalHotKey::recorderShortcut().display);
    EXPECT_EQ(withShortcuts.shortcutCommand(), nullptr);

    RecordingSettingsView without(nullptr, false);
    EXPECT_TRUE(without.shortcutText()->text().contains("no global shortcuts"));
    // An assertion that ends the test, since the lines below dereference the field, which is null
    // in the other form.
    ASSERT_TRUE(without.shortcutCommand());
    EXPECT_EQ(without.shortcutCommand()->text(), "orlentis --toggle-recording");
    EXPECT_TRUE(without.shortcutCommand()->isReadOnly());
}
