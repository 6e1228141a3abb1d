// WebP output: container chunks, straight alpha, quality factor and the
// dimension limit decided before decoding.
#include "ImageFixtures.h"
#include "ImageOps/ImageCodec.h"
#include "ImageOps/ImageConversion.h"
#include "WebPEncoding.h"

#include <QTemporaryDir>
#include <QtEndian>
#include <webp/encode.h>
#include <gtest/gtest.h>

using namespace orlentis;
using namespace orlentis::testing;

namespace {

// The top-level chunks of a RIFF/WebP file, by four-character name.
QMap<QByteArray, QByteArray> webpChunks(const QByteArray& file)
{
    // The walk trusts only the chunk headers; the size field of the RIFF header is not read. A
    // file without the two signatures gives an empty map, which a test then sees as missing
    // chunks.
    QMap<QByteArray, QByteArray> chunks;
    if (!file.startsWith("RIFF") || file.mid(8, 4) != "WEBP")
        return chunks;
    // The first chunk starts after "RIFF", a 4-byte size and "WEBP", 12 bytes together.
    qint64 offset = 12;
    // A chunk header is a 4-byte name and a 4-byte length, so a tail shorter than 8 bytes ends the
    // walk.
    while (offset + 8 <= file.size()) {
        const QByteArray name = file.mid(offset, 4);
        const qint64 length = qFromLittleEndian<quint32>(file.constData() + offset + 4);
        // mid stops at the end of the file, so a chunk cut short is stored with the bytes it has.
        // A name that comes twice keeps its last content.
        chunks.insert(name, file.mid(offset + 8, length));
        // RIFF pads an odd payload with one byte that its length does not count: a length of 5
        // moves the offset by 8 + 5 + 1 = 14. Without the padding step the next name would be read
        // one byte early.
        offset += 8 + length + (length & 1);
    }
    return chunks;
}

QString convertToWebP(const QString& input, const QString& folder, std::optional<int> maxPixelSize, bool keepMetadata)
{
    JobContext context;
    context.output = OutputPolicy(OutputPolicy::Destination::inFolder(folder), folder);
    const ImageConversion conversion(ImageConversion::Format::webp, 0.85, maxPixelSize, keepMetadata);
    // A failure of the conversion passes through to the caller as its exception, which the
    // dimension test catches. The result's url is read unchecked, so a run that returns must have
    // one.
    return *conversion.run(input, context).url;
}

} // namespace

// The source is a turned JPEG with metadata, converted once without and once with it. Both passes
// write to the same folder, so each reads back the path its own run returned.
TEST(WebPEncoding, ChunksCarryTheProfileAlwaysTheXmpOnlyWithMetadataAndNeverExif)
{
    QTemporaryDir in, out;
    const QString input = in.filePath("photo.jpg");
    writeFile(input, makePicture("jpeg", {.width = 30, .height = 20, .orientation = 6, .metadata = true}));
    for (bool keep : {false, true}) {
        const QString written = convertToWebP(input, out.path(), std::nullopt, keep);
        const auto chunks = webpChunks(readFile(written));
        // The simple WebP layout has no place for a profile or XMP; the extended one, marked by
        // VP8X, does.
        ASSERT_TRUE(chunks.contains("VP8X")) << keep;
        EXPECT_TRUE(chunks.contains("ICCP"));
        EXPECT_EQ(chunks.value("ICCP"), srgbProfile());
        EXPECT_FALSE(chunks.contains("EXIF"));
        // Chunk names have four characters, so the space at the end of "XMP " is part of the name.
        EXPECT_EQ(chunks.contains("XMP "), keep);
        if (keep) {
            const QByteArray xmp = chunks.value("XMP ");
            // The pixels are already turned upright, as the probe below checks. An orientation
            // left in the XMP would make a viewer turn them a second time.
            EXPECT_FALSE(xmp.contains("Orientation")) << xmp.constData();
            EXPECT_TRUE(xmp.contains("Test Author"));
            EXPECT_TRUE(xmp.contains("TestCamera"));
            // XMP may hold a simple property as an attribute or as an element; either form is
            // accepted.
            EXPECT_TRUE(xmp.contains("PixelXDimension=\"30\"") || xmp.contains("<exif:PixelXDimension>30<")) << xmp.constData();
            EXPECT_TRUE(xmp.contains("PixelYDimension=\"20\"") || xmp.contains("<exif:PixelYDimension>20<"));
        }
        const Probe probed = probe(written);
        EXPECT_EQ(probed.storedWidth, 30);
        EXPECT_EQ(probed.storedHeight, 20);
        EXPECT_TRUE(probed.redTopLeft && probed.blueBottomRight);
    }
}

