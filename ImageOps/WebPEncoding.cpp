// WebP output of the image converter, through libwebp's encoder and mux.
#include "WebPEncoding.h"

#include "ImageOps/ImageCodec.h"
#include "ImageOps/ImageConversion.h"
#include "ImageOps/XMPPacket.h"
#include "OrlentisCore/FileWriting.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cstring>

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

// A WebPPicture that frees what libwebp allocated for it.
struct OwnedPicture {
    WebPPicture picture;
    bool initialised = WebPPictureInit(&picture) != 0;
    ~OwnedPicture() { WebPPictureFree(&picture); }
};

// Copies `rows` rows of `bytes` bytes each between planes of their own strides.
void copyRows(const uint8_t* from, int fromStride, uint8_t* to, int toStride, int rows, int bytes)
{
    for (int row = 0; row < rows; ++row)
        std::memcpy(to + size_t(row) * size_t(toStride), from + size_t(row) * size_t(fromStride), size_t(bytes));
}

// WebPEncodeRGB(A)'s encoding, byte for byte, without the picture's sRGB
// samples ever held whole: they come from the decoder a strip of rows at a
// time, and each strip goes through libwebp's own RGB to YUV import, which
// works on pairs of rows, into its place in the picture's planes. The
// encoder's memory is then the planes and its own working memory, and no
// buffer of the picture's size is freed and taken again on the way. The
// bitstream goes to `output` (WebPFree() it); 0 on failure, with the
// decoder's reason in `failureReason` when decoding failed. `srgb` is let go
// once read, and with it what its decoder held (a progressive JPEG's
// coefficients, a picture read whole), before the encoder takes its memory.
size_t encodeLossy(CodecImage& srgb, float qualityFactor, uint8_t** output, QString& failureReason)
{
    const int width = srgb.width(), height = srgb.height(), channels = srgb.bands();
    WebPConfig config;
    OwnedPicture whole;
    if (!WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, qualityFactor) || !whole.initialised)
        return 0;
    WebPPicture& picture = whole.picture;
    picture.width = width;
    picture.height = height;
    picture.use_argb = 0;
    picture.colorspace = channels == 4 ? WEBP_YUV420A : WEBP_YUV420;
    if (!WebPPictureAlloc(&picture))
        return 0;
    // An even count of rows, so that no pair is split between strips; a
    // strip small enough that its buffers are the allocator's to reuse.
    const int rowBytes = width * channels;
    const int stripRows = std::clamp((256 * 1024 / std::max(1, rowBytes)) & ~1, 2, 64);
    bool imported = true;
    const bool read = srgb.readRows(
        stripRows,
        [&](int top, int rows, uint8_t* samples) {
            OwnedPicture part;
            if (!part.initialised)
                return imported = false;
            part.picture.width = width;
            part.picture.height = rows;
            if (channels == 4) {
                // What drawing into a premultiplied buffer and reading it
                // back as straight alpha does to half-transparent pixels.
                premultiply(samples, size_t(width) * size_t(rows));
                unpremultiply(samples, size_t(width) * size_t(rows));
            }
            imported = channels == 4 ? WebPPictureImportRGBA(&part.picture, samples, rowBytes)
                                     : WebPPictureImportRGB(&part.picture, samples, rowBytes);
            if (!imported)
                return false;
            const WebPPicture& from = part.picture;
            const int chromaWidth = (width + 1) / 2, chromaTop = top / 2, chromaRows = (rows + 1) / 2;
            copyRows(from.y, from.y_stride, picture.y + size_t(top) * size_t(picture.y_stride), picture.y_stride, rows, width);
            copyRows(from.u, from.uv_stride, picture.u + size_t(chromaTop) * size_t(picture.uv_stride), picture.uv_stride,
                chromaRows, chromaWidth);
            copyRows(from.v, from.uv_stride, picture.v + size_t(chromaTop) * size_t(picture.uv_stride), picture.uv_stride,
                chromaRows, chromaWidth);
            if (picture.a) {
                uint8_t* alpha = picture.a + size_t(top) * size_t(picture.a_stride);
                // A strip without a transparent pixel comes without alpha.
                if (from.a)
                    copyRows(from.a, from.a_stride, alpha, picture.a_stride, rows, width);
                else
                    for (int row = 0; row < rows; ++row)
                        std::memset(alpha + size_t(row) * size_t(picture.a_stride), 0xff, size_t(width));
            }
            return true;
        },
        failureReason);
    srgb = CodecImage();
    if (!read || !imported)
        return 0;
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    if (!WebPEncode(&config, &picture)) {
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
    // encoder's planes, scaled on the way when the target is smaller; the
    // decoder finds damage as it goes (see ImageSource::DamageFound).
    WebPResources resources;
    int thumbnailWidth = 0, thumbnailHeight = 0;
    const auto encodeFrom = [&](ImageSource::DamageFound found, QString& decoding) {
        CodecImage picture = target < longer ? source.resized(int(target), found) : source.uprightImage(found);
        if (picture.isNull())
            throw ConversionFailure(ConversionFailure::Kind::unreadable, picture.failureReason());
        thumbnailWidth = picture.width();
        thumbnailHeight = picture.height();
        if (thumbnailWidth > maximumDimension || thumbnailHeight > maximumDimension)
            throw Failure(Failure::Kind::tooLarge);
        CodecImage srgb = picture.srgb();
        if (srgb.isNull())
            throw ConversionFailure(ConversionFailure::Kind::unreadable, srgb.failureReason());
        // Only the sRGB pipeline holds the decoder from here on (see encodeLossy).
        picture = CodecImage();
        cancellation.check();
        return encodeLossy(srgb, qualityFactor(quality), &resources.bitstream, decoding);
    };
    QString reason;
    size_t encodedSize = encodeFrom(ImageSource::DamageFound::whileReading, reason);
    if (!reason.isEmpty()) {
        // The pixels are decoded here: damage in the file shows up now.
        if (const std::optional<QString> damage = source.decodingFailure())
            throw ConversionFailure(ConversionFailure::Kind::unreadable, *damage);
        // A JPEG whose warnings leave the picture whole is read again
        // through them.
        reason.clear();
        encodedSize = encodeFrom(ImageSource::DamageFound::byCheckFirst, reason);
        if (!reason.isEmpty())
            throw ConversionFailure(ConversionFailure::Kind::unreadable, reason);
    }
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
