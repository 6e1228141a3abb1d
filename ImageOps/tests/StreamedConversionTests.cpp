// The converter streams pixels from the decoder to the file; what it writes
// must be what decoding the whole picture first (libvips' random access)
// and encoding it from memory writes, for every format, resized or not,
// turned or not, with or without the metadata.
#include "ImageFixtures.h"
#include "ImageOps/ImageCodec.h"
#include "ImageOps/ImageConversion.h"
#include "ImageOps/PNGOptimization.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#undef signals
#include <vips/vips.h>
#include <webp/encode.h>

using namespace orlentis;
using namespace orlentis::testing;

namespace {

using Format = ImageConversion::Format;

struct StreamCase {
    const char* name;
    const char* input; // the fixture's format
    PictureOptions picture;
    std::optional<int> maxPixelSize;
    bool keepMetadata;
    // The JPEG decoder's own scale for this resize (1, 2, 4 or 8).
    int shrink = 1;
};

// The file decoded whole into memory, as libvips' random access does.
CodecImage wholeDecode(const QByteArray& bytes, const StreamCase& c)
{
    VipsImage* image = c.shrink > 1
        ? vips_image_new_from_buffer(bytes.constData(), size_t(bytes.size()), "", "access", VIPS_ACCESS_RANDOM,
            "shrink", c.shrink, nullptr)
        : vips_image_new_from_buffer(bytes.constData(), size_t(bytes.size()), "", "access", VIPS_ACCESS_RANDOM, nullptr);
    if (!image) {
        ADD_FAILURE() << vips_error_buffer();
        vips_error_clear();
        return {};
    }
    return CodecImage(image).decoded();
}

// What a conversion writes when it first decodes the whole picture: the
// thumbnail of it or, at full size, it turned upright wherever the new file
// cannot carry the orientation.
CodecImage wholePicture(const QByteArray& bytes, const StreamCase& c, Format format)
{
    const CodecImage whole = wholeDecode(bytes, c);
    if (whole.isNull())
        return whole;
    CodecImage picture = whole;
    if (c.maxPixelSize) {
        VipsImage* out = nullptr;
        if (vips_thumbnail_image(whole.vips(), &out, *c.maxPixelSize, "height", *c.maxPixelSize, "size", VIPS_SIZE_DOWN,
                nullptr)
            != 0) {
            ADD_FAILURE() << vips_error_buffer();
            vips_error_clear();
            return {};
        }
        picture = CodecImage(out).withTurnApplied().decoded();
    } else {
        const bool carries = format == Format::jpeg || format == Format::png || format == Format::tiff;
        const int orientation = whole.properties().orientation.value_or(1);
        if (orientation != 1 && (format == Format::webp || !c.keepMetadata || !carries))
            picture = whole.upright().decoded();
    }
    return c.keepMetadata ? picture : picture.withoutMetadata();
}

// libwebp's own encoding of the picture's sRGB pixels, as a whole-picture
// converter would hand them over.
QByteArray wholeWebP(const CodecImage& picture, double quality)
{
    CodecImage::Pixels pixels = picture.srgbPixels();
    if (pixels.channels == 0)
        return {};
    uint8_t* encoded = nullptr;
    const float factor = float(quality) * 100.0f;
    const int stride = pixels.width * pixels.channels;
    const size_t size = pixels.channels == 4
        ? WebPEncodeRGBA(pixels.bytes.data(), pixels.width, pixels.height, stride, factor, &encoded)
        : WebPEncodeRGB(pixels.bytes.data(), pixels.width, pixels.height, stride, factor, &encoded);
    QByteArray bytes(reinterpret_cast<const char*>(encoded), qsizetype(size));
    WebPFree(encoded);
    return bytes;
}

QByteArray pixelsOf(const QByteArray& file)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("decoded");
    writeFile(path, file);
    return decodedPixels(path);
}

class StreamedConversion : public ::testing::TestWithParam<StreamCase> { };

