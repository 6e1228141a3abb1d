// Measuring and removing cleanup items on homes built in the test: per
// category, with exclusions, extension filters, links to outside folders,
// cancellation and the freedesktop Trash.
#include "DiskOps/Cleanup.h"
#include "DiskUsage.h"
#include "DiskOps/testing/TreeFixture.h"
#include "OrlentisCore/InstanceFolder.h"
#include "OrlentisCore/Trash.h"
#include "OrlentisCore/WritingMark.h"
#include "testsupport/BindMount.h"
#include "testsupport/Child.h"
#include "testsupport/FullDisk.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>

#include <cstdio>
#include <unistd.h>

using namespace orlentis;
using orlentis::testing::FullDisk;
using orlentis::testing::TreeFixture;

namespace {

// Keeps the order of the input, so a test that compares the returned list checks the sorting as
// well as the names. Only the part after the last slash is kept: "/h/.cache/mesa" gives "mesa".
QStringList names(const QList<CleanupItem>& items)
{
    QStringList result;
    for (const CleanupItem& item : items)
        result.append(item.url.section('/', -1));
    return result;
}

// Tests look a category up by id where they can. An unknown id gives a default-constructed
// category instead of stopping the test here, so a mistyped id only shows up in the expectations
// that follow.
CleanupCategory categoryNamed(const QList<CleanupCategory>& all, const QString& id)
{
    for (const CleanupCategory& category : all) {
        if (category.id == id)
            return category;
    }
    return {};
}

// Builds the standard categories on the fixture's home instead of the real one. Several tests
// index the returned list directly and so depend on its order: 0 is the caches, 3 the installers
// and 4 the Trash.
QList<CleanupCategory> categoriesFor(const TreeFixture& home)
{
    CleanupCategory::Places places = CleanupCategory::Places::defaults(home.path());
    // The own folder lies two levels below the cache home, yet the tests expect the entry above
    // it, .cache/Orlentis, to be withheld as a whole. Removing that entry would take the own
    // folder with it.
    places.ownFolders = {places.cacheHome + "/Orlentis/Orlentis"};
    return CleanupCategory::standard(home.path(), places);
}

} // namespace

// All rows share one home and run in turn, each measuring its category and then removing all it
// found. The installers row moves its files to the test process's own Trash, not the fixture's,
// which is why the later trash row still expects old.txt alone.
TEST(Cleanup, MeasuresAndRemovesEachStandardCategory)
{
    TreeFixture home;
    home.file(".cache/mesa/shader.bin", 300000);
    home.file(".cache/fontconfig/x.cache", 20000);
    home.file(".cache/Orlentis/own.db", 50000); // our own cache: never touched
    home.file(".local/share/xorg/Xorg.0.log", 40000);
    // The file lies a level below the category's folder, so the item is the folder "index" and not
    // the file "a".
    home.file(".npm/_cacache/index/a", 9000);
    home.file(".cargo/registry/cache/crate.crate", 30000);
    home.file("Downloads/tool.AppImage", 120000);
    // The upper-case extension must match the installers filter too, while notes.txt of the same
    // size must not.
    home.file("Downloads/Setup.DEB", 60000);
    home.file("Downloads/notes.txt", 60000);
    home.file(".local/share/Trash/files/old.txt", 8000);
    home.file(".local/share/Trash/info/old.txt.trashinfo", 100);

    // One category's expectations: the order of items is compared exactly, and the kept paths are
    // checked only after the removal has run.
    struct Row {
        const char* id;
        QStringList items; // largest first
        QStringList kept; // paths that must survive the removal
    };
    const QList<Row> rows = {
        {"caches", {"mesa", "fontconfig"}, {".cache/Orlentis/own.db"}},
        {"logs", {"Xorg.0.log"}, {}},
        {"developer-caches", {"crate.crate", "index"}, {}},
        {"installers", {"tool.AppImage", "Setup.DEB"}, {"Downloads/notes.txt"}},
        {"trash", {"old.txt"}, {}}, // with its record in info/
    };
    const auto categories = categoriesFor(home);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        const CleanupCategory category = categoryNamed(categories, row.id);
        const CleanupFinding finding = Cleanup::measure(category);
        EXPECT_EQ(names(finding.items), row.items);
        EXPECT_TRUE(finding.unreadable.isEmpty());
        // An entry of the Trash is two things on disk, the file under files/ and its record under
        // info/. The size of the item must cover both, since removing it frees both.
        const bool inTrash = category.layout == CleanupCategory::Layout::trash;
        for (const CleanupItem& item : finding.items)
            EXPECT_EQ(item.size,
                DiskUsage::allocatedSize(item.url) + (inTrash ? DiskUsage::allocatedSize(Cleanup::trashInfoPath(item.url)) : 0));

        const CleanupResult result = Cleanup::remove(finding.items, category, {});
        EXPECT_TRUE(result.failures.isEmpty());
        // Layout and removal are separate properties. The trash category reads its items from a
        // Trash but deletes them for good, whereas a category whose removal is trash moves its
        // items into one.
        const bool trash = category.removal == CleanupCategory::Removal::trash;
        // The full measured size must land in exactly one of the two totals, and the other must
        // stay 0. Moving to the Trash frees no space, so it may not be reported as deleted.
        EXPECT_EQ(trash ? result.trashed : result.deleted, finding.size());
        EXPECT_EQ(trash ? result.deleted : result.trashed, 0);
        EXPECT_EQ(result.removed.size(), finding.items.size());
        for (const CleanupItem& item : finding.items) {
            EXPECT_FALSE(TreeFixture::exists(item.url)) << item.url.toStdString();
            // A record left behind in info/ would describe a file that no longer exists, so both
            // halves must be gone.
            if (inTrash) {
                EXPECT_FALSE(TreeFixture::exists(Cleanup::trashInfoPath(item.url)));
            }
        }
        for (const QString& kept : row.kept)
            EXPECT_TRUE(TreeFixture::exists(home.path(kept))) << kept.toStdString();
    }
}

