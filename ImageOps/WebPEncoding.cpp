// WebP output of the image converter, through libwebp's encoder and mux.
#include "WebPEncoding.h"

#include "ImageOps/ImageCodec.h"
#include "ImageOps/ImageConversion.h"
#include "ImageOps/XMPPacket.h"
#include "OrlentisCore/FileWriting.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <vector>

namespace orlentis::WebPEncoding {

namespace {

using ConversionFailure = ImageConversion::Failure;

// Frees what libwebp handed out, in the order assembled buffer, mux, bitstream.
struct WebPResources {
    uint8_t* bitstream = nullptr;
    WebPMux* mux = nullptr;
    WebPData assembled = {nullptr, 0};
    ~WebPResources()
    {
        WebPFree(const_cast<uint8_t*>(assembled.bytes));
        if (mux)
            WebPMuxDelete(mux);
        WebPFree(bitstream);
    }
};

// What a premultiplied drawing of straight pixels leaves in the buffer.
void premultiply(uint8_t* rgba, size_t pixelCount)
{
    for (size_t i = 0; i < pixelCount; ++i) {
        uint8_t* pixel = rgba + i * 4;
        const unsigned a = pixel[3];
        if (a == 255)
            continue;
        for (int c = 0; c < 3; ++c)
            pixel[c] = uint8_t((pixel[c] * a + 127) / 255);
    }
}

// WebPEncodeRGB(A)'s encoding, byte for byte, but with our sRGB pixels let
// go as soon as libwebp has made its YUV copy: the encoder's own working
// memory then takes their place rather than adding to them. The bitstream
// goes to `output` (WebPFree() it); 0 on failure.
size_t encodeLossy(CodecImage::Pixels pixels, float qualityFactor, uint8_t** output)
{
    WebPConfig config;
    WebPPicture picture;
    if (!WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, qualityFactor) || !WebPPictureInit(&picture))
        return 0;
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.width = pixels.width;
    picture.height = pixels.height;
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    const int stride = pixels.width * pixels.channels;
    const bool imported = pixels.channels == 4 ? WebPPictureImportRGBA(&picture, pixels.bytes.data(), stride)
                                               : WebPPictureImportRGB(&picture, pixels.bytes.data(), stride);
    std::vector<uint8_t>().swap(pixels.bytes);
    const bool encoded = imported && WebPEncode(&config, &picture);
    WebPPictureFree(&picture);
    if (!encoded) {
        WebPMemoryWriterClear(&writer);
        return 0;
    }
    *output = writer.mem;
    return writer.size;
}

} // namespace

QString Failure::messageFor(Kind)
{
    return QStringLiteral("WebP supports dimensions up to 16,383 pixels. Enable Resize and choose a smaller size.");
}

void setChunk(const char* name, const QByteArray& bytes, WebPMux* mux)
{
    const WebPData data = {reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())};
    if (WebPMuxSetChunk(mux, name, &data, 1) != WEBP_MUX_OK)
        throw ConversionFailure(ConversionFailure::Kind::writeFailed);
}

void unpremultiply(uint8_t* rgba, size_t pixelCount)
{
    for (size_t i = 0; i < pixelCount; ++i) {
        uint8_t* pixel = rgba + i * 4;
        const unsigned a = pixel[3];
        if (a == 0 || a == 255)
            continue;
        for (int c = 0; c < 3; ++c)
            pixel[c] = uint8_t(std::min(255u, (pixel[c] * 255u + a / 2) / a));
    }
}

float qualityFactor(double quality)
{
    double clamped = std::min(quality, 1.0);
    if (!(clamped >= 0))
        clamped = 0;
    return float(clamped) * 100.0f;
}

