// Volume figures: the rules of the value and one real read.
#include "DiskOps/VolumeSpace.h"
#include "OrlentisCore/Error.h"

#include <gtest/gtest.h>

#include <QDir>

using namespace orlentis;

TEST(VolumeSpace, ValueRules)
{
    struct Case {
        qint64 total, free, available;
        qint64 expectedAvailable, used, purgeable;
    };
    // In the third row, 450 available of 1000 leaves 1000 - 450 = 550 used, and 450 - 300 = 150 is
    // purgeable. In the last row 0 - 300 would be negative, so used is held at 0.
    const QList<Case> cases = {
        {1000, 300, 300, 300, 700, 0},
        {1000, 300, 200, 300, 700, 0}, // raised to free
        {1000, 300, 450, 450, 550, 150},
        {0, 300, 300, 300, 0, 0}, // never negative
    };
    for (const Case& c : cases) {
        const VolumeSpace space("Disk", c.total, c.free, c.available);
        EXPECT_EQ(space.available, c.expectedAvailable);
        EXPECT_EQ(space.used(), c.used);
        EXPECT_EQ(space.purgeable(), c.purgeable);
    }
}

TEST(VolumeSpace, ReadsTheHomeVolumeAndFailsForMissingPaths)
{
    const VolumeSpace home = VolumeSpace::of(QDir::homePath());
    EXPECT_GT(home.total, 0);
    EXPECT_GE(home.total, home.free);
    EXPECT_EQ(home.available, home.free); // Linux keeps no purgeable space
    EXPECT_FALSE(home.name.isEmpty());
    // A path that does not exist throws FileError instead of giving a value filled with zeros.
    EXPECT_THROW(VolumeSpace::of("/no/such/folder/anywhere"), FileError);
}