TEST(Cleanup, ItemsWhoseNamesAreNotTextAreCountedAndNeverStandInForOthers)
{
    using orlentis::testing::contentsOfEntryNamedBy;
    using orlentis::testing::makeEntryNamedBy;
    using orlentis::testing::notTextName;
    TreeFixture home;
    home.file(".cache/mesa/shader.bin", 300000);
    // A cache folder named by bytes that are not UTF-8, and beside it a small
    // one named by the replacement characters they decode to.
    const QString lookalike = QString(2, QChar::ReplacementCharacter);
    // The small folder really bears the name that the undecodable one only appears to have once it
    // is decoded. If paths were handled as text alone, the two could be mistaken for each other.
    home.file(".cache/" + lookalike + "/small", 4000);
    // The folder has to exist before the next call puts the file "big" inside it.
    ASSERT_TRUE(makeEntryNamedBy(home.path(".cache"), notTextName, {}, true));
    const QByteArray big(200000, 'x');
    ASSERT_TRUE(makeEntryNamedBy(home.path(".cache"), notTextName + "/big", big));
    home.file("Downloads/kept.txt", 100);
    ASSERT_TRUE(makeEntryNamedBy(home.path("Downloads"), notTextName + ".deb", "package"));
    // Same undecodable stem as the .deb above but with an ending the installers filter rejects, so
    // it must not add to the count of entries left out.
    ASSERT_TRUE(makeEntryNamedBy(home.path("Downloads"), notTextName + ".txt", "notes"));

    const auto categories = categoriesFor(home);
    const CleanupCategory caches = categoryNamed(categories, "caches");
    const CleanupFinding finding = Cleanup::measure(caches);
    EXPECT_EQ(names(finding.items), (QStringList {"mesa", lookalike}));
    // The size must be that of the 4000-byte folder. If the scan had reached the other one through
    // the shared appearance, the 200000 bytes would show here.
    EXPECT_EQ(finding.items.last().size, DiskUsage::allocatedSize(home.path(".cache/" + lookalike)));
    // The folder that cannot be named as text is not offered, but it is counted, so the finding
    // does not pass over it silently.
    EXPECT_EQ(finding.leftOut, 1);
    const CleanupResult result = Cleanup::remove(finding.items, caches, {});
    EXPECT_TRUE(result.failures.isEmpty());
    EXPECT_FALSE(TreeFixture::exists(home.path(".cache/" + lookalike)));
    // The bytes are read back through the raw name, which shows that removing the look-alike did
    // not reach its neighbour.
    EXPECT_EQ(contentsOfEntryNamedBy(home.path(".cache"), notTextName + "/big"), big);

    // Filtered by extension, the filter still sees the name's ending.
    const CleanupFinding installers = Cleanup::measure(categoryNamed(categories, "installers"));
    EXPECT_TRUE(installers.items.isEmpty());
    // Two entries in Downloads have undecodable names, but only the one ending in .deb would have
    // been an installer, so the count is 1 and not 2.
    EXPECT_EQ(installers.leftOut, 1);
}

TEST(Cleanup, ANameStartingWithAByteOrderMarkIsItsOwnItemBesideItsLookAlike)
{
    using orlentis::testing::contentsOfEntryNamedBy;
    using orlentis::testing::makeEntryNamedBy;
    // Valid UTF-8, but decoding the name alone drops the mark: "mesa".
    const QByteArray marked = QByteArray("\xef\xbb\xbf") + "mesa";
    TreeFixture home;
    home.file(".cache/mesa/shader.bin", 4000);
    ASSERT_TRUE(makeEntryNamedBy(home.path(".cache"), marked, {}, true));
    const QByteArray big(200000, 'x');
    ASSERT_TRUE(makeEntryNamedBy(home.path(".cache"), marked + "/big", big));

    const CleanupCategory caches = categoryNamed(categoriesFor(home), "caches");
    const CleanupFinding finding = Cleanup::measure(caches);
    // Asserted and not merely expected, because the lines below index both items.
    ASSERT_EQ(finding.items.size(), 2);
    EXPECT_EQ(finding.leftOut, 0);
    // Largest first: each item names its own folder and is sized by it.
    EXPECT_EQ(QFile::encodeName(finding.items[0].url), QFile::encodeName(home.path(".cache")) + '/' + marked);
    // The paths are compared as encoded bytes, the form in which the mark at the start of a name
    // is certain to make a difference.
    EXPECT_EQ(QFile::encodeName(finding.items[1].url), QFile::encodeName(home.path(".cache/mesa")));
    EXPECT_EQ(finding.items[1].size, DiskUsage::allocatedSize(home.path(".cache/mesa")));

    // Removing the plain one leaves the marked one, and the other way round.
    CleanupResult result = Cleanup::remove({finding.items[1]}, caches, {});
    // An empty failure list is not enough on its own: the two checks after it show which of the
    // two folders actually went.
    EXPECT_TRUE(result.failures.isEmpty());
    EXPECT_FALSE(TreeFixture::exists(home.path(".cache/mesa")));
    EXPECT_EQ(contentsOfEntryNamedBy(home.path(".cache"), marked + "/big"), big);
    // The plain folder is made again so that the second removal also has a neighbour it could take
    // by mistake.
    home.file(".cache/mesa/shader.bin", 4000);
    // The item still comes from the first measurement. Its folder has not been touched since, so
    // it remains valid although the plain folder was replaced in between.
    result = Cleanup::remove({finding.items[0]}, caches, {});
    EXPECT_TRUE(result.failures.isEmpty());
    EXPECT_FALSE(contentsOfEntryNamedBy(home.path(".cache"), marked + "/big"));
    EXPECT_TRUE(TreeFixture::exists(home.path(".cache/mesa/shader.bin")));
}

// Wherever the user's cache home is, the caches it lists leave alone what
// Orlentis keeps for its own instances: the holds and socket of the one
// running, the holds an older one keeps in the cache, its own cache.
TEST(Cleanup, TheCachesLeaveOrlentisOwnStateAlone)
{
    const QByteArray previous = qgetenv("XDG_CACHE_HOME");
    // The guard restores the variable on every way out of the test, including an ASSERT that
    // returns early. Without it, later tests in this process would look for their cache in the
    // wrong place.
    const auto restore = qScopeGuard([&] { qputenv("XDG_CACHE_HOME", previous); });
    const QString home = qEnvironmentVariable("HOME");
    const std::optional<QString> instance = InstanceFolder::ensure();
    ASSERT_TRUE(instance);
    const QString hold = *instance + "/holds/key/a.hold";
    // Creates the parent folders first, as QFile does not. An ASSERT inside the lambda ends only
    // the lambda, not the test around it.
    const auto write = [](const QString& file) {
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("data");
    };
    // The second pass moves the cache home to a folder that is not called .cache, so protection
    // that relied on the usual location would fail here.
    for (const QString& cacheHome : {home + "/.cache", home + "/.local/state"}) {
        SCOPED_TRACE(cacheHome.toStdString());
        // Must come before the list below is built: QStandardPaths works out the cache location
        // from this variable each time it is asked.
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cacheHome));
        const QStringList own {hold, QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/own.db",
            cacheHome + "/orlentis-holds/key/b.hold"};
        for (const QString& file : own)
            write(file);
        // The counterpart to the protected files: an ordinary entry that must be found and
        // removed, so that a measure returning nothing cannot pass the test.
        write(cacheHome + "/other-app.bin");

        const CleanupCategory caches = categoryNamed(CleanupCategory::standard(home), "caches");
        const CleanupFinding finding = Cleanup::measure(caches);
        // Checks for presence only, not the whole list, because this cache lies in the process's
        // own HOME, where other entries may exist.
        EXPECT_TRUE(names(finding.items).contains("other-app.bin"));
        const CleanupResult result = Cleanup::remove(finding.items, caches, {});
        EXPECT_TRUE(result.failures.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(cacheHome + "/other-app.bin"));
        for (const QString& file : own)
            EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString();
    }
}