void encode(const ImageSource& source, const QString& location, std::optional<int> maxPixelSize,
    bool keepMetadata, double quality, const CancellationToken& cancellation)
{
    cancellation.check();
    const ImageProperties& properties = source.properties();
    const qint64 width = properties.pixelWidth;
    const qint64 height = properties.pixelHeight;
    if (width <= 0 || height <= 0)
        throw ConversionFailure(ConversionFailure::Kind::unreadable);

    const qint64 longer = std::max(width, height);
    const qint64 target = fittedSize(properties, maxPixelSize).longest();
    if (target <= 0)
        throw ConversionFailure(ConversionFailure::Kind::unreadable);
    // The longest edge of the thumbnail is the target, so an image WebP cannot
    // hold is refused here, before any pixel is decoded.
    if (target > maximumDimension)
        throw Failure(Failure::Kind::tooLarge);
    if (source.exceedsPixelLimit())
        throw ConversionFailure(ConversionFailure::Kind::tooLarge, pixelLimitDetails(width, height));

    // The picture is decoded once, front to back, straight into the
    // encoder's buffer, scaled on the way when the target is smaller.
    CodecImage picture = target < longer ? source.resized(int(target)) : source.uprightImage();
    if (picture.isNull())
        throw ConversionFailure(ConversionFailure::Kind::unreadable, picture.failureReason());
    const int thumbnailWidth = picture.width();
    const int thumbnailHeight = picture.height();
    if (thumbnailWidth > maximumDimension || thumbnailHeight > maximumDimension)
        throw Failure(Failure::Kind::tooLarge);

    CodecImage::Pixels pixels = picture.srgbPixels();
    // The decoder lets go of what it held (a progressive JPEG's coefficients,
    // a picture read whole) only with the last reference to its pipeline:
    // the encoder's memory takes its place rather than adding to it.
    picture = CodecImage();
    const size_t pixelCount = size_t(thumbnailWidth) * size_t(thumbnailHeight);
    if (pixels.channels == 0) {
        // The pixels are decoded here: damage in the file shows up now.
        throw ConversionFailure(ConversionFailure::Kind::unreadable, pixels.failureReason);
    }
    if (pixels.bytes.size() != pixelCount * size_t(pixels.channels))
        throw ConversionFailure(ConversionFailure::Kind::writeFailed);
    if (pixels.channels == 4) {
        // What drawing into a premultiplied buffer and reading it back as
        // straight alpha does to half-transparent pixels.
        premultiply(pixels.bytes.data(), pixelCount);
        unpremultiply(pixels.bytes.data(), pixelCount);
    }
    cancellation.check();

    WebPResources resources;
    const size_t encodedSize = encodeLossy(std::move(pixels), qualityFactor(quality), &resources.bitstream);
    if (encodedSize == 0 || !resources.bitstream)
        throw ConversionFailure(ConversionFailure::Kind::writeFailed);

    resources.mux = WebPMuxNew();
    if (!resources.mux)
        throw ConversionFailure(ConversionFailure::Kind::writeFailed);
    const WebPData image = {resources.bitstream, encodedSize};
    if (WebPMuxSetImage(resources.mux, &image, 1) != WEBP_MUX_OK)
        throw ConversionFailure(ConversionFailure::Kind::writeFailed);

    // The pixels are sRGB whether or not metadata is kept.
    const QByteArray profile = srgbProfile();
    if (!profile.isEmpty())
        setChunk("ICCP", profile, resources.mux);
    if (keepMetadata) {
        const QByteArray xmp = xmpPacketForConvertedImage(properties.exif, properties.xmp, thumbnailWidth, thumbnailHeight);
        if (!xmp.isEmpty())
            setChunk("XMP ", xmp, resources.mux);
    }

    if (WebPMuxAssemble(resources.mux, &resources.assembled) != WEBP_MUX_OK || resources.assembled.size == 0)
        throw ConversionFailure(ConversionFailure::Kind::writeFailed);
    cancellation.check();
    writeWholeFile(location, reinterpret_cast<const char*>(resources.assembled.bytes), qint64(resources.assembled.size));
}

} // namespace orlentis::WebPEncoding