// Metadata is asked for here, yet a source that has none must not get an empty XMP chunk. The
// profile is written all the same.
TEST(WebPEncoding, SourceWithoutMetadataGetsNoXmp)
{
    QTemporaryDir in, out;
    const QString input = in.filePath("plain.png");
    writeFile(input, makePicture("png"));
    const auto chunks = webpChunks(readFile(convertToWebP(input, out.path(), std::nullopt, true)));
    EXPECT_TRUE(chunks.contains("ICCP"));
    EXPECT_FALSE(chunks.contains("XMP "));
}

TEST(WebPEncoding, UnpremultiplyTable)
{
    struct Case {
        std::array<uint8_t, 4> premultiplied, straight;
    };
    // Each colour becomes colour × 255 / alpha, rounded: 64 × 255 / 128 = 127.5 gives 128, and 50
    // × 255 / 200 = 63.75 gives 64. An alpha of 0 has nothing to divide by and leaves zeros.
    const Case cases[] = {
        {{64, 0, 0, 128}, {128, 0, 0, 128}},
        {{0, 0, 0, 0}, {0, 0, 0, 0}},
        {{10, 20, 30, 255}, {10, 20, 30, 255}},
        {{1, 1, 1, 1}, {255, 255, 255, 1}},
        {{3, 0, 2, 2}, {255, 0, 255, 2}}, // clamped at 255
        {{100, 50, 0, 200}, {128, 64, 0, 200}},
    };
    for (const Case& c : cases) {
        auto pixel = c.premultiplied;
        WebPEncoding::unpremultiply(pixel.data(), 1);
        EXPECT_EQ(pixel, c.straight);
    }
}

TEST(WebPEncoding, QualityFactorTable)
{
    // The quality is a fraction and libwebp's factor runs from 0 to 100; values outside are
    // clamped, so 1.3 gives 100 and not 130.
    EXPECT_FLOAT_EQ(WebPEncoding::qualityFactor(0.85), 85.0f);
    EXPECT_FLOAT_EQ(WebPEncoding::qualityFactor(1.3), 100.0f);
    EXPECT_FLOAT_EQ(WebPEncoding::qualityFactor(-0.2), 0.0f);
    EXPECT_FLOAT_EQ(WebPEncoding::qualityFactor(0), 0.0f);
}

// 20,000 pixels wide: too large unless resized to at most 16,383, decided
// from the size alone.
TEST(WebPEncoding, DimensionLimit)
{
    QTemporaryDir in;
    const QString input = in.filePath("wide.png");
    writeFile(input, makePicture("png", {.width = 20000, .height = 2}));
    // No resizing at all, then a limit one pixel past the largest allowed edge: both must be
    // refused.
    for (std::optional<int> size : {std::optional<int>(), std::optional<int>(16384)}) {
        QTemporaryDir out;
        try {
            convertToWebP(input, out.path(), size, false);
            ADD_FAILURE() << "converted";
        } catch (const WebPEncoding::Failure& failure) {
            EXPECT_EQ(failure.kind(), WebPEncoding::Failure::Kind::tooLarge);
        }
        // A refused conversion must not leave an empty or partial file behind.
        EXPECT_EQ(folderEntries(out.path()), QStringList());
    }
    QTemporaryDir out;
    // Scaling 20,000 to 16,000 is a factor of 0.8, so the height of 2 becomes 1.6 and rounds back
    // to 2.
    const Probe probed = probe(convertToWebP(input, out.path(), 16000, false));
    EXPECT_EQ(probed.storedWidth, 16000);
    EXPECT_EQ(probed.storedHeight, 2);
}

