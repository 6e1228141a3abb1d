// The bulk directory reader and allocated sizes, on trees built in the test.
#include "DirectoryReader.h"
#include "DiskUsage.h"
#include "DiskOps/testing/TreeFixture.h"

#include <gtest/gtest.h>

#include <sys/mount.h>

using namespace orlentis;
using orlentis::testing::TreeFixture;

// An empty folder gives a present but empty list, while a plain file and a missing path both give
// no value, so a caller can tell "nothing inside" from "could not be listed".
TEST(DirectoryReader, EmptyFileAndMissingPaths)
{
    TreeFixture tree;
    tree.folder("empty");
    tree.file("plain.txt");
    const auto empty = DirectoryReader::entries(tree.path("empty"));
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->isEmpty());
    EXPECT_FALSE(DirectoryReader::entries(tree.path("plain.txt")).has_value());
    EXPECT_FALSE(DirectoryReader::entries(tree.path("missing")).has_value());
}

// A folder is expected with size 0, and a link to a folder is expected as a non-directory that
// carries only the link's own allocation.
TEST(DirectoryReader, EntriesCarryKindAndAllocatedSize)
{
    TreeFixture tree;
    const QString data = tree.file("dir/data.bin", 100000);
    tree.folder("dir/sub");
    const QString link = tree.symlink("dir/link", tree.path("dir/sub"));
    const auto entries = DirectoryReader::entries(tree.path("dir"));
    ASSERT_TRUE(entries.has_value());
    ASSERT_EQ(entries->size(), 3);
    for (const DirectoryReader::Entry& entry : *entries) {
        // Entries are matched by name because no order is promised; whatever is neither of the
        // first two names must equal the full link entry.
        if (entry.name == "data.bin")
            EXPECT_EQ(entry, (DirectoryReader::Entry {"data.bin", false, false, TreeFixture::allocated(data)}));
        else if (entry.name == "sub")
            EXPECT_EQ(entry, (DirectoryReader::Entry {"sub", true, false, 0}));
        else
            EXPECT_EQ(entry, (DirectoryReader::Entry {"link", false, false, TreeFixture::allocated(link)}));
    }
}

TEST(DirectoryReader, ReadsMoreEntriesThanOneBufferHolds)
{
    TreeFixture tree;
    tree.folder("many");
    // Each name is 122 to 125 characters long (120, a dash and one to four digits), so the 6000
    // names alone come to more than 700,000 bytes.
    const QString longName(120, 'n');
    for (int i = 0; i < 6000; ++i)
        tree.file(QStringLiteral("many/%1-%2").arg(longName).arg(i), 0);
    const auto entries = DirectoryReader::entries(tree.path("many"));
    ASSERT_TRUE(entries.has_value());
    EXPECT_EQ(entries->size(), 6000);
}

TEST(DiskUsage, CountsAllocatedBytesNotLengths)
{
    TreeFixture tree;
    const QString sparse = tree.sparse("tree/sparse.img", 50'000'000, 8192);
    tree.file("tree/a/b/c.txt", 5000);
    tree.file("tree/a/d.txt", 70000);
    const qint64 expected = tree.allocatedBelow("tree");
    // Proves that the file really is sparse here; if its whole length were allocated, the checks
    // below could not tell allocated bytes from lengths.
    EXPECT_LT(TreeFixture::allocated(sparse), 1'000'000);
    EXPECT_EQ(DiskUsage::directorySize(tree.path("tree")), expected);
    EXPECT_EQ(DiskUsage::directorySize(tree.path("tree") + "/"), expected);
    EXPECT_EQ(DiskUsage::allocatedSize(tree.path("tree")), expected);
    EXPECT_EQ(DiskUsage::allocatedSize(sparse), TreeFixture::allocated(sparse));
    // A missing path counts as 0 in both functions instead of failing.
    EXPECT_EQ(DiskUsage::allocatedSize(tree.path("missing")), 0);
    EXPECT_EQ(DiskUsage::directorySize(tree.path("missing")), 0);
}

TEST(DiskUsage, LinksToLargeFoldersCountOnlyTheLink)
{
    TreeFixture tree;
    tree.file("big/blob", 2'000'000);
    const QString link = tree.symlink("tree/to-big", tree.path("big"));
    tree.file("tree/own", 10);
    EXPECT_EQ(DiskUsage::directorySize(tree.path("tree")), tree.allocatedBelow("tree"));
    // A second check that does not lean on the fixture's own count: following the link would add
    // the 2,000,000 bytes of the blob.
    EXPECT_LT(DiskUsage::directorySize(tree.path("tree")), 2'000'000);
    EXPECT_EQ(DiskUsage::allocatedSize(link), TreeFixture::allocated(link));
}

TEST(DiskUsage, MountedVolumesAddNothing)
{
    TreeFixture tree;
    tree.file("tree/own", 4096);
    const QString mountPoint = tree.folder("tree/volume");
    // Mounting usually needs privileges, so the test is skipped where the call is refused.
    if (::mount("none", mountPoint.toUtf8().constData(), "tmpfs", 0, "size=8m") != 0)
        GTEST_SKIP() << "mounting a tmpfs is not allowed here";
    // Written after the mount, so the file lands on the tmpfs and not in the folder underneath.
    tree.file("tree/volume/inside", 1'000'000);
    // Both readings are taken while the volume is mounted, and the unmount comes before the first
    // ASSERT: a failing ASSERT leaves the test at once and would leave the mount behind.
    const auto entries = DirectoryReader::entries(tree.path("tree"));
    const qint64 size = DiskUsage::directorySize(tree.path("tree"));
    ::umount(mountPoint.toUtf8().constData());
    ASSERT_TRUE(entries.has_value());
    for (const auto& entry : *entries)
        EXPECT_EQ(entry.isMountPoint, entry.name == "volume") << entry.name.toStdString();
    EXPECT_EQ(size, TreeFixture::allocated(tree.path("tree/own")));
}
