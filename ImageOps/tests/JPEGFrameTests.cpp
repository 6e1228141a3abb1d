// The frame header found in front of a JPEG's first scan, and what its
// sampling makes a decoder hold for the whole picture.
#include "JPEGFrame.h"

#include <QBuffer>
#include <gtest/gtest.h>

using namespace orlentis;

namespace {

QByteArray segment(uchar code, const QByteArray& payload)
{
    const int length = int(payload.size()) + 2;
    return QByteArray("\xff") + char(code) + char(length >> 8) + char(length & 0xff) + payload;
}

// SOF2 of a picture `width` × `height` with the components' sampling bytes (0xHV).
QByteArray frame(int width, int height, const QList<uchar>& samplings)
{
    QByteArray payload;
    payload += char(8);
    payload += char(height >> 8);
    payload += char(height & 0xff);
    payload += char(width >> 8);
    payload += char(width & 0xff);
    payload += char(samplings.size());
    for (int i = 0; i < samplings.size(); ++i)
        payload += QByteArray(1, char(i + 1)) + char(samplings[i]) + char(0);
    return segment(0xC2, payload);
}

std::optional<JPEGFrame> frameOf(QByteArray bytes)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return JPEGFrame::of(buffer);
}

} // namespace

TEST(JPEGFrame, CaseTable)
{
    const QByteArray soi("\xff\xd8", 2);
    const QByteArray app0 = segment(0xE0, QByteArray("JFIF\0\1\1\0\0\1\0\1\0\0", 14));
    const QByteArray sos = segment(0xDA, QByteArray(10, '\0'));
    const QList<uchar> yuv420 = {0x22, 0x11, 0x11};
    const auto frameWithCount = [&](char count) {
        QByteArray bytes = frame(100, 75, yuv420);
        bytes[9] = count;
        return bytes;
    };
    struct Case {
        const char* name;
        QByteArray bytes;
        qint64 coefficientBytes; // −1: no frame found
    };
    const Case cases[] = {
        // Y: 14 × 10 blocks (13 across rounded up to whole MCUs), Cb and Cr 7 × 5 each.
        {"4:2:0 after APP0", soi + app0 + frame(100, 75, yuv420) + sos, (140 + 35 + 35) * 128},
        {"4:4:4", soi + frame(100, 75, {0x11, 0x11, 0x11}) + sos, 3 * 13 * 10 * 128},
        {"grey", soi + frame(64, 64, {0x11}) + sos, 64 * 128},
        {"4:2:2 behind fill bytes", soi + QByteArray("\xff\xff", 2) + frame(16, 16, {0x21, 0x11, 0x11}) + sos,
            (2 * 2 + 1 * 2 + 1 * 2) * 128},
        {"the scan before any frame", soi + app0 + sos + frame(100, 75, yuv420), -1},
        {"a segment shorter than its length", soi + QByteArray("\xff\xe1\x00\x01", 4) + frame(100, 75, yuv420), -1},
        {"a segment running past the end", soi + QByteArray("\xff\xe1\x7f\xff", 4), -1},
        {"a frame cut short", soi + frame(100, 75, yuv420).left(12), -1},
        {"a frame declaring more components than its length holds", soi + frameWithCount(9) + sos, -1},
        {"a sampling factor of 0", soi + frame(100, 75, {0x20, 0x11, 0x11}) + sos, -1},
        {"bytes that are no segment", soi + QByteArray("garbage"), -1},
        {"nothing after SOI", soi, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<JPEGFrame> found = frameOf(c.bytes);
        EXPECT_EQ(found ? found->coefficientBytes(75) : -1, c.coefficientBytes);
    }
}

// A frame whose height a DNL segment gives later counts the picture's rows.
TEST(JPEGFrame, HeightGivenLaterComesFromThePicture)
{
    const QByteArray bytes = QByteArray("\xff\xd8", 2) + frame(8, 0, {0x11}) + segment(0xDA, QByteArray(10, '\0'));
    const std::optional<JPEGFrame> found = frameOf(bytes);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->coefficientBytes(80), 10 * 128);
}
