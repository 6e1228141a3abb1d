// Choosing a window's icon among the pictures its _NET_WM_ICON holds.
#include "OrlentisPlatform/WindowIcon.h"

#include <gtest/gtest.h>

using namespace orlentis;

TEST(WindowIcon, ChoosesTheSmallestPictureAtLeastAsLargeAsAsked)
{
    std::vector<uint32_t> values;
    const auto add = [&](uint32_t side, uint32_t argb) {
        values.push_back(side);
        values.push_back(side);
        values.insert(values.end(), size_t(side * side), argb);
    };
    add(16, 0xffff0000);
    add(48, 0xff00ff00);
    add(32, 0xff0000ff);
    const QImage icon = WindowIcon::choose(values, 24);
    ASSERT_EQ(icon.size(), QSize(32, 32));
    EXPECT_EQ(icon.pixel(3, 3), 0xff0000ffu);
    EXPECT_EQ(WindowIcon::choose(values, 64).size(), QSize(48, 48));
    // A picture running past the property's end is not read.
    values.resize(values.size() - 10);
    EXPECT_EQ(WindowIcon::choose(values, 24).size(), QSize(48, 48));
    EXPECT_TRUE(WindowIcon::choose({}, 16).isNull());
}
