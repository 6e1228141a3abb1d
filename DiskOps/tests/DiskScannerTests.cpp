// The large-file scanner on trees built in the test, checked against an
// independent count of st_blocks × 512 over the same files.
#include "DiskOps/DiskScanner.h"
#include "DiskOps/testing/TreeFixture.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <mutex>

using namespace orlentis;
using orlentis::testing::TreeFixture;

namespace {

// The largest qint64, passed as a size threshold that no real file or folder reaches.
constexpr qint64 never = std::numeric_limits<qint64>::max();

// With an unreachable detail threshold and no room for children, these scans are about totals and
// the list of large files.
DiskScanner toolScanner(qint64 large = 500'000'000, int maxLarge = 200, int depth = 4)
{
    return DiskScanner(never, 0, large, maxLarge, depth);
}

// Makes 6 × 4 × 16 = 384 small files, one sparse image, one loose file and two links. The small
// sizes run from 0 to 14 × 997 + 5 × 131 = 14,613 bytes, so with a threshold of 40,000 only the
// image qualifies. The 300,000-byte file outside the root would show up as a second large file if
// a scan followed the link to it.
void buildMixedTree(const TreeFixture& tree)
{
    for (int d = 0; d < 6; ++d) {
        for (int s = 0; s < 4; ++s) {
            for (int f = 0; f < 15; ++f)
                tree.file(QStringLiteral("root/d%1/s%2/deep/f%3").arg(d).arg(s).arg(f), (f * 997 + d * 131) % 20000);
            tree.file(QStringLiteral("root/d%1/s%2/top").arg(d).arg(s), 3000);
        }
    }
    tree.sparse("root/d1/disk.img", 80'000'000, 40960);
    tree.file("root/loose.txt", 10);
    tree.folder("root/empty/again");
    tree.file("outside/huge", 300000);
    tree.symlink("root/d2/link-to-outside", tree.path("outside"));
    tree.symlink("root/d3/dangling", tree.path("nowhere"));
}

// Gathers progress reports under a lock, since a scan with several threads may report from any of
// them. The callback holds a pointer to the collector, which must therefore outlive the scan.
struct Collector {
    std::mutex mutex;
    QList<ScanProgress> reports;
    std::function<void(const ScanProgress&)> callback()
    {
        return [this](const ScanProgress& p) {
            std::lock_guard lock(mutex);
            reports.append(p);
        };
    }
};

} // namespace

TEST(DiskScanner, TotalsAgreeWithAnIndependentCountOnEveryPoolSize)
{
    TreeFixture tree;
    buildMixedTree(tree);
    qint64 files = 0;
    const qint64 bytes = tree.allocatedBelow("root", &files);
    // Neither the depth nor the number of threads may change a result, so all twelve combinations
    // are held to the same totals.
    for (int depth : {0, 1, 4, 50}) {
        for (int threads : {1, 2, 8}) {
            SCOPED_TRACE(::testing::Message() << "depth " << depth << " threads " << threads);
            DiskScanner scanner = toolScanner(40000, 5, depth);
            scanner.threads = threads;
            Collector progress;
            const DiskScan scan = scanner.scan(tree.path("root"), progress.callback());
            EXPECT_EQ(scan.root.size, bytes);
            EXPECT_EQ(scan.root.fileCount, files);
            EXPECT_TRUE(scan.unreadable.isEmpty());
            ASSERT_FALSE(progress.reports.isEmpty());
            // The last report must equal the final totals, whatever order the threads finished in.
            EXPECT_EQ(progress.reports.last(), (ScanProgress {files, bytes}));
            ASSERT_EQ(scan.largestFiles.size(), 1);
            EXPECT_EQ(scan.largestFiles[0].url, tree.path("root/d1/disk.img"));
        }
    }
}

// A root that cannot be listed does not throw: the result is an empty directory node marked
// unreadable, with the path in the unreadable list.
TEST(DiskScanner, UnreadableRootStillSucceeds)
{
    TreeFixture tree;
    const QString file = tree.file("not-a-folder", 10);
    const DiskScan scan = toolScanner().scan(file, {});
    EXPECT_FALSE(scan.root.isReadable);
    EXPECT_TRUE(scan.root.isDirectory);
    EXPECT_EQ(scan.root.size, 0);
    EXPECT_EQ(scan.unreadable, QStringList {file});
}