TEST(Cleanup, MissingAndUnreadableFolders)
{
    TreeFixture home;
    // A folder that does not exist is a normal case, such as a tool the user never installed. It
    // gives neither items nor an entry among the unreadable ones.
    const CleanupCategory missing("m", "Missing", "", "", {home.path("none"), home.path("also-none")}, {}, {},
        CleanupCategory::Removal::delete_, true);
    const CleanupFinding nothing = Cleanup::measure(missing);
    EXPECT_TRUE(nothing.items.isEmpty());
    EXPECT_TRUE(nothing.unreadable.isEmpty());

    // Something that exists but cannot be listed (a file, since tests may
    // run as root, who reads every folder), next to a readable folder.
    home.file("blocked", 10);
    home.file("open/item", 10);
    const CleanupCategory mixed("x", "Mixed", "", "", {home.path("blocked"), home.path("open")}, {}, {},
        CleanupCategory::Removal::delete_, true);
    const CleanupFinding finding = Cleanup::measure(mixed);
    // One folder that cannot be listed is reported by its path and does not stop the scan: the
    // item in the folder after it is still found.
    EXPECT_EQ(finding.unreadable, QStringList {home.path("blocked")});
    EXPECT_EQ(names(finding.items), QStringList {"item"});
}

TEST(Cleanup, EqualSizesKeepListingOrderAcrossFolders)
{
    TreeFixture home;
    home.file("a/one", 100);
    home.file("b/two", 100);
    home.file("b/big", 100000);
    const CleanupCategory category("x", "X", "", "", {home.path("a"), home.path("b")}, {}, {},
        CleanupCategory::Removal::delete_, true);
    // The big file comes first by size although it is in the second folder. The two 100-byte files
    // take the same space on disk, so they keep the order of their folders, a before b.
    EXPECT_EQ(names(Cleanup::measure(category).items), (QStringList {"big", "one", "two"}));
}

TEST(Cleanup, RefusesItemsOutsideTheCategoryFolders)
{
    TreeFixture home;
    const QString nested = home.file(".cache/app/deep/file", 100);
    const QString own = home.file(".cache/Orlentis/own.db", 100);
    const QString outside = home.file("Documents/letter.odt", 100);
    // Index 0 is the App caches category, which the expected message below names.
    const CleanupCategory caches = categoriesFor(home)[0];
    // Four ways to be out of bounds: an entry deeper than the folder's direct children, the
    // protected own folder, a path that leaves the cache through "..", and the parent of the cache
    // itself. The third starts with the cache's path, so comparing prefixes would let it pass.
    const QList<CleanupItem> items = {
        CleanupItem(nested, 100),
        CleanupItem(home.path(".cache/Orlentis"), 100),
        CleanupItem(home.path(".cache/../Documents/letter.odt"), 100),
        CleanupItem(home.path(".cache/.."), 100),
    };
    const CleanupResult result = Cleanup::remove(items, caches, {});
    ASSERT_EQ(result.failures.size(), 4);
    for (const CleanupResult::Failure& failure : result.failures)
        EXPECT_EQ(failure.message, "Not in App caches.");
    // Each refused item claimed 100 bytes. The total stays 0, so a claimed size is not counted
    // unless something was really removed.
    EXPECT_EQ(result.deleted, 0);
    EXPECT_TRUE(result.removed.isEmpty());
    for (const QString& path : {nested, own, outside})
        EXPECT_TRUE(TreeFixture::exists(path));
}

TEST(Cleanup, LinksToOutsideFoldersAreNeitherFollowedNorEmptied)
{
    TreeFixture home;
    const QString precious = home.file("Documents/precious.odt", 500000);
    // Links are placed at three depths: as an item itself, directly inside an item, and further
    // down in it, the last one pointing to a file instead of a folder.
    home.symlink(".cache/link-to-docs", home.path("Documents"));
    home.file(".cache/app/data", 1000);
    home.symlink(".cache/app/escape", home.path("Documents"));
    home.symlink(".cache/app/nested/escape-file", precious);
    const CleanupCategory caches = categoriesFor(home)[0];

    const CleanupFinding finding = Cleanup::measure(caches);
    // The gap is wide on purpose. The linked document alone has 500000 bytes, while everything
    // really inside the cache is a 1000-byte file with some folders and links.
    EXPECT_LT(finding.size(), 100000); // the linked documents are not counted
    const CleanupResult result = Cleanup::remove(finding.items, caches, {});
    EXPECT_TRUE(result.failures.isEmpty());
    // The link itself is an ordinary item and goes. Only what it points to has to survive.
    EXPECT_FALSE(TreeFixture::exists(home.path(".cache/link-to-docs")));
    EXPECT_FALSE(TreeFixture::exists(home.path(".cache/app")));
    EXPECT_TRUE(QFile::exists(precious));
    EXPECT_TRUE(QDir(home.path("Documents")).exists());
}

