// Camera MJPEG pictures decode to even-sized 4:2:0, again and again with one
// decoder; bytes that are not a JPEG give no picture.
#include "MediaKit/MjpegDecoder.h"

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

using namespace orlentis;

TEST(MjpegDecoder, CameraJpegFramesDecodeToPictures)
{
    QImage image(320, 180, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 40));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, "JPEG"));
    media::MjpegDecoder decoder;
    for (int i = 0; i < 2; ++i) {
        const auto picture = decoder.decode(reinterpret_cast<const uint8_t*>(jpeg.constData()), size_t(jpeg.size()));
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->view().format, media::PixelFormat::yuv420p);
        EXPECT_EQ(picture->width, 320);
        EXPECT_EQ(picture->height, 180);
        // A strong red: high V (Cr) in the middle of the picture.
        EXPECT_GT(picture->view().planes[2][45 * picture->view().strides[2] + 80], 190);
    }
    EXPECT_FALSE(decoder.decode(reinterpret_cast<const uint8_t*>("not a jpeg"), 10));
}