TEST(DiskScanner, SkippedFoldersCountNothing)
{
    TreeFixture tree;
    tree.file("root/keep/a", 8192);
    tree.file("root/.hidden/big", 900000);
    tree.file("root/keep/.git/objects", 900000);
    DiskScanner scanner = toolScanner(100000);
    QStringList asked;
    std::mutex mutex;
    // Skips any folder whose last path component starts with a dot. The lock is needed because
    // scan threads may ask at the same time.
    scanner.skips = [&](const QString& path) {
        std::lock_guard lock(mutex);
        asked.append(path);
        return path.section('/', -1).startsWith('.');
    };
    Collector progress;
    const DiskScan scan = scanner.scan(tree.path("root"), progress.callback());
    EXPECT_EQ(scan.root.size, TreeFixture::allocated(tree.path("root/keep/a")));
    EXPECT_EQ(scan.root.fileCount, 1);
    EXPECT_TRUE(scan.largestFiles.isEmpty());
    EXPECT_EQ(progress.reports.last(), (ScanProgress {1, scan.root.size}));
    // The predicate is asked about folders below the root, not about the root itself or about
    // plain files.
    EXPECT_FALSE(asked.contains(tree.path("root")));
    EXPECT_FALSE(asked.contains(tree.path("root/keep/a")));
}

TEST(DiskScanner, LargeFileThresholdTiesAndLimits)
{
    TreeFixture tree;
    tree.file("root/a/exact", 16384);
    tree.file("root/b/also-exact", 16384);
    tree.file("root/small", 12288);
    tree.file("root/c/d/biggest", 40000);
    const qint64 exact = TreeFixture::allocated(tree.path("root/a/exact"));
    // Guards the numbers below: they hold only where a 16,384-byte file takes exactly that much
    // space. The test stops here on a filesystem that allocates differently.
    ASSERT_EQ(exact, 16384);

    const DiskScan scan = toolScanner(exact, 10).scan(tree.path("root"), {});
    QStringList names;
    for (const DiskNode& node : scan.largestFiles)
        names.append(node.name());
    // The threshold is inclusive, so both files of exactly 16,384 bytes are listed and the one of
    // 12,288 is not. Equal sizes are ordered by name, not by path: by path, root/a/exact would
    // come before root/b/also-exact.
    EXPECT_EQ(names, (QStringList {"biggest", "also-exact", "exact"}));
    EXPECT_EQ(scan.largestFiles[1], (DiskNode {tree.path("root/b/also-exact"), false, true, exact, 1, {}, 0, 0, EntryIdentity::of(tree.path("root/b/also-exact")), false}));

    EXPECT_TRUE(toolScanner(exact, 0).scan(tree.path("root"), {}).largestFiles.isEmpty());
    EXPECT_EQ(toolScanner(exact, 1).scan(tree.path("root"), {}).largestFiles.size(), 1);
    // Many more large files than the limit: the cut keeps the true largest.
    for (int i = 0; i < 30; ++i)
        tree.file(QStringLiteral("root/many/f%1").arg(i, 2, 10, QChar('0')), 16384 + 4096 * (i % 7));
    const DiskScan many = toolScanner(exact, 3).scan(tree.path("root"), {});
    ASSERT_EQ(many.largestFiles.size(), 3);
    EXPECT_EQ(many.largestFiles[0].name(), "biggest");
    // The new files with i % 7 == 6 (f06, f13, f20, f27) take 16,384 + 24,576 = 40,960 bytes. In
    // 4096-byte blocks the 40,000-byte "biggest" takes ten blocks, also 40,960, so five files tie
    // and names decide which three stay: biggest, f06, f13.
    EXPECT_EQ(many.largestFiles[1].size, 16384 + 4096 * 6);
    EXPECT_EQ(many.largestFiles[1].name(), "f06");
    EXPECT_EQ(many.largestFiles[2].name(), "f13");
}

TEST(DiskScanner, LargeFilesWhosePathsAreNotTextAreMeasuredAndCountedButNotListed)
{
    using orlentis::testing::makeEntryNamedBy;
    using orlentis::testing::notTextName;
    TreeFixture tree;
    // This folder is really named with two U+FFFD characters, so its path is valid text and the
    // file in it must be listed, unlike a name that cannot be decoded.
    const QString lookalike = QString(2, QChar::ReplacementCharacter);
    tree.file("root/" + lookalike + "/big", 40000);
    tree.folder("root/plain");
    const QByteArray big(40000, 'x');
    // One named so itself, one below a folder that is.
    ASSERT_TRUE(makeEntryNamedBy(tree.path("root/plain"), notTextName, big));
    ASSERT_TRUE(makeEntryNamedBy(tree.path("root"), notTextName, {}, true));
    ASSERT_TRUE(makeEntryNamedBy(tree.path("root"), notTextName + "/big", big));
    const qint64 each = TreeFixture::allocated(tree.path("root/" + lookalike + "/big"));

    const DiskScan scan = toolScanner(16384, 10).scan(tree.path("root"), {});
    ASSERT_EQ(scan.largestFiles.size(), 1);
    EXPECT_EQ(scan.largestFiles.first().url, tree.path("root/" + lookalike + "/big"));
    EXPECT_EQ(scan.leftOut, 2);
    // All three files have the same 40,000 bytes of content, so the allocation of one stands for
    // each; the two unlisted ones still count in size and number.
    EXPECT_EQ(scan.root.size, 3 * each);
    EXPECT_EQ(scan.root.fileCount, 3);

    // In a detailed tree such a file is among the others.
    const DiskScan detailed = DiskScanner(0, 10, never, 0, 4).scan(tree.path("root/plain"), {});
    // A threshold of 0 and room for ten children would admit the file, so it is its name alone
    // that moves it to the "other" figures.
    EXPECT_TRUE(detailed.root.children.isEmpty());
    EXPECT_EQ(detailed.root.otherCount, 1);
    EXPECT_EQ(detailed.root.otherSize, each);
}