// Folders of the user's documents bound into the cache (the same disk, so
// the same device): one as an entry of the cache, one inside an entry. The
// scan counts neither and lists both as mounts left alone; a clean-up, also
// one handed the bound entry by an earlier scan, removes the rest of the
// cache and leaves both mounts and what they show whole.
TEST(Cleanup, BindMountsOfTheSameDiskInTheCacheAreLeftWhole)
{
    // The mounts below are declared after the home, so C++ destroys them before it, while the
    // folders they were made on still exist.
    TreeFixture home;
    const QString kept = home.file("Documents/keep2/notes.odt", 1500000);
    const QString inner = home.file("Documents/keep3/photo.jpg", 700000);
    home.file(".cache/app/data", 20000);
    const orlentis::testing::BindMount bound(home.path("Documents/keep2"), home.path(".cache/bound"));
    if (!bound.refusal().isEmpty())
        GTEST_SKIP() << "a bind mount is refused here: " << bound.refusal().toStdString();
    const orlentis::testing::BindMount nested(home.path("Documents/keep3"), home.path(".cache/app/inner"));
    // Asserted instead of skipped: the first bind mount was granted, so a refusal of the second
    // one is a real failure.
    ASSERT_TRUE(nested.refusal().isEmpty()) << nested.refusal().toStdString();
    const CleanupCategory caches = categoriesFor(home)[0];

    const CleanupFinding finding = Cleanup::measure(caches);
    // The bound entry is missing from the items, while app is offered even though it has a mount
    // inside, since the rest of it can be removed.
    EXPECT_EQ(names(finding.items), QStringList {"app"});
    EXPECT_LT(finding.size(), 100000);
    EXPECT_EQ(finding.mounts, (QStringList {home.path(".cache/app/inner"), home.path(".cache/bound")}));

    QList<CleanupItem> items = finding.items;
    // Added by hand because the measure no longer offers it. This stands for a list made before
    // the folder was bound, so remove has to check for mounts itself.
    items.append(CleanupItem(home.path(".cache/bound"), 1500000));
    const CleanupResult result = Cleanup::remove(items, caches, {});
    // The first failure names the item, .cache/app, and not the mount inside it that kept it from
    // going.
    EXPECT_EQ(result.failures,
        (QList<CleanupResult::Failure> {{home.path(".cache/app"), Cleanup::mountedText()},
            {home.path(".cache/bound"), Cleanup::mountedText()}}));
    // An item counts as removed only when it is gone entirely. The folder app still holds its
    // mount, so it is not listed although its data file was deleted.
    EXPECT_TRUE(result.removed.isEmpty());
    EXPECT_FALSE(TreeFixture::exists(home.path(".cache/app/data")));
    EXPECT_EQ(QFileInfo(kept).size(), 1500000);
    EXPECT_EQ(QFileInfo(inner).size(), 700000);
    EXPECT_EQ(QFileInfo(home.path(".cache/bound/notes.odt")).size(), 1500000);
}

// A recording still being made, moved to the Trash by a file manager on
// its own or inside the folder that holds it: the Trash's clean-up does not
// offer the one, and removes the other's folder but for the recording.
TEST(Cleanup, ARecordingStillBeingMadeInTheTrashStaysWhole)
{
    TreeFixture home;
    const QString files = home.path(".local/share/Trash/files");
    home.file(".local/share/Trash/files/Live.orrec/screen.mov", 5000);
    home.file(".local/share/Trash/info/Live.orrec.trashinfo", 60);
    const QString inside = home.file(".local/share/Trash/files/Orlentis/Recording.orrec/screen.mov", 5000);
    home.file(".local/share/Trash/files/Orlentis/old.txt", 100);
    home.file(".local/share/Trash/info/Orlentis.trashinfo", 60);
    // Both marks are objects of the test and last until it ends, so they are held through the
    // measure and the removal.
    const WritingMark live(files + "/Live.orrec");
    // The marked bundle is not an entry of the Trash itself but lies inside one, so it can only be
    // noticed by looking into the folder Orlentis.
    const WritingMark recording(files + "/Orlentis/Recording.orrec");
    const CleanupCategory trash = categoryNamed(categoriesFor(home), "trash");

    const CleanupFinding finding = Cleanup::measure(trash);
    EXPECT_EQ(names(finding.items), QStringList {"Orlentis"});
    const CleanupResult result = Cleanup::remove(finding.items, trash, {});
    // The folder is reported as failed although old.txt in it was deleted, because part of the
    // item had to stay.
    EXPECT_EQ(result.failures, (QList<CleanupResult::Failure> {{files + "/Orlentis", Cleanup::writingText()}}));
    EXPECT_FALSE(TreeFixture::exists(files + "/Orlentis/old.txt"));
    EXPECT_EQ(QFileInfo(inside).size(), 5000);
    EXPECT_EQ(QFileInfo(files + "/Live.orrec/screen.mov").size(), 5000);
}

TEST(Cleanup, ItemReplacedByLinkAfterMeasuringIsLeftAsChanged)
{
    // An item that turns into a link to an outside folder after measuring:
    // it is not what was measured, so it stays, and so does the outside
    // folder.
    TreeFixture home;
    const QString precious = home.file("Documents/precious.odt", 1000);
    home.file(".cache/app/data", 1000);
    const CleanupCategory caches = categoriesFor(home)[0];
    const CleanupFinding finding = Cleanup::measure(caches);
    // The path stays the same and only what stands there changes, so the removal can tell the
    // difference only by what the measure recorded about the item.
    QDir(home.path(".cache/app")).removeRecursively();
    home.symlink(".cache/app", home.path("Documents"));
    const CleanupResult result = Cleanup::remove(finding.items, caches, {});
    EXPECT_TRUE(result.failures.isEmpty());
    // A changed item is reported on its own list and not as a failure: nothing went wrong, there
    // is just something else at that path now.
    EXPECT_EQ(result.changed, QStringList {home.path(".cache/app")});
    EXPECT_EQ(result.deleted, 0);
    EXPECT_TRUE(QFileInfo(home.path(".cache/app")).isSymLink());
    EXPECT_TRUE(QFile::exists(precious));
}

