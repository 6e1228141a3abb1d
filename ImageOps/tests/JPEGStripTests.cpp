// The JPEG marker walk over synthetic byte strings.
#include "ImageOps/ImageCodec.h"
#include "ImageOps/ImageOptimization.h"

#include <gtest/gtest.h>

using namespace orlentis;

namespace {

// Builds small JPEG files from hand-made segments and checks, byte for byte, which ones
// ImageOptimization::stripJPEGMetadata keeps, drops or refuses. This helper frames a payload as
// marker, big-endian length and data, and the length counts its own two bytes: 14 bytes of payload
// give 00 10. The constants below are joined with + into whole files, and a table pairs each input
// and orientation with its expected output. A last test feeds every prefix of a complete file to
// the same call.
QByteArray segment(uchar code, const QByteArray& payload)
{
    QByteArray bytes;
    bytes.append(char(0xFF)).append(char(code));
    const int length = int(payload.size()) + 2;
    bytes.append(char(length >> 8)).append(char(length & 0xFF));
    return bytes + payload;
}

const QByteArray soi("\xff\xd8", 2);
const QByteArray app0 = segment(0xE0, QByteArray("JFIF\0\1\1\0\0\1\0\1\0\0", 14));
const QByteArray exif = segment(0xE1, QByteArray("Exif\0\0MM\0*\0\0\0\x08\0\0", 16));
const QByteArray xmp = segment(0xE1, QByteArray("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>", 41));
// The two bytes after the NUL are the part's number and the count of parts, here 1 of 2. A decoder
// needs them to join the profile, so the parts must keep their order.
const QByteArray icc1 = segment(0xE2, QByteArray("ICC_PROFILE\0\1\2profile-part-one", 30));
const QByteArray icc2 = segment(0xE2, QByteArray("ICC_PROFILE\0\2\2profile-part-two", 30));
const QByteArray mpf = segment(0xE2, QByteArray("MPF\0MM\0*", 8));
const QByteArray otherApp2 = segment(0xE2, "FPXR-data");
const QByteArray app13 = segment(0xED, "Photoshop 3.0");
const QByteArray app15 = segment(0xEF, "whatever");
const QByteArray comment = segment(0xFE, "made by a camera");
// The last byte is the colour transform flag, which tells a decoder how the components are stored.
// Dropping this segment can change the colours, so it stays while other application segments go.
const QByteArray app14 = segment(0xEE, QByteArray("Adobe\0d\0\0\0\0\1", 12));
const QByteArray dqt = segment(0xDB, QByteArray(65, '\x01'));
const QByteArray sof = segment(0xC0, QByteArray("\x08\0\x10\0\x10\x01\x01\x11\0", 9));
const QByteArray dht = segment(0xC4, QByteArray(20, '\x02'));
// The scan data holds FF 00, a stuffed FF byte, and FF D0, a restart marker. Neither starts a
// segment with a length, so a walk that read them as one would go astray here.
const QByteArray sos = segment(0xDA, QByteArray("\x01\x01\0\0\x3f\0", 6)) + QByteArray("\x12\x34\xff\x00\x56\xff\xd0\x78", 8);
const QByteArray eoi("\xff\xd9", 2);

QByteArray orientationSegment(int v)
{
    QByteArray s = segment(0xE1, QByteArray("Exif\0\0MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\0\0\0\0\0\0\0", 32));
    // Byte 29 is the low half of the big-endian orientation value: 4 bytes of marker and length, 6
    // of Exif prefix, 8 of TIFF header, 2 of entry count, 8 of tag, type and count, then the high
    // byte at 28.
    s[29] = char(v);
    return s;
}

ImageProperties withOrientation(std::optional<int> orientation)
{
    ImageProperties properties;
    properties.orientation = orientation;
    return properties;
}

struct StripCase {
    const char* name;
    QByteArray input;
    std::optional<int> orientation;
    QByteArray expected; // empty: must fail as unreadable
};

} // namespace

TEST(JPEGStripping, OrientationSegmentLayout)
{
    const QByteArray s = orientationSegment(6);
    ASSERT_EQ(s.size(), 36);
    // The length field is 0x22, or 34: the payload's 32 bytes plus its own two.
    EXPECT_EQ(s.left(4), QByteArray("\xff\xe1\x00\x22", 4));
    EXPECT_EQ(uchar(s[29]), 6);
}