TEST(DiskScanner, ProgressIsReportedPerTwoThousandFiles)
{
    TreeFixture tree;
    // One file short of 2000, spread over ten folders, so only the final report is expected.
    for (int i = 0; i < 1999; ++i)
        tree.file(QStringLiteral("few/d%1/f%2").arg(i % 10).arg(i), 0);
    for (int i = 0; i < 4999; ++i)
        tree.file(QStringLiteral("one/f%1").arg(i), 0);
    Collector few;
    toolScanner().scan(tree.path("few"), few.callback());
    EXPECT_EQ(few.reports, (QList<ScanProgress> {{1999, 0}}));
    Collector one;
    toolScanner().scan(tree.path("one"), one.callback());
    // All 4999 files sit in one folder and are counted together: passing both 2000 and 4000 in one
    // step gives a single report, followed by the final one.
    EXPECT_EQ(one.reports, (QList<ScanProgress> {{4999, 0}, {4999, 0}}));
}

TEST(DiskScanner, CancellationFailsWithoutFinalReport)
{
    TreeFixture tree;
    buildMixedTree(tree);
    for (int depth : {0, 4}) {
        // The token is cancelled before the scan starts; the scan must throw without a single
        // report, at depth 0 as well as at depth 4.
        CancellationToken token;
        token.cancel();
        Collector progress;
        EXPECT_THROW(toolScanner(500'000'000, 200, depth).scan(tree.path("root"), progress.callback(), token),
            CancellationError);
        EXPECT_TRUE(progress.reports.isEmpty());
    }
    // Cancelled from inside the walk, part-way.
    CancellationToken token;
    DiskScanner scanner = toolScanner(500'000'000, 200, 2);
    // The predicate is called during the walk, which makes it a hook for cancelling part-way. It
    // returns false so that nothing is skipped and the exception can come only from the token.
    scanner.skips = [&](const QString&) {
        token.cancel();
        return false;
    };
    EXPECT_THROW(scanner.scan(tree.path("root"), {}, token), CancellationError);
}

TEST(DiskScanner, TreeDetailAndDescendants)
{
    TreeFixture tree;
    tree.file("root/big/a", 100000);
    tree.file("root/big/inner/b", 50000);
    tree.file("root/small/c", 100);
    tree.file("root/file", 20000);
    // Folders of 60,000 bytes or more are detailed: "big" holds about 150,000 and keeps its
    // children, while "small" is folded into its "other" figures.
    DiskScanner scanner(60000, 10, never, 0, 2);
    const DiskScan scan = scanner.scan(tree.path("root"), {});
    ASSERT_EQ(scan.root.children.size(), 3);
    EXPECT_EQ(scan.root.children[0].name(), "big");
    EXPECT_EQ(scan.root.children[1].name(), "file");
    EXPECT_EQ(scan.root.children[2].name(), "small");
    const DiskNode& big = scan.root.children[0];
    EXPECT_EQ(big.children.size(), 2); // detailed: over the threshold
    EXPECT_EQ(scan.root.children[2].otherCount, 1); // collapsed
    EXPECT_EQ(scan.root.children[2].otherSize, scan.root.children[2].size);

    EXPECT_EQ(scan.root.descendant(tree.path("root")), &scan.root);
    // A trailing slash is accepted. The inner folder has a node although it is below the threshold
    // itself, because its parent is detailed.
    const DiskNode* inner = scan.root.descendant(tree.path("root/big/inner/"));
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->fileCount, 1);
    // The file was folded into the "other" figures of its folder, so no node exists for it.
    EXPECT_EQ(scan.root.descendant(tree.path("root/small/c")), nullptr);

    // The root is detailed even when small; with no room its entries go to "other".
    const DiskScan bare = DiskScanner(never, 0, never, 0, 1).scan(tree.path("root"), {});
    EXPECT_TRUE(bare.root.children.isEmpty());
    // Counts the root's three direct entries, not the four files below them.
    EXPECT_EQ(bare.root.otherCount, 3);
    EXPECT_EQ(bare.root.otherSize, bare.root.size);
}
