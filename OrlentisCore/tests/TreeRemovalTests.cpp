// Removing a tree: what could not be removed is the result, also where the
// walk itself could not go on.
#include "OrlentisCore/TreeRemoval.h"

#include "testsupport/Unprivileged.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <cerrno>

namespace orlentis {
namespace {

// A folder its owner may list but not search (mode 0600): the walk lists
// it, then cannot go back up through its "..", and stops there with the
// tree above it still in place.
TEST(TreeRemoval, AWalkThatStopsPartWayIsAFailure)
{
    testing::OpenTemporaryFolder folder;
    const QString top = folder.filePath("top");
    ASSERT_TRUE(QDir().mkpath(top + "/unsearchable"));
    ASSERT_TRUE(QDir().mkpath(top + "/kept"));
    testing::giveToUnprivilegedUser(top, 0700);
    testing::giveToUnprivilegedUser(top + "/kept", 0700);
    testing::giveToUnprivilegedUser(top + "/unsearchable", 0600);

    int result = 0;
    const bool ran = testing::runUnprivileged([&] { result = TreeRemoval::removeEntry(folder.path(), "top"); });
    ASSERT_TRUE(ran) << "the check could not run as an ordinary user";
    EXPECT_EQ(result, EACCES);
    EXPECT_TRUE(QFileInfo::exists(top + "/unsearchable"));
}

} // namespace
} // namespace orlentis