TEST(Cleanup, FoldersSwappedForLinksDuringTheWalkNeverLeadOutside)
{
    // Another process keeps turning folders inside the item into links to an
    // outside folder while the item is deleted: whatever the timing, nothing
    // outside is touched.
    TreeFixture home;
    QStringList outside;
    for (int i = 0; i < 20; ++i)
        outside.append(home.file(QStringLiteral("Documents/keep%1").arg(i), 10));
    // The outcome depends on how the two threads interleave, so the race is repeated with a fresh
    // tree each round: 8 folders of 20 files, 160 files to delete while the swapping goes on.
    for (int round = 0; round < 30; ++round) {
        for (int d = 0; d < 8; ++d) {
            for (int f = 0; f < 20; ++f)
                home.file(QStringLiteral(".cache/app/d%1/sub/f%2").arg(d).arg(f), 10);
        }
        const CleanupCategory caches = categoriesFor(home)[0];
        // Shared by both threads, hence atomic: the swapper reads it in its loop while the test
        // thread sets it.
        std::atomic<bool> done {false};
        std::thread swapper([&] {
            int d = 0;
            while (!done.load()) {
                const QByteArray folder = home.path(QStringLiteral(".cache/app/d%1").arg(d)).toUtf8();
                const QByteArray aside = folder + ".aside";
                // The folder is moved aside and a link put in its place, leaving a short moment
                // with nothing at the path. Once d0 is a link and d0.aside still exists, rename
                // cannot put the link over a folder and fails, so that turn does nothing.
                if (::rename(folder.constData(), aside.constData()) == 0)
                    ::symlink(home.path("Documents").toUtf8().constData(), folder.constData());
                d = (d + 1) % 8;
            }
        });
        // The item is built by hand with size 0 instead of being measured. The result is ignored
        // on purpose, since what can be removed varies with the timing and only the outside files
        // are certain.
        Cleanup::remove({CleanupItem(home.path(".cache/app"), 0)}, caches, {});
        done = true;
        // Joined before the checks, so no swap can run during them or during the cleaning below.
        // It also has to precede the ASSERT: returning with a thread still joinable would end the
        // whole process.
        swapper.join();
        for (const QString& path : outside)
            ASSERT_TRUE(QFile::exists(path)) << "round " << round << ": " << path.toStdString();
        QDir(home.path(".cache")).removeRecursively(); // links are removed, not followed
    }
}

TEST(Cleanup, CancellationReportsTheWorkAlreadyDone)
{
    TreeFixture home;
    const QString first = home.file(".cache/first", 40000);
    const QString second = home.file(".cache/second", 20000);
    const QString third = home.file(".cache/third", 10000);
    const CleanupCategory caches = categoriesFor(home)[0];
    QList<CleanupItem> items = Cleanup::measure(caches).items; // first, second, third
    ASSERT_EQ(items.size(), 3);
    // Put first so that the cancelled result holds a failure as well as a removal. It also makes
    // four items, which sets the progress steps to quarters.
    items.prepend(CleanupItem(home.path("elsewhere"), 5)); // refused
    CancellationToken token;
    QList<double> fractions;
    try {
        Cleanup::remove(
            items, caches, [&](double f) {
                fractions.append(f);
                // The first report, 0.25, follows the refused item and the second, 0.5, follows
                // the removal of "first". Cancelling there leaves "second" and "third" untouched.
                if (fractions.size() == 2)
                    token.cancel();
            },
            token);
        // Reached only if remove returns normally, which would mean the cancellation was ignored.
        FAIL() << "expected a cancellation";
    } catch (const CleanupCancelled& cancelled) {
        // The 40000 bytes occupy ten blocks of 4096, so 40960 bytes are reported as freed: the
        // space on disk counts, not the length of the file.
        EXPECT_EQ(cancelled.partial().deleted, 40960);
        EXPECT_EQ(cancelled.partial().removed, QStringList {first});
        ASSERT_EQ(cancelled.partial().failures.size(), 1);
        EXPECT_EQ(cancelled.partial().failures[0].message, "Not in App caches.");
    }
    // No third report may arrive: the work stops before the next item instead of finishing the
    // list.
    EXPECT_EQ(fractions, (QList<double> {0.25, 0.5}));
    EXPECT_FALSE(TreeFixture::exists(first));
    EXPECT_TRUE(TreeFixture::exists(second));
    EXPECT_TRUE(TreeFixture::exists(third));
}

TEST(Cleanup, FailedDeletionCountsWhatWasFreed)
{
    TreeFixture home;
    home.file(".cache/app/a", 100000);
    home.file(".cache/app/b", 100000);
    const QString stuck = home.file(".cache/app/sub/stuck", 50000);
    // An immutable file cannot be deleted even by root, which makes the failure dependable where
    // plain permissions would not. Not every file system or user may set the flag, hence the skip.
    if (!TreeFixture::setImmutable(stuck, true))
        GTEST_SKIP() << "the immutable flag is not available here";
    const CleanupCategory caches = categoriesFor(home)[0];
    const CleanupFinding finding = Cleanup::measure(caches);
    const CleanupResult result = Cleanup::remove(finding.items, caches, {});
    // Cleared before any check, because an ASSERT that returned early would otherwise leave a file
    // that the fixture could not delete either.
    TreeFixture::setImmutable(stuck, false);
    ASSERT_EQ(result.failures.size(), 1);
    EXPECT_EQ(result.failures[0].url, home.path(".cache/app"));
    // Only the beginning is compared, as the rest of the message gives the particular reason.
    EXPECT_TRUE(result.failures[0].message.startsWith("Couldn't remove: "));
    // What was freed is the measured size less what is still there: the folder app, its folder sub
    // and the stuck file.
    EXPECT_EQ(result.deleted, finding.size() - DiskUsage::allocatedSize(home.path(".cache/app")));
    // Guards against the line above holding trivially: the files a and b, 100000 bytes each, must
    // both have been deleted in spite of the failure.
    EXPECT_GE(result.deleted, 200000);
    EXPECT_TRUE(result.removed.isEmpty());
    EXPECT_TRUE(TreeFixture::exists(stuck));
}

