// Output and taskbar preferences, the policy derived from them, and the
// output folder as the settings page writes it.
#include "OutputPreferences.h"
#include "OrlentisUI/PathDisplay.h"

#include "OrlentisCore/JobEngine.h"

#include <QDir>
#include <QSettings>
#include <QUrl>
#include <gtest/gtest.h>

namespace orlentis {
namespace {

// QSettings persists between tests, so the store is emptied on both sides of each one. clear()
// removes every key of the application, so these tests must run against a settings location of
// their own.
class PreferencesTest : public ::testing::Test {
protected:
    void SetUp() override { QSettings().clear(); }
    void TearDown() override { QSettings().clear(); }
};

TEST_F(PreferencesTest, EmptyStoreGivesNextToInputWithDownloadsFallback)
{
    const QString downloads = OutputPolicy::defaultFolder();
    EXPECT_TRUE(downloads.endsWith("/Downloads/Orlentis"));
    EXPECT_TRUE(OutputPreferences::nextToInput());
    EXPECT_EQ(OutputPreferences::folder(), downloads);
    // The policy carries the folder even when output goes next to the input, because it then
    // serves as the fallback.
    EXPECT_EQ(OutputPreferences::policy(), OutputPolicy(OutputPolicy::Destination::nextToInput(), downloads));
    EXPECT_FALSE(QDir(downloads).exists()); // nothing is created by reading
    EXPECT_FALSE(DockPreferences::alwaysShow());
}

TEST_F(PreferencesTest, OnlyExactFolderMeansFolder)
{
    struct Case {
        // A QVariant lets a case store a value of the wrong type, such as the number 42.
        QVariant stored;
        bool nextToInput;
    };
    // The match is exact, so different case or a leading space is not trimmed or folded. Anything
    // unrecognised falls back to next to the input.
    for (const Case& c : {Case {"folder", false}, Case {"Folder", true}, Case {"nextToInput", true},
             Case {"", true}, Case {42, true}, Case {" folder", true}}) {
        QSettings().setValue(OutputPreferences::destinationKey, c.stored);
        EXPECT_EQ(OutputPreferences::nextToInput(), c.nextToInput) << c.stored.toString().toStdString();
    }
}

TEST_F(PreferencesTest, UnreadableFolderCountsAsAbsent)
{
    // A relative path, an empty string and a URL that is not a local file each give the default
    // folder instead of an error.
    for (const QVariant& stored : {QVariant("relative/path"), QVariant(""), QVariant(QUrl("https://example.com/x"))}) {
        QSettings().setValue(OutputPreferences::folderKey, stored);
        EXPECT_EQ(OutputPreferences::folder(), OutputPolicy::defaultFolder());
    }
    // A local file URL is accepted and read back as a plain path.
    QSettings().setValue(OutputPreferences::folderKey, QUrl::fromLocalFile("/srv/out"));
    EXPECT_EQ(OutputPreferences::folder(), "/srv/out");
}

TEST_F(PreferencesTest, SettersStoreAndPushThePolicy)
{
    JobEngine engine(OutputPolicy {});
    // The trailing slash is dropped before storing and pushing, so "/srv/out/" becomes "/srv/out"
    // in both the settings and the engine.
    OutputPreferences::setFolder("/srv/out/", &engine);
    // The destination stays next to the input; the folder becomes the fallback.
    EXPECT_EQ(engine.outputPolicy(), OutputPolicy(OutputPolicy::Destination::nextToInput(), "/srv/out"));
    EXPECT_EQ(QSettings().value(OutputPreferences::folderKey).toString(), "/srv/out");

    // The argument means next to the input, so false selects the folder. The folder stored above
    // now serves as both destination and fallback, which is why setFolder comes first.
    OutputPreferences::setDestination(false, &engine);
    EXPECT_EQ(QSettings().value(OutputPreferences::destinationKey).toString(), "folder");
    EXPECT_EQ(engine.outputPolicy(), OutputPolicy(OutputPolicy::Destination::inFolder("/srv/out"), "/srv/out"));

    OutputPreferences::setDestination(true, &engine);
    // Switching back writes the value out rather than removing the key.
    EXPECT_EQ(QSettings().value(OutputPreferences::destinationKey).toString(), "nextToInput");
    EXPECT_EQ(engine.outputPolicy().destination, OutputPolicy::Destination::nextToInput());
}

TEST_F(PreferencesTest, FolderDestinationWithoutChosenFolderUsesDownloads)
{
    JobEngine engine(OutputPolicy {});
    // SetUp left no folder key, so the destination resolves to the default folder instead of an
    // empty path.
    OutputPreferences::setDestination(false, &engine);
    EXPECT_EQ(engine.outputPolicy().destination, OutputPolicy::Destination::inFolder(OutputPolicy::defaultFolder()));
}

TEST(DisplayPathTest, TildeOnlyForALeadingHomeFolder)
{
    struct Case {
        const char* path;
        const char* shown;
    };
    // A match must end at a slash or at the end of the path: "/home/ann" is a prefix of
    // "/home/anna/Pictures", but the next character is "a", so that path stays whole.
    const Case cases[] = {
        {"/home/ann/Downloads/Orlentis", "~/Downloads/Orlentis"},
        {"/home/ann", "~"},
        {"/home/anna/Pictures", "/home/anna/Pictures"}, // a longer name is not the home folder
        {"/backup/home/ann/x", "/backup/home/ann/x"}, // not at the start
        {"/home/ann/old/home/ann", "~/old/home/ann"}, // only the leading occurrence
        {"/srv/out", "/srv/out"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(displayPath(c.path, "/home/ann"), c.shown) << c.path;
    // A trailing slash on the home folder makes no difference to the result.
    EXPECT_EQ(displayPath("/home/ann/x", "/home/ann/"), "~/x");
    // With the root as home, every absolute path would start with a tilde, so such a home shortens
    // nothing.
    EXPECT_EQ(displayPath("/x", "/"), "/x");
}

TEST_F(PreferencesTest, DockPreferenceRoundTrip)
{
    DockPreferences::setAlwaysShow(true);
    // Reads the raw key as well, since a getter and setter that shared a wrong key would still
    // agree with each other.
    EXPECT_TRUE(QSettings().value("dock.alwaysShow").toBool());
    EXPECT_TRUE(DockPreferences::alwaysShow());
    DockPreferences::setAlwaysShow(false);
    EXPECT_FALSE(DockPreferences::alwaysShow());
}

} // namespace
} // namespace orlentis
