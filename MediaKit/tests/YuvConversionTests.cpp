// BGRA to BT.709 limited-range 4:2:0: the standard's values for the primaries
// and the range ends, chroma as the mean of 2 × 2 pixels, and odd sizes whose
// last row and column pair with themselves.
#include "YuvConversion.h"

#include <gtest/gtest.h>
#include <vector>

using namespace orlentis;

namespace {

struct Yuv {
    int y, u, v;
};

// A width × height picture in one colour, converted; the values of its first pixel.
Yuv convertUniform(uint8_t r, uint8_t g, uint8_t b, int width, int height)
{
    std::vector<uint8_t> bgra;
    for (int i = 0; i < width * height; ++i)
        bgra.insert(bgra.end(), {b, g, r, 0x7f}); // the fourth byte plays no part
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    std::vector<uint8_t> y(size_t(width * height)), u(size_t(cw * ch)), v(size_t(cw * ch));
    uint8_t* planes[3] = {y.data(), u.data(), v.data()};
    const int strides[3] = {width, cw, cw};
    media::bgraToYuv420(bgra.data(), width * 4, width, height, planes, strides);
    for (int i = 0; i < width * height; ++i)
        EXPECT_EQ(y[size_t(i)], y[0]) << i;
    for (int i = 0; i < cw * ch; ++i) {
        EXPECT_EQ(u[size_t(i)], u[0]) << i;
        EXPECT_EQ(v[size_t(i)], v[0]) << i;
    }
    return {y[0], u[0], v[0]};
}

} // namespace

TEST(YuvConversion, ColoursTakeTheirBt709LimitedRangeValues)
{
    struct Case {
        uint8_t r, g, b;
        Yuv expected;
    };
    const Case cases[] = {
        {0, 0, 0, {16, 128, 128}},
        {255, 255, 255, {235, 128, 128}},
        {128, 128, 128, {126, 128, 128}},
        {255, 0, 0, {63, 102, 240}},
        {0, 255, 0, {173, 42, 26}},
        {0, 0, 255, {32, 240, 118}},
    };
    for (const Case& c : cases) {
        // Even and odd sizes alike.
        for (const auto& [w, h] : {std::pair {8, 4}, std::pair {5, 3}}) {
            const Yuv got = convertUniform(c.r, c.g, c.b, w, h);
            SCOPED_TRACE(::testing::Message() << int(c.r) << "," << int(c.g) << "," << int(c.b) << " " << w << "x" << h);
            EXPECT_NEAR(got.y, c.expected.y, 1);
            EXPECT_NEAR(got.u, c.expected.u, 1);
            EXPECT_NEAR(got.v, c.expected.v, 1);
        }
    }
}

TEST(YuvConversion, ChromaIsTheMeanOfEachBlockAndOddEdgesPairWithThemselves)
{
    // 3 × 3: grey but for a red last column and a blue last row (red in the corner).
    const int w = 3, h = 3;
    std::vector<uint8_t> bgra;
    for (int row = 0; row < h; ++row) {
        for (int col = 0; col < w; ++col) {
            if (col == 2)
                bgra.insert(bgra.end(), {0, 0, 255, 255});
            else if (row == 2)
                bgra.insert(bgra.end(), {255, 0, 0, 255});
            else
                bgra.insert(bgra.end(), {128, 128, 128, 255});
        }
    }
    std::vector<uint8_t> y(9), u(4), v(4);
    uint8_t* planes[3] = {y.data(), u.data(), v.data()};
    const int strides[3] = {3, 2, 2};
    media::bgraToYuv420(bgra.data(), w * 4, w, h, planes, strides);
    EXPECT_EQ(std::vector<uint8_t>(y.begin(), y.end()), (std::vector<uint8_t> {126, 126, 63, 126, 126, 63, 32, 32, 63}));
    EXPECT_EQ(u[0], 128); // all grey
    EXPECT_EQ(v[0], 128);
    EXPECT_NEAR(u[1], 102, 1); // the red column alone
    EXPECT_NEAR(v[1], 240, 1);
    EXPECT_NEAR(u[2], 240, 1); // the blue row alone
    EXPECT_NEAR(v[2], 118, 1);
    EXPECT_NEAR(u[3], 102, 1); // the red corner alone
    EXPECT_NEAR(v[3], 240, 1);

    // Half red, half grey in one block: the mean of the two.
    const uint8_t block[16] = {0, 0, 255, 255, 128, 128, 128, 255, 128, 128, 128, 255, 0, 0, 255, 255};
    uint8_t by[4], bu[1], bv[1];
    uint8_t* blockPlanes[3] = {by, bu, bv};
    const int blockStrides[3] = {2, 1, 1};
    media::bgraToYuv420(block, 8, 2, 2, blockPlanes, blockStrides);
    EXPECT_NEAR(bu[0], (102 + 128) / 2, 1);
    EXPECT_NEAR(bv[0], (240 + 128) / 2, 1);
}