TEST(Cleanup, TrashedItemsLandInTheFreedesktopTrashWithInfoFiles)
{
    TreeFixture home;
    home.file("Downloads/tool.iso", 70000);
    home.file("Downloads/pkg/inner.txt", 10); // a folder named pkg: no extension, not an item
    home.file("Downloads/setup.rpm", 1000);
    const QString target = home.file("Documents/real.iso", 100000);
    home.symlink("Downloads/link.iso", target); // the link goes, never what it points to
    const CleanupCategory installers = categoriesFor(home)[3];
    const CleanupFinding finding = Cleanup::measure(installers);
    // The link comes last because it is sized as a link. Had its target counted, its 100000 bytes
    // would have put it ahead of tool.iso with 70000.
    ASSERT_EQ(names(finding.items), (QStringList {"tool.iso", "setup.rpm", "link.iso"}));
    const CleanupResult result = Cleanup::remove(finding.items, installers, {});
    EXPECT_TRUE(result.failures.isEmpty());
    EXPECT_EQ(result.trashed, finding.size());

    // The test process has a private HOME and XDG_DATA_HOME on the same disk.
    const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash";
    EXPECT_TRUE(QFileInfo(trash + "/files/link.iso").isSymLink());
    // The target still has all its blocks: 100000 bytes need 25 blocks of 4096, which is 102400.
    EXPECT_EQ(TreeFixture::allocated(target), 102400);
    for (const QString name : {"tool.iso", "setup.rpm", "link.iso"}) {
        EXPECT_TRUE(QFile::exists(trash + "/files/" + name)) << name.toStdString();
        // The freedesktop Trash pairs files/NAME with info/NAME.trashinfo. The record holds the
        // original path and the time of deletion, and file managers need it to restore the entry.
        QFile info(trash + "/info/" + name + ".trashinfo");
        ASSERT_TRUE(info.open(QIODevice::ReadOnly)) << name.toStdString();
        const QByteArray text = info.readAll();
        EXPECT_TRUE(text.startsWith("[Trash Info]"));
        EXPECT_TRUE(text.contains("Path=")) << text.constData();
        EXPECT_TRUE(text.contains("DeletionDate="));
    }

    // Emptying the Trash removes its entries; trashing works again afterwards.
    CleanupCategory::Places places = CleanupCategory::Places::defaults(home.path());
    // The files went to the Trash of the test process, not to one in the fixture's home, so the
    // category has to be pointed at the process's data folder to find them.
    places.dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const CleanupCategory emptyTrash = CleanupCategory::standard(home.path(), places)[4];
    const CleanupFinding trashed = Cleanup::measure(emptyTrash);
    // Not an exact match: the records in info/ now count as well, and the Trash belongs to the
    // whole process, so it may hold entries from other tests.
    EXPECT_GE(trashed.size(), result.trashed);
    EXPECT_TRUE(Cleanup::remove(trashed.items, emptyTrash, {}).failures.isEmpty());
    EXPECT_FALSE(QFile::exists(trash + "/files/tool.iso"));
    EXPECT_FALSE(QFile::exists(trash + "/info/tool.iso.trashinfo"));
    // Emptying must leave the Trash in a state where the next file can still be moved into it.
    Trash::moveToTrash(home.file("again.txt"));
    EXPECT_TRUE(QFile::exists(trash + "/files/again.txt"));
}

// ~/Downloads a link to a folder on a larger disk: the installers go to the
// Trash at the top of that disk, where file managers list and empty it; none
// of them is counted as freed, and the home Trash that this tool empties does
// not hold them.
TEST(Cleanup, InstallersInALinkedDownloadsFolderGoToTheTrashOfTheirDisk)
{
    // The shift gives 4194304 bytes, 4 MiB, ample for the two small installers.
    FullDisk disk(4 << 20);
    // The test needs a file system of its own with its own top folder, which only these two kinds
    // provide. On a folder of the same disk the home Trash would be the right one.
    if (disk.kind() != FullDisk::Kind::tmpfs && disk.kind() != FullDisk::Kind::loopImage)
        GTEST_SKIP() << "no second file system can be mounted here (neither a tmpfs nor a loop image)";
    TreeFixture home;
    ASSERT_TRUE(QDir().mkpath(disk.path() + "/Downloads"));
    home.symlink("Downloads", disk.path() + "/Downloads");
    // Written through the link, so the file really lies on the other disk although its path begins
    // in the home.
    home.file("Downloads/setup.deb", 70000);
    home.file("Downloads/tool.iso", 1000);
    const CleanupCategory installers = categoriesFor(home)[3];
    const CleanupFinding finding = Cleanup::measure(installers);
    ASSERT_EQ(names(finding.items), (QStringList {"setup.deb", "tool.iso"}));
    const CleanupResult result = Cleanup::remove(finding.items, installers, {});
    EXPECT_TRUE(result.failures.isEmpty());
    EXPECT_EQ(result.trashed, finding.size());
    // Moving to a Trash on the same disk frees nothing there, so all of it counts as trashed and
    // none as deleted.
    EXPECT_EQ(result.deleted, 0);

    // The freedesktop name for a user's Trash at the top of a mounted disk: user id 1000 gives
    // .Trash-1000.
    const QString diskTrash = disk.path() + QString("/.Trash-%1").arg(::getuid());
    for (const QString name : {"setup.deb", "tool.iso"}) {
        EXPECT_TRUE(QFile::exists(diskTrash + "/files/" + name)) << name.toStdString();
        QFile info(diskTrash + "/info/" + name + ".trashinfo");
        ASSERT_TRUE(info.open(QIODevice::ReadOnly)) << name.toStdString();
        // The path in the record is relative to the top of the disk, so it stays valid when the
        // disk is mounted elsewhere. The line breaks on both sides make sure the whole line
        // matches, not just part of a longer path.
        EXPECT_TRUE(info.readAll().contains("\nPath=Downloads/" + name.toUtf8() + "\n"));
    }
    // Hidden entries are listed too, so a leftover under a dotted name would also be noticed.
    EXPECT_EQ(QDir(disk.path() + "/Downloads").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList());
    CleanupCategory::Places places = CleanupCategory::Places::defaults(home.path());
    // Points the category at the home Trash of the process, where the files would have landed if
    // the disk had been disregarded.
    places.dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const CleanupCategory emptyTrash = CleanupCategory::standard(home.path(), places)[4];
    for (const CleanupItem& item : Cleanup::measure(emptyTrash).items)
        EXPECT_FALSE(item.url.endsWith("/setup.deb") || item.url.endsWith("/tool.iso")) << item.url.toStdString();
}

TEST(Cleanup, ExtensionsAreComparedLowerCased)
{
    // Only the part after the last dot counts, so archive.tar.gz gives "gz". A dot at the very
    // start marks a hidden file and not an extension, and a dot at the end has nothing after it.
    const QList<std::pair<QString, QString>> cases = {
        {"Setup.DEB", "deb"},
        {"tool.AppImage", "appimage"},
        {"archive.tar.gz", "gz"},
        {".profile", ""},
        {"noext", ""},
        {"trailing.", ""},
    };
    for (const auto& [name, extension] : cases)
        EXPECT_EQ(Cleanup::pathExtension(name), extension) << name.toStdString();
}