TEST_P(StreamedConversion, WritesWhatTheWholePictureWouldForEveryFormat)
{
    const StreamCase c = GetParam();
    const QByteArray input = makePicture(QString::fromLatin1(c.input), c.picture);
    ASSERT_FALSE(input.isEmpty());
    QTemporaryDir in;
    const QString path = in.filePath(QStringLiteral("photo.") + QString::fromLatin1(c.input));
    writeFile(path, input);

    for (const Format format : ImageConversion::allFormats()) {
        SCOPED_TRACE(title(format).toStdString());
        if (format == Format::heic && !CodecImage::canEncode(CodecImage::Encoding::heic))
            continue;
        const double quality = 0.8;
        QTemporaryDir out;
        const Artifact artifact = ImageConversion(format, quality, c.maxPixelSize, c.keepMetadata).run(path, contextFor(out.path()));
        ASSERT_TRUE(artifact.url);
        const QByteArray streamed = readFile(*artifact.url);

        const CodecImage picture = wholePicture(input, c, format);
        ASSERT_FALSE(picture.isNull());
        switch (format) {
        case Format::png:
        case Format::jpeg:
        case Format::tiff: {
            const auto encoding = format == Format::png ? CodecImage::Encoding::png
                : format == Format::jpeg                ? CodecImage::Encoding::jpeg
                                                        : CodecImage::Encoding::tiff;
            const QByteArray whole = picture.saveToBuffer(encoding, format == Format::jpeg ? std::optional(quality) : std::nullopt);
            ASSERT_FALSE(whole.isEmpty());
            EXPECT_TRUE(streamed == whole) << "the streamed file differs from the whole picture's";
            break;
        }
        case Format::heic: {
            const QByteArray whole = picture.saveToBuffer(CodecImage::Encoding::heic, quality);
            ASSERT_FALSE(whole.isEmpty());
            EXPECT_TRUE(pixelsOf(streamed) == pixelsOf(whole)) << "the streamed pixels differ";
            break;
        }
        case Format::webp:
            // The container differs (profile, metadata); the picture must not.
            EXPECT_TRUE(pixelsOf(streamed) == pixelsOf(wholeWebP(picture, quality))) << "the streamed pixels differ";
            break;
        case Format::gif: // not an output
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, StreamedConversion,
    ::testing::Values(StreamCase {"plainJPEG", "jpeg", {.width = 640, .height = 480}, std::nullopt, false},
        StreamCase {"jpegWithMetadata", "jpeg", {.width = 640, .height = 480, .metadata = true}, std::nullopt, true},
        StreamCase {"turnedJPEGKeepingMetadata", "jpeg", {.width = 640, .height = 480, .orientation = 6, .metadata = true},
            std::nullopt, true},
        StreamCase {"turnedJPEGWithoutMetadata", "jpeg", {.width = 640, .height = 480, .orientation = 6, .metadata = true},
            std::nullopt, false},
        StreamCase {"upsideDownJPEG", "jpeg", {.width = 640, .height = 480, .orientation = 3}, std::nullopt, false},
        // Past what the decoder's line cache holds: the last row comes first.
        StreamCase {"upsideDownPhoto", "jpeg", {.width = 1600, .height = 1200, .orientation = 3}, std::nullopt, false},
        StreamCase {"resizedJPEG", "jpeg", {.width = 640, .height = 480, .metadata = true}, 200, true, 2},
        StreamCase {"resizedTurnedJPEG", "jpeg", {.width = 640, .height = 480, .orientation = 8}, 300, false, 2},
        StreamCase {"translucentPNG", "png", {.width = 333, .height = 251, .alpha = true}, std::nullopt, false},
        StreamCase {"resizedPNG", "png", {.width = 333, .height = 251, .alpha = true}, 100, false},
        StreamCase {"tiff", "tiff", {.width = 300, .height = 200, .metadata = true}, std::nullopt, true}),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

// A file damaged after its header fails inside the streamed write: it is
// told as unreadable, and no file is left.
TEST(StreamedConversion, DamageFoundWhileWritingIsUnreadable)
{
    // Whole, well-formed chunks whose image data ends halfway down the picture.
    const int width = 400, height = 300;
    const QByteArray rows((width * 3 + 1) * height / 2, '\0');
    const QByteArray png = PNGOptimization::makeSignatureAndHeader(width, height, 8, 2)
        + PNGOptimization::makeChunk("IDAT", PNGOptimization::deflate(rows, 6)) + PNGOptimization::makeChunk("IEND", {});
    QTemporaryDir in, out;
    const QString path = in.filePath("cut.png");
    writeFile(path, png);
    for (const Format format : {Format::png, Format::jpeg, Format::tiff}) {
        SCOPED_TRACE(title(format).toStdString());
        try {
            ImageConversion(format, 0.8, false).run(path, contextFor(out.path()));
            ADD_FAILURE() << "a cut file converted";
        } catch (const ImageConversion::Failure& failure) {
            EXPECT_EQ(failure.kind(), ImageConversion::Failure::Kind::unreadable) << failure.details().toStdString();
        }
        EXPECT_EQ(folderEntries(out.path()), QStringList());
    }
}

} // namespace
