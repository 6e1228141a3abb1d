// The Screen Recording settings: the recordings and export folders, and the
// recorder's shortcut or, without global shortcuts, the command to bind.
#include "OrlentisPlatform/GlobalHotKey.h"
#include "OrlentisUI/testing/Screenshot.h"
#include "RecordingLibrary/RecordingFolders.h"
#include "RecordingSettingsView.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <gtest/gtest.h>

using namespace orlentis;

TEST(RecordingFolders, SettingsSectionChoosesResetsAndShowsHomeAsTilde)
{
    QSettings().remove(RecordingFolders::folderKey);
    QSettings().remove(RecordingFolders::exportFolderKey);
    RecordingSettingsView view;
    QStringList starts;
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
    EXPECT_EQ(RecordingFolders::exportFolder(), QDir::homePath() + "/Exports");
    EXPECT_FALSE(view.resetButton()->isHidden());
    view.resetExportFolder();
    EXPECT_FALSE(QSettings().contains(RecordingFolders::exportFolderKey));
    EXPECT_EQ(view.exportsRow()->pathText(), "Next to the recording");

    // The reveal button creates a missing recordings folder before showing it.
    answer = QDir::homePath() + "/New Recordings/Deep";
    view.chooseRecordingsFolder();
    EXPECT_EQ(RecordingFolders::recordingsFolder(), *answer);
    view.recordingsRow()->revealButton()->click();
    EXPECT_TRUE(QFileInfo(*answer).isDir());
    EXPECT_EQ(opened, QStringList {*answer});
    QSettings().remove(RecordingFolders::folderKey);
}

TEST(RecordingSettings, WithoutGlobalShortcutsTheRowOffersTheToggleCommand)
{
    RecordingSettingsView withShortcuts(nullptr, true);
    EXPECT_EQ(withShortcuts.shortcutText()->text(), GlobalHotKey::recorderShortcut().display);
    EXPECT_EQ(withShortcuts.shortcutCommand(), nullptr);

    RecordingSettingsView without(nullptr, false);
    EXPECT_TRUE(without.shortcutText()->text().contains("no global shortcuts"));
    ASSERT_TRUE(without.shortcutCommand());
    EXPECT_EQ(without.shortcutCommand()->text(), "orlentis --toggle-recording");
    EXPECT_TRUE(without.shortcutCommand()->isReadOnly());
}
