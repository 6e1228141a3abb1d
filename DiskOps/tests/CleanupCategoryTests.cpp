// The standard cleanup categories for a given home folder.
#include "DiskOps/CleanupCategory.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStandardPaths>

using namespace orlentis;

namespace {

// Builds the default places for a home, with the application's cache folder two levels below
// .cache when `own` is given. For "/home/ann" and "Orlentis" that is
// /home/ann/.cache/Orlentis/Orlentis.
CleanupCategory::Places places(const QString& home, const QString& own = {})
{
    CleanupCategory::Places p = CleanupCategory::Places::defaults(home);
    if (!own.isEmpty())
        p.ownFolders = {home + "/.cache/" + own + "/Orlentis"};
    return p;
}

} // namespace

TEST(CleanupCategory, StandardTableForLinuxFolders)
{
    const auto categories = CleanupCategory::standard("/home/ann", places("/home/ann", "Orlentis"));
    struct Row {
        const char* id;
        QStringList folders;
        CleanupCategory::Removal removal;
        bool selected;
    };
    using R = CleanupCategory::Removal;
    // Rows are in the order the table must return, since the loop below compares by index.
    const QList<Row> expected = {
        {"caches", {"/home/ann/.cache"}, R::delete_, true},
        {"logs", {"/home/ann/.local/share/xorg"}, R::delete_, true},
        {"developer-caches",
            {"/home/ann/.npm/_cacache", "/home/ann/.bun/install/cache", "/home/ann/.local/share/pnpm/store",
                "/home/ann/.gradle/caches", "/home/ann/.cargo/registry/cache"},
            R::delete_, true},
        {"installers", {"/home/ann/Downloads"}, R::trash, false},
        {"trash", {"/home/ann/.local/share/Trash"}, R::delete_, false},
    };
    // Must be an ASSERT: with fewer categories than rows the loop would index past the end.
    ASSERT_EQ(categories.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].id);
        EXPECT_EQ(categories[i].id, expected[i].id);
        EXPECT_EQ(categories[i].folders, expected[i].folders);
        EXPECT_EQ(categories[i].removal, expected[i].removal);
        EXPECT_EQ(categories[i].selectedByDefault, expected[i].selected);
        EXPECT_FALSE(categories[i].title.isEmpty());
        EXPECT_FALSE(categories[i].detail.isEmpty());
    }
    // The own folder lies deeper, but what gets excluded is the direct entry of .cache that holds
    // it.
    EXPECT_EQ(categories[0].excluded, QSet<QString> {"Orlentis"});
    // The extra parentheses keep the commas in the braces from splitting the macro's arguments.
    EXPECT_EQ(categories[3].fileExtensions,
        (QSet<QString> {"deb", "rpm", "appimage", "snap", "flatpak", "flatpakref", "iso"}));
    EXPECT_EQ(categories[3].detail, "Installer packages and disk images. Moved to the Trash.");
    EXPECT_EQ(categories[4].title, "Trash");
}

TEST(CleanupCategory, HomeSpellingsGiveTheSameFolders)
{
    const auto plain = CleanupCategory::standard("/home/ann", places("/home/ann"));
    // The three spellings all clean to /home/ann by text alone, so no such folder has to exist.
    for (const QString home : {"/home/ann/", "/home/./ann", "/home/bob/../ann"})
        EXPECT_EQ(CleanupCategory::standard(home, places(home)), plain) << home.toStdString();
}

TEST(CleanupCategory, WithoutOwnCacheNothingIsExcluded)
{
    EXPECT_TRUE(CleanupCategory::standard("/home/ann", places("/home/ann"))[0].excluded.isEmpty());
}

TEST(CleanupCategory, CurrentPlacesFollowXdgVariablesAndOwnCache)
{
    // The test main points the XDG variables into its private home.
    const QString home = qEnvironmentVariable("HOME");
    // The home passed in differs from the variables' folders on purpose: the results can match
    // only if the variables take precedence over it.
    const auto current = CleanupCategory::Places::current("/somewhere/else");
    EXPECT_EQ(current.cacheHome, qEnvironmentVariable("XDG_CACHE_HOME"));
    EXPECT_EQ(current.dataHome, qEnvironmentVariable("XDG_DATA_HOME"));
    // Both of the application's entries in the cache folder must be protected: the one named after
    // the organization and the one for the holds.
    EXPECT_EQ(CleanupCategory::standard("/somewhere/else").at(0).excluded,
        (QSet<QString> {QCoreApplication::organizationName(), "orlentis-holds"}));
    EXPECT_EQ(CleanupCategory::standard("/somewhere/else").at(4).folders,
        QStringList {qEnvironmentVariable("XDG_DATA_HOME") + "/Trash"});
    EXPECT_FALSE(home.isEmpty());
}

TEST(CleanupCategory, EqualityCoversEveryFieldAndFolderOrder)
{
    const CleanupCategory a("x", "X", "d", "s", {"/a", "/b"}, {"iso"}, {}, CleanupCategory::Removal::trash, false);
    CleanupCategory b = a;
    EXPECT_EQ(a, b);
    // Equal values must hash alike for QSet and QHash to work; unequal ones may collide, so no
    // differing hash is expected below.
    EXPECT_EQ(qHash(a), qHash(b));
    // Same folders in another order: folders compare as a list, not as a set.
    b.folders = {"/b", "/a"};
    EXPECT_NE(a, b);
    // Reset first, so that selectedByDefault is the only difference tested.
    b = a;
    b.selectedByDefault = true;
    EXPECT_NE(a, b);
    // The constructor cleans its folders: "/a/" becomes "/a" and "/c/../b" becomes "/b", which
    // makes this equal to `a`.
    EXPECT_EQ(CleanupCategory("x", "X", "d", "s", {"/a/", "/c/../b"}, {"iso"}, {}, CleanupCategory::Removal::trash, false), a);
}