TEST(Cleanup, UserFileFilters)
{
    const QString h = "/home/ann";
    // Each path is judged by its own last name, not by its parents: Library is skipped directly in
    // the home, while Library/Caches below it is not. Hidden folders are skipped only inside the
    // home, and a slash at the end changes nothing.
    const QList<std::pair<QString, bool>> skips = {
        {h + "/Library", true},
        {h + "/Documents/.git", true},
        {h + "/.cache", true},
        {h + "/Library/Caches", false},
        {"/Volumes/Data/.hidden", false},
        {h + "/Documents", false},
        {h + "/Documents/.git/", true},
    };
    // This function is given the home with a slash at the end, unlike isUserFile further down,
    // which gets it without.
    for (const auto& [path, expected] : skips)
        EXPECT_EQ(Cleanup::skipsForUserFiles(path, h + "/"), expected) << path.toStdString();

    // Here the whole path counts, so a file anywhere below Library or a hidden folder is rejected.
    // The path is resolved first, which makes Movies/../Movies acceptable. /home/annx/film.mov
    // must fail although it begins with the letters of /home/ann, and the home itself is not a
    // file in it.
    const QList<std::pair<QString, bool>> userFiles = {
        {h + "/Library/x", false},
        {h + "/.config/x", false},
        {h + "/Documents/.cache/x", false},
        {h + "/Movies/film.mov", true},
        {h + "/Movies/../Movies/film.mov", true},
        {"/srv/film.mov", false},
        {h + "x/film.mov", false},
        {h, false},
    };
    for (const auto& [path, expected] : userFiles)
        EXPECT_EQ(Cleanup::isUserFile(path, h), expected) << path.toStdString();
}

TEST(Cleanup, ResultsAdd)
{
    CleanupResult a;
    a.deleted = 5;
    a.failures = {{"/a", "x"}};
    a.removed = {"/r1"};
    CleanupResult b;
    b.trashed = 7;
    b.failures = {{"/b", "y"}};
    b.removed = {"/r2"};
    // Sizes add up and lists are joined with the left operand's entries first. The two inputs fill
    // different totals, so a sum that mixed up deleted and trashed would be caught.
    const CleanupResult sum = a + b;
    EXPECT_EQ(sum.deleted, 5);
    EXPECT_EQ(sum.trashed, 7);
    EXPECT_EQ(sum.failures, (QList<CleanupResult::Failure> {{"/a", "x"}, {"/b", "y"}}));
    EXPECT_EQ(sum.removed, (QStringList {"/r1", "/r2"}));
    // Adding two empty results must give an empty one, so a running total can start from a
    // default-constructed result.
    EXPECT_EQ(CleanupResult() + CleanupResult(), CleanupResult());
}

// A recording's track that another program moved out of its bundle while it
// is written (the recorder keeps it marked wherever it goes), and a bundle
// being written with its tracks: whichever category's folder holds them,
// the measure does not offer them and a clean-up handed them (by an earlier
// scan) leaves them whole.
TEST(Cleanup, NothingOfARecordingBeingMadeIsTakenByAnyCategory)
{
    TreeFixture home;
    // One track for each standard category, put where that category would normally pick it up. The
    // installers row uses an .iso name because its filter would pass over a .mov anyway.
    struct Row {
        const char* id;
        const char* track; // where another program moved it
    };
    const QList<Row> rows = {
        {"caches", ".cache/screen.mov"},
        {"logs", ".local/share/xorg/screen.mov"},
        {"developer-caches", ".npm/_cacache/screen.mov"},
        {"installers", "Downloads/screen.iso"},
        {"trash", ".local/share/Trash/files/screen.mov"},
    };
    QStringList tracks;
    for (const Row& row : rows)
        tracks.append(home.file(row.track, 40000));
    const QString bundle = home.folder("Downloads/Recording.orrec");
    const QString inBundle = home.file("Downloads/Recording.orrec/camera.mov", 40000);
    orlentis::testing::Child recorder(
        [&] {
            // Static, so the marks outlive the function that sets them and last until the child
            // process ends. As locals they would be released as soon as the answer was returned.
            static std::vector<std::unique_ptr<WritingMark>> marks;
            marks.push_back(std::make_unique<WritingMark>(bundle));
            for (const QString& track : tracks)
                marks.push_back(std::make_unique<WritingMark>(track));
            return QByteArray("recording");
        },
        true);
    // Waiting for the answer also orders the two processes: it is sent after the last mark is set,
    // so nothing below can run before the tracks are marked.
    ASSERT_EQ(recorder.answer(), "recording");

    const auto categories = categoriesFor(home);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].id);
        const CleanupCategory category = categoryNamed(categories, rows[i].id);
        EXPECT_TRUE(Cleanup::measure(category).items.isEmpty());
        CleanupItem offered(tracks[i], 40960);
        // The measure does not offer the track, so its identity is taken here. It matches what is
        // on disk, which leaves the mark as the only reason to refuse; a wrong identity could be
        // reported as changed instead.
        offered.identity = CleanupItem::Identity {*EntryIdentity::of(tracks[i]), std::nullopt};
        const CleanupResult result = Cleanup::remove({offered}, category, {});
        EXPECT_EQ(result.failures, (QList<CleanupResult::Failure> {{tracks[i], Cleanup::writingText()}}));
        EXPECT_EQ(QFileInfo(tracks[i]).size(), 40000);
    }
    // The bundle and the track in it, as Large files would hand them on.
    const CleanupCategory largeFiles("large-files", "Large files", {}, "doc", {home.path("Downloads"), bundle}, {}, {},
        CleanupCategory::Removal::trash, false);
    QList<CleanupItem> offered;
    for (const QString& path : {bundle, inBundle}) {
        offered.append(CleanupItem(path, 40960));
        offered.last().identity = CleanupItem::Identity {*EntryIdentity::of(path), std::nullopt};
    }
    const CleanupResult result = Cleanup::remove(offered, largeFiles, {});
    EXPECT_EQ(result.failures,
        (QList<CleanupResult::Failure> {{bundle, Cleanup::writingText()}, {inBundle, Cleanup::writingText()}}));
    EXPECT_EQ(QFileInfo(inBundle).size(), 40000);

    // Moved on into a folder of the cache: the folder is cleaned but for it.
    const QString nested = home.path(".cache/app/screen.mov");
    home.file(".cache/app/old.bin", 1000);
    // A rename keeps the same file and changes only its path, so the child's mark must still
    // protect the track at its new place.
    ASSERT_EQ(::rename(QFile::encodeName(tracks[0]).constData(), QFile::encodeName(nested).constData()), 0);
    const CleanupCategory caches = categoryNamed(categories, "caches");
    const CleanupResult cleaned = Cleanup::remove(Cleanup::measure(caches).items, caches, {});
    // The folder app is measured and offered, loses old.bin and is then reported as failed because
    // the marked track stays in it.
    EXPECT_EQ(cleaned.failures, (QList<CleanupResult::Failure> {{home.path(".cache/app"), Cleanup::writingText()}}));
    EXPECT_FALSE(TreeFixture::exists(home.path(".cache/app/old.bin")));
    EXPECT_EQ(QFileInfo(nested).size(), 40000);

    // The recorder gone, the same track is an item like any other.
    recorder.kill();
    // Measured again, since the earlier cleaning has changed the folder. Now the folder goes
    // completely, which also shows that only the mark had held it back.
    EXPECT_EQ(Cleanup::remove(Cleanup::measure(caches).items, caches, {}).removed, QStringList {home.path(".cache/app")});
}

