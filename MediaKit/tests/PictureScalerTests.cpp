// Every picture converted to BGRA keeps every column and row, at widths that
// are not a multiple of 8 (or of 2), at its own size and scaled; and camera
// pictures decoded from MJPEG do too, on their way to the camera preview.
#include "MediaKit/MjpegDecoder.h"
#include "MediaKit/PictureScaler.h"
#include "MediaKit/testing/TestMovie.h"

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>
#include <vector>

using namespace orlentis;
using namespace orlentis::media;

namespace {

// The largest difference, in any channel, of a pixel of the last column or
// row from `bgr` (blue, green, red), with where it is.
struct Worst {
    int difference = 0;
    int x = 0, y = 0;
};
Worst edgeDifference(const Picture& picture, const uint8_t (&bgr)[3])
{
    Worst worst;
    const auto look = [&](int x, int y) {
        const uint8_t* p = picture.row(y) + 4 * x;
        for (int c = 0; c < 3; ++c) {
            const int d = std::abs(int(p[c]) - bgr[c]);
            if (d > worst.difference)
                worst = {d, x, y};
        }
    };
    for (int y = 0; y < picture.height; ++y)
        look(picture.width - 1, y);
    for (int x = 0; x < picture.width; ++x)
        look(x, picture.height - 1);
    return worst;
}

struct Size {
    int width, height;
};
const Size sizes[] = {{1366, 768}, {1365, 767}, {484, 301}, {1364, 766}, {3, 3}};

} // namespace

TEST(PictureScaler, EveryColumnAndRowOfAnyWidth)
{
    // Limited-range YUV of rgb(48, 112, 208) in BT.601 (these sizes are under
    // 720 lines or say nothing else) and BT.709 (720 lines and more).
    for (const Size& source : sizes) {
        const bool hd = source.height >= 720;
        const uint8_t y = hd ? 106 : 105, u = hd ? 177 : 180, v = hd ? 96 : 93;
        const int cw = (source.width + 1) / 2, ch = (source.height + 1) / 2;
        std::vector<uint8_t> luma(size_t(source.width) * source.height, y), blue(size_t(cw) * ch, u),
            red(size_t(cw) * ch, v), interleaved;
        for (int i = 0; i < cw * ch; ++i)
            interleaved.insert(interleaved.end(), {u, v});
        std::vector<uint8_t> bgra;
        for (int i = 0; i < source.width * source.height; ++i)
            bgra.insert(bgra.end(), {208, 112, 48, 255});
        const FrameView views[] = {
            FrameView::planar(PixelFormat::yuv420p, source.width, source.height, {luma.data(), blue.data(), red.data()},
                {source.width, cw, cw}),
            FrameView::planar(PixelFormat::nv12, source.width, source.height, {luma.data(), interleaved.data(), nullptr},
                {source.width, 2 * cw, 0}),
            FrameView::packed(PixelFormat::bgra, source.width, source.height, bgra.data(), source.width * 4),
        };
        for (const FrameView& view : views) {
            for (const Size& target : {source, Size {std::max(1, source.width / 3), std::max(1, source.height / 3)}}) {
                SCOPED_TRACE(::testing::Message() << source.width << "x" << source.height << " format "
                                                  << int(view.format) << " to " << target.width << "x" << target.height);
                PictureScaler scaler;
                const Picture picture = scaler.scale(view, target.width, target.height);
                ASSERT_EQ(picture.width, target.width);
                ASSERT_EQ(picture.height, target.height);
                EXPECT_GE(picture.strides[0], picture.width * 4);
                EXPECT_EQ(picture.strides[0] % 64, 0);
                const Worst worst = edgeDifference(picture, {208, 112, 48});
                EXPECT_LE(worst.difference, 3) << "at " << worst.x << ", " << worst.y;
            }
        }
    }
}

TEST(PictureScaler, CameraPicturesOfAnyWidthKeepTheirLastColumn)
{
    for (const Size& size : sizes) {
        SCOPED_TRACE(::testing::Message() << size.width << "x" << size.height);
        QImage image(size.width, size.height, QImage::Format_RGB32);
        image.fill(QColor(48, 112, 208));
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(image.save(&buffer, "JPEG", 95));
        MjpegDecoder decoder;
        const auto decoded = decoder.decode(reinterpret_cast<const uint8_t*>(jpeg.constData()), size_t(jpeg.size()));
        if (size.width < 4) {
            EXPECT_TRUE(!decoded || decoded->width == 2);
            continue;
        }
        ASSERT_TRUE(decoded);
        ASSERT_EQ(decoded->width, size.width & ~1);
        PictureScaler scaler;
        const Picture preview = scaler.scale(decoded->view(), decoded->width, decoded->height);
        ASSERT_EQ(preview.width, decoded->width);
        const Worst worst = edgeDifference(preview, {208, 112, 48});
        EXPECT_LE(worst.difference, 8) << "at " << worst.x << ", " << worst.y;
    }
}

TEST(PictureScaler, ReadsYuvWithTheColoursThePictureCarries)
{
    // A green in the matrix and range a picture says it has, or, saying
    // nothing, in the matrix its size implies as players read it.
    constexpr unsigned green = 0x28b43c;
    struct Case {
        int width, height;
        ColourDescription colour;
        double kr, kb; // the matrix the values are in
    };
    const Case cases[] = {
        {1280, 720, {ColourMatrix::bt601, ColourRange::full}, 0.299, 0.114}, // a webcam's JPEG
        {640, 480, {ColourMatrix::bt709, ColourRange::limited}, 0.2126, 0.0722},
        {1280, 544, {ColourMatrix::unspecified, ColourRange::limited}, 0.2126, 0.0722}, // BT.709 by its width
        {720, 576, {ColourMatrix::unspecified, ColourRange::limited}, 0.299, 0.114},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " matrix " << int(c.colour.matrix));
        const std::array<uint8_t, 3> yuv = yuvOf(green, c.kr, c.kb, c.colour.range);
        Picture picture;
        picture.allocate(PixelFormat::yuv420p, c.width, c.height);
        picture.colour = c.colour;
        for (int plane = 0; plane < 3; ++plane)
            std::fill(picture.plane(plane), picture.plane(plane) + size_t(picture.strides[size_t(plane)]) * size_t(plane ? (c.height + 1) / 2 : c.height), yuv[size_t(plane)]);
        PictureScaler scaler;
        const Picture shown = scaler.scale(picture.view(), c.width, c.height);
        ASSERT_EQ(shown.width, c.width);
        const uint8_t* centre = shown.row(c.height / 2) + size_t(c.width / 2) * 4;
        EXPECT_NEAR(centre[2], 0x28, 4);
        EXPECT_NEAR(centre[1], 0xb4, 4);
        EXPECT_NEAR(centre[0], 0x3c, 4);
    }
}