TEST(WebPEncoding, TransparentPixelsKeepTheirAlpha)
{
    QTemporaryDir in, out;
    const QString input = in.filePath("alpha.png");
    writeFile(input, makePicture("png", {.width = 8, .height = 8, .alpha = true}));
    const Probe probed = probe(convertToWebP(input, out.path(), std::nullopt, false));
    EXPECT_TRUE(probed.loaded);
    EXPECT_TRUE(probed.redTopLeft);
}

// The picture goes to libwebp a strip of rows at a time; what it encodes is
// byte for byte what encoding the whole decoded picture at once gives: odd
// sizes (a last strip of an odd count of rows), strips with and without
// transparent pixels.
TEST(WebPEncoding, StripsEncodeAsTheWholePictureDoes)
{
    struct Case {
        const char* name;
        PictureOptions picture;
    };
    const Case cases[] = {
        {"a photo of odd size", {.width = 1365, .height = 767, .quality = 90, .grain = true}},
        {"transparency in the first strip only", {.width = 484, .height = 301, .alpha = true, .grain = true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir in, out;
        const QString input = in.filePath("picture.png");
        writeFile(input, makePicture("png", c.picture));
        // Chunks are compared rather than files, because the converter's container also carries a
        // profile that the plain encoder calls below do not write.
        const QMap<QByteArray, QByteArray> ours = webpChunks(readFile(convertToWebP(input, out.path(), std::nullopt, false)));

        const std::unique_ptr<ImageSource> source = ImageSource::open(input);
        ASSERT_TRUE(source);
        CodecImage::Pixels pixels = source->uprightImage().srgbPixels();
        // The channel count picks the branch below, so a transparent picture that lost its alpha
        // would be compared by the wrong path; this stops it first.
        ASSERT_EQ(pixels.channels, c.picture.alpha ? 4 : 3);
        uint8_t* encoded = nullptr;
        size_t length = 0;
        if (pixels.channels == 4) {
            // As drawing into a premultiplied buffer leaves them.
            const size_t count = size_t(pixels.width) * size_t(pixels.height);
            // Premultiplying and dividing again loses precision, and the reference must lose the
            // same: 200 at alpha 128 becomes (25600 + 127) / 255 = 100, and comes back as 199.
            // Encoding the untouched pixels would give other bytes.
            for (size_t i = 0; i < count; ++i) {
                uint8_t* pixel = pixels.bytes.data() + i * 4;
                for (int channel = 0; channel < 3; ++channel)
                    pixel[channel] = uint8_t((pixel[channel] * pixel[3] + 127) / 255);
            }
            WebPEncoding::unpremultiply(pixels.bytes.data(), count);
            // 85 is the factor that the quality of 0.85 in convertToWebP turns into; the two must
            // change together.
            length = WebPEncodeRGBA(pixels.bytes.data(), pixels.width, pixels.height, pixels.width * 4, 85, &encoded);
        } else {
            length = WebPEncodeRGB(pixels.bytes.data(), pixels.width, pixels.height, pixels.width * 3, 85, &encoded);
        }
        ASSERT_GT(length, 0u);
        // The byte array copies the encoder's buffer, so the buffer can be freed right after.
        const QMap<QByteArray, QByteArray> whole = webpChunks(QByteArray(reinterpret_cast<const char*>(encoded), qsizetype(length)));
        WebPFree(encoded);
        // A chunk missing on both sides would compare as equal, so the picture data must be shown
        // to exist first.
        ASSERT_FALSE(ours.value("VP8 ").isEmpty());
        EXPECT_TRUE(ours.value("VP8 ") == whole.value("VP8 "));
        EXPECT_EQ(ours.contains("ALPH"), c.picture.alpha);
        EXPECT_TRUE(ours.value("ALPH") == whole.value("ALPH"));
    }
}