TEST(JPEGStripping, MarkerWalkTable)
{
    const QByteArray camera = soi + app0 + exif + xmp + icc1 + app13 + comment + dqt + sof + dht + sos + eoi;
    const QByteArray cameraStripped = soi + app0 + icc1 + dqt + sof + dht + sos + eoi;
    const QByteArray fill("\xff\xff", 2);
    // Orientation 6 puts a new Exif segment straight after the start marker, ahead of APP0; 1, 9
    // and none add nothing. A multi-picture file comes back whole, Exif included, even with
    // orientation 6. Fill bytes share the fate of the marker they precede: the one before the kept
    // DQT stays, the two before the dropped comment go.
    const StripCase cases[] = {
        {"camera file", camera, 1, cameraStripped},
        {"camera file turned", camera, 6, soi + orientationSegment(6) + app0 + icc1 + dqt + sof + dht + sos + eoi},
        {"orientation out of range adds nothing", camera, 9, cameraStripped},
        {"no orientation", camera, std::nullopt, cameraStripped},
        {"split profile kept in order", soi + icc1 + otherApp2 + icc2 + app15 + app14 + sof + sos + eoi,
            1, soi + icc1 + icc2 + app14 + sof + sos + eoi},
        {"multi-picture file unchanged", soi + exif + mpf + dqt + sos + eoi, 6, soi + exif + mpf + dqt + sos + eoi},
        {"fill bytes go with their marker", soi + QByteArray(1, char(0xFF)) + dqt + QByteArray(2, char(0xFF)) + comment + sos + eoi,
            1, soi + QByteArray(1, char(0xFF)) + dqt + sos + eoi},
        {"bytes after the end kept", soi + dqt + sos + eoi + "trailing", 1, soi + dqt + sos + eoi + "trailing"},
        {"end of image before any scan", soi + exif + eoi, 1, soi + eoi},
        {"wrong start", QByteArray("\xff\xd9\xff\xda", 4) + sos, 1, {}},
        {"too short", QByteArray("\xff\xd8\xff", 3), 1, {}},
        {"no marker where one must begin", soi + "\x12" + dqt + sos, 1, {}},
        {"marker code missing at the end", soi + dqt + fill, 1, {}},
        {"length below two", soi + QByteArray("\xff\xdb\x00\x01", 4) + sos, 1, {}},
        {"segment past the end", soi + dqt.left(30), 1, {}},
        {"length field cut off", soi + QByteArray("\xff\xdb\x00", 3), 1, {}},
        {"no scan before the end", soi + app0 + dqt, 1, {}},
    };
    for (const StripCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.expected.isEmpty()) {
            try {
                ImageOptimization::stripJPEGMetadata(c.input, withOrientation(c.orientation));
                // Reached only when nothing was thrown. The failure is not fatal, so the remaining
                // rows still run.
                ADD_FAILURE() << "no failure";
            } catch (const ImageOptimization::Failure& failure) {
                EXPECT_EQ(failure.kind(), ImageOptimization::Failure::Kind::unreadable);
                EXPECT_EQ(failure.message(), "Couldn't read this image.");
            }
        } else {
            EXPECT_EQ(ImageOptimization::stripJPEGMetadata(c.input, withOrientation(c.orientation)).toHex(' '),
                c.expected.toHex(' '));
        }
    }
}

// Every cut of a well-formed header either fails as unreadable or gives a
// file no longer than its input plus the orientation segment.
TEST(JPEGStripping, EveryTruncationFailsCleanly)
{
    const QByteArray camera = soi + app0 + exif + xmp + icc1 + app13 + comment + dqt + sof + dht + sos + eoi;
    for (qsizetype length = 0; length <= camera.size(); ++length) {
        const QByteArray cut = camera.left(length);
        try {
            const QByteArray out = ImageOptimization::stripJPEGMetadata(cut, withOrientation(6));
            // 36 is the full size of the orientation segment, the only thing that stripping may
            // add.
            EXPECT_LE(out.size(), cut.size() + 36);
        } catch (const ImageOptimization::Failure& failure) {
            EXPECT_EQ(failure.kind(), ImageOptimization::Failure::Kind::unreadable);
        }
    }
}