// Installers in Downloads replaced after the scan, by a rename over them or
// rewritten in place, are not the files the user chose: they stay, are
// counted as changed, and what the clean-up says it moved is what went.
TEST(Cleanup, InstallersReplacedAfterTheScanAreLeftAndCounted)
{
    TreeFixture home;
    home.file("Downloads/renamed-over.deb", 300000);
    const QString rewritten = home.file("Downloads/rewritten.iso", 200000);
    const QString kept = home.file("Downloads/unchanged.AppImage", 100000);
    const CleanupCategory installers = categoryNamed(categoriesFor(home), "installers");
    const CleanupFinding finding = Cleanup::measure(installers);
    ASSERT_EQ(names(finding.items), (QStringList {"renamed-over.deb", "rewritten.iso", "unchanged.AppImage"}));

    // Made after the measure, with a size of its own, so that it is easily told from the
    // 300000-byte file it is about to replace.
    const QString other = home.file("Downloads/other.part", 3000000);
    // The rename puts another file at the measured path: the name is the same, but the file behind
    // it is not.
    ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(home.path("Downloads/renamed-over.deb")).constData()), 0);
    {
        QFile file(rewritten);
        // The opposite case: truncating and writing keeps the same file and changes its content
        // and length. Recognising an item by which file it is would not be enough here.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray(150000, 'x'));
    }
    // The inner block above has ended by now, so the rewritten file is closed and all its 150000
    // bytes are written before the items are compared with the disk.
    const CleanupResult result = Cleanup::remove(finding.items, installers, {});
    EXPECT_TRUE(result.failures.isEmpty());
    EXPECT_EQ(result.changed, (QStringList {home.path("Downloads/renamed-over.deb"), rewritten}));
    EXPECT_EQ(result.removed, QStringList {kept});
    // Only the third item's size counts. Adding the sizes measured for the two replaced files
    // would claim a move that never happened.
    EXPECT_EQ(result.trashed, finding.items[2].size);
    EXPECT_EQ(QFileInfo(home.path("Downloads/renamed-over.deb")).size(), 3000000);
    EXPECT_EQ(QFileInfo(rewritten).size(), 150000);
    EXPECT_FALSE(TreeFixture::exists(kept));
}

// A single file bound over an entry of the cache, of Downloads and of the
// Trash is a mount like a bound folder: not counted, not offered, named as
// left alone, and left whole by a clean-up handed it.
TEST(Cleanup, FilesBindMountedIntoTheCategoriesAreLeftAlone)
{
    TreeFixture home;
    const QString image = home.file("Documents/disk.iso", 400000);
    home.file(".cache/app/data", 20000);
    const orlentis::testing::BindMount cached(image, home.path(".cache/bound.iso"));
    if (!cached.refusal().isEmpty())
        GTEST_SKIP() << "a bind mount is refused here: " << cached.refusal().toStdString();
    const orlentis::testing::BindMount downloaded(image, home.path("Downloads/bound.iso"));
    ASSERT_TRUE(downloaded.refusal().isEmpty()) << downloaded.refusal().toStdString();
    const orlentis::testing::BindMount trashed(image, home.path(".local/share/Trash/files/bound.iso"));
    ASSERT_TRUE(trashed.refusal().isEmpty()) << trashed.refusal().toStdString();
    // The fourth mount lies inside an item instead of being one, so it is checked apart from the
    // rows, at the end.
    const orlentis::testing::BindMount inside(image, home.path(".cache/app/inner.iso"));
    ASSERT_TRUE(inside.refusal().isEmpty()) << inside.refusal().toStdString();

    const auto categories = categoriesFor(home);
    // Pairs a category with the mount in its folder. The paths come from the mounts themselves, so
    // they cannot drift from where the file was really bound.
    struct Row {
        const char* id;
        QString bound;
    };
    for (const Row& row : {Row {"caches", cached.target()}, Row {"installers", downloaded.target()},
             Row {"trash", trashed.target()}}) {
        SCOPED_TRACE(row.id);
        const CleanupCategory category = categoryNamed(categories, row.id);
        const CleanupFinding finding = Cleanup::measure(category);
        EXPECT_FALSE(names(finding.items).contains(QFileInfo(row.bound).fileName()));
        // The bound image has 400000 bytes and the largest genuine item here is the folder with
        // 20000 bytes of data, so counting the image even once would break the limit.
        EXPECT_LT(finding.size(), 100000);
        EXPECT_TRUE(finding.mounts.contains(row.bound));
        // The size an earlier scan would have recorded for the image: 400000 bytes fill 98 blocks
        // of 4096, which is 401408.
        CleanupItem offered(row.bound, 401408);
        // Taken from the bound path as it is now, so the item does not look changed and the
        // refusal has to come from the mount.
        offered.identity = CleanupItem::Identity {*EntryIdentity::of(row.bound), std::nullopt};
        const CleanupResult result = Cleanup::remove({offered}, category, {});
        EXPECT_EQ(result.failures, (QList<CleanupResult::Failure> {{row.bound, Cleanup::mountedText()}}));
    }
    // The loop handed over only the bound files, never the folder app, so the mount inside it is
    // still in place to be listed.
    EXPECT_TRUE(Cleanup::measure(categoryNamed(categories, "caches")).mounts.contains(inside.target()));
    // All four mounts show this one file, so deleting or emptying it through any of them would be
    // seen here.
    EXPECT_EQ(QFileInfo(image).size(), 400000);
    EXPECT_EQ(QFileInfo(cached.target()).size(), 400000);
}
