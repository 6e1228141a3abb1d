// The table of image formats and telling a file's format from its bytes.
#include "ImageOps/ImageFormat.h"

#include "VipsLibrary.h"
#include "WebPEncoding.h"
#include "ImageOps/ImageCodec.h"
#include "ImageOps/XMPPacket.h"

#include <QtEndian>
#include <libheif/heif.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orlentis {

namespace {

bool startsWith(const char* bytes, qint64 length, qint64 offset, const char* magic, qint64 magicLength)
{
    return length >= offset + magicLength && std::memcmp(bytes + offset, magic, size_t(magicLength)) == 0;
}

bool isPNG(const char* bytes, qint64 length)
{
    return startsWith(bytes, length, 0, "\x89PNG\r\n\x1a\n", 8);
}

bool isJPEG(const char* bytes, qint64 length)
{
    return startsWith(bytes, length, 0, "\xff\xd8\xff", 3);
}

bool isGIF(const char* bytes, qint64 length)
{
    return startsWith(bytes, length, 0, "GIF87a", 6) || startsWith(bytes, length, 0, "GIF89a", 6);
}

bool isTIFF(const char* bytes, qint64 length)
{
    return startsWith(bytes, length, 0, "II*\0", 4) || startsWith(bytes, length, 0, "MM\0*", 4)
        || startsWith(bytes, length, 0, "II+\0", 4) || startsWith(bytes, length, 0, "MM\0+", 4);
}

bool isWebP(const char* bytes, qint64 length)
{
    return startsWith(bytes, length, 0, "RIFF", 4) && startsWith(bytes, length, 8, "WEBP", 4);
}

bool isHEIF(const char* bytes, qint64 length)
{
    if (!startsWith(bytes, length, 4, "ftyp", 4) || length < 12)
        return false;
    static const char* const brands[] = {"heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1", "avif", "avis"};
    for (const char* brand : brands) {
        if (startsWith(bytes, length, 8, brand, 4))
            return true;
    }
    return false;
}

// HEIC is read as any HEIF file.
UniformType heif()
{
    return UniformType::fromIdentifier(QStringLiteral("public.heif"));
}

qint64 bytesPerPixel(const ImageProperties& properties)
{
    return qint64(std::max(1, properties.bands)) * std::max(1, properties.bytesPerSample);
}

qint64 pixelCount(const ImageProperties& properties)
{
    return properties.pixelWidth * properties.pixelHeight;
}

// libvips' quality, 1…100, for a quality of 0…1.
int saverQuality(double quality)
{
    const long q = std::lround(quality * 100.0);
    return int(std::clamp<long>(q, 1, 100));
}

// PNG

qint64 pngDecoderMemory(const ImageSource& source)
{
    // Adam7's passes each cover the whole picture: it is read whole.
    const ImageProperties& properties = source.properties();
    return properties.interlaced ? pixelCount(properties) * bytesPerPixel(properties) : 0;
}

int pngSave(VipsImage* image, VipsTarget* target, std::optional<double>)
{
    return vips_pngsave_target(image, target, nullptr);
}

qint64 pngOptimizerMemory(const ImageSource& source, bool)
{
    // The check reads the picture front to back (an interlaced one whole);
    // then the chunks are copied out of the file (data and encoded form),
    // the image data is joined, inflated, deflated again and written into
    // the new file.
    const ImageProperties& properties = source.properties();
    const qint64 file = source.fileSize();
    const qint64 inflated = properties.pixelHeight * (properties.pixelWidth * bytesPerPixel(properties) + 1);
    return file + std::max(source.decodingMemory(), 4 * file + 2 * inflated);
}

// JPEG

qint64 jpegDecoderMemory(const ImageSource& source)
{
    // From the first scan to the last, every coefficient of the picture.
    return source.properties().interlaced ? source.jpegCoefficientBytes() : 0;
}

int jpegSave(VipsImage* image, VipsTarget* target, std::optional<double> quality)
{
    return vips_jpegsave_target(image, target, "Q", saverQuality(quality.value_or(0.75)), nullptr);
}

qint64 jpegOptimizerMemory(const ImageSource& source, bool reencoding)
{
    // The file is read whole, and the smaller copy is made in memory before
    // it is written.
    const ImageProperties& properties = source.properties();
    const qint64 file = source.fileSize();
    if (reencoding) {
        // The new file grows in memory as it is encoded, and is copied out
        // whole: about the old one's size, and at least a quarter of a byte
        // a pixel where the old one was coarser.
        const qint64 encoded = std::max(file, pixelCount(properties) / 4);
        return file + source.decodingMemory() + 2 * encoded;
    }
    return 2 * file + source.checkingMemory();
}

// HEIC

qint64 heicDecoderMemory(const ImageSource& source)
{
    // libheif's decoded picture, and the HEVC decoder's own.
    return pixelCount(source.properties()) * 8;
}

int heicSave(VipsImage* image, VipsTarget* target, std::optional<double> quality)
{
    return vips_heifsave_target(image, target, "Q", saverQuality(quality.value_or(0.5)), "compression",
        VIPS_FOREIGN_HEIF_COMPRESSION_HEVC, nullptr);
}

bool heicEncoderInstalled()
{
    return heif_have_encoder_for_format(heif_compression_HEVC) != 0;
}

qint64 heicEncoderMemory(const ImageSource& source, const FittedSize& written, qint64 decoding, bool)
{
    // The encoder takes the picture whole when the decoder has given all of
    // it: libheif's copy of it and the HEVC encoder's pictures and threads,
    // about 20 bytes a pixel, and 30 where the picture reaches it with 16-bit
    // samples (a 16-bit or a CMYK source, which libvips turns into 16-bit
    // RGB) and is encoded at 12 bits, as measured.
    const ImageProperties& properties = source.properties();
    const bool wide = properties.bytesPerSample > 1 || properties.cmyk;
    return decoding + (qint64(24) << 20) + written.width * written.height * (wide ? 30 : 20);
}

// TIFF

int tiffSave(VipsImage* image, VipsTarget* target, std::optional<double>)
{
    return vips_tiffsave_target(image, target, "compression", VIPS_FOREIGN_TIFF_COMPRESSION_LZW, "predictor",
        VIPS_FOREIGN_TIFF_PREDICTOR_HORIZONTAL, nullptr);
}

qint64 tiffEncoderMemory(const ImageSource& source, const FittedSize& written, qint64 decoding, bool keepMetadata)
{
    // Its strips of rows on their way through LZW.
    const ImageProperties& properties = source.properties();
    const qint64 sample = bytesPerPixel(properties);
    const qint64 strips = written.width * sample * 256;
    // The Exif goes into the written file where it lies: Exiv2 maps the
    // file and writes it again in memory before it goes back, two copies of
    // about the size of the raw pixels.
    if (keepMetadata && !properties.exif.isEmpty())
        return decoding + strips + 2 * written.width * written.height * sample;
    return decoding + strips;
}

// WebP

qint64 webpDecoderMemory(const ImageSource& source)
{
    // The whole file in memory; libvips decodes it into an RGBA frame and
    // paints that on an RGBA canvas.
    return source.fileSize() + pixelCount(source.properties()) * 8;
}

qint64 webpEncoderMemory(const ImageSource& source, const FittedSize& written, qint64 decoding, bool)
{
    // The decoder hands its rows to libwebp's YUV planes as they come and
    // lets go; then the encoder works beside the planes: its tokens,
    // partitions and the bitstream, copied once into the container (about
    // 5.5 bytes a pixel for a photo's grain, as measured).
    const ImageProperties& properties = source.properties();
    const qint64 pixels = written.width * written.height;
    const bool alpha = (properties.bands == 2 || properties.bands == 4) && !properties.cmyk;
    const qint64 planes = pixels * (alpha ? 5 : 3) / 2;
    // The strips on their way: the rows asked of the decoder, the sRGB
    // conversion's and libwebp's own.
    const qint64 strips = qint64(8) << 20;
    return std::max(decoding + strips + planes, planes + pixels * 11 / 2);
}

// GIF

qint64 gifDecoderMemory(const ImageSource& source)
{
    // The whole file in memory, the decoder's RGBA frame and a little for
    // the previous one.
    return source.fileSize() + pixelCount(source.properties()) * 5;
}

// In the order the converter offers them; GIF is only read.
const QList<ImageFormatEntry> table = {
    {
        .format = ImageFormat::png,
        .rawValue = "png",
        .recognises = isPNG,
        .loader = "pngload",
        .readType = UniformType::png,
        .decoderMemory = pngDecoderMemory,
        .type = UniformType::png,
        .converterOutput = true,
        .carriesOrientation = true,
        .saver = "pngsave",
        .save = pngSave,
        .optimizerMemory = pngOptimizerMemory,
    },
    {
        .format = ImageFormat::jpeg,
        .rawValue = "jpeg",
        .recognises = isJPEG,
        .loader = "jpegload",
        .readType = UniformType::jpeg,
        .decoderMemory = jpegDecoderMemory,
        .type = UniformType::jpeg,
        .converterOutput = true,
        .lossy = true,
        .carriesOrientation = true,
        .saver = "jpegsave",
        .save = jpegSave,
        .optimizerMemory = jpegOptimizerMemory,
    },
    {
        .format = ImageFormat::heic,
        .rawValue = "heic",
        .recognises = isHEIF,
        .loader = "heifload",
        .multiPage = true,
        .readType = heif,
        .decoderMemory = heicDecoderMemory,
        .type = UniformType::heic,
        .converterOutput = true,
        .lossy = true,
        // HEIF readers rotate by the container's own transform, never by
        // the Exif tag, so a HEIC file always gets upright pixels.
        .carriesOrientation = false,
        .saver = "heifsave",
        .save = heicSave,
        .encoderInstalled = heicEncoderInstalled,
        .largestPixels = maximumHEICPixels,
        .largestSide = maximumHEICSide,
        .encoderMemory = heicEncoderMemory,
    },
    {
        .format = ImageFormat::tiff,
        .rawValue = "tiff",
        .recognises = isTIFF,
        .loader = "tiffload",
        .multiPage = true,
        .readType = UniformType::tiff,
        .exifOfFile = exifOfTiffFile,
        .exifOfBytes = exifOfTiff,
        // Strips or rows of tiles: libvips reads tall strips a row at a time.
        .decoderMemory = nullptr,
        .type = UniformType::tiff,
        .converterOutput = true,
        .carriesOrientation = true,
        .saver = "tiffsave",
        .save = tiffSave,
        // libvips writes no Exif into TIFF files (only the orientation tag).
        .addExifToFile = addExifToTiffFile,
        .withExif = tiffWithExif,
        .encoderMemory = tiffEncoderMemory,
    },
    {
        .format = ImageFormat::webp,
        .rawValue = "webp",
        .recognises = isWebP,
        .loader = "webpload",
        .multiPage = true,
        .readType = UniformType::webp,
        .decoderMemory = webpDecoderMemory,
        .type = UniformType::webp,
        .converterOutput = true,
        .lossy = true,
        // Written through libwebp itself, with a limit of its own.
        .encode = WebPEncoding::encode,
        .encoderMemory = webpEncoderMemory,
    },
    {
        .format = ImageFormat::gif,
        .rawValue = "gif",
        .recognises = isGIF,
        .loader = "gifload",
        .multiPage = true,
        .readType = UniformType::gif,
        .decoderMemory = gifDecoderMemory,
        .type = UniformType::gif,
    },
};

} // namespace

const QList<ImageFormatEntry>& imageFormats()
{
    return table;
}

const ImageFormatEntry& entry(ImageFormat format)
{
    for (const ImageFormatEntry& candidate : table) {
        if (candidate.format == format)
            return candidate;
    }
    return table.first(); // every format has its entry
}

std::optional<ImageFormat> sniffImageFileType(const char* bytes, qint64 length)
{
    for (const ImageFormatEntry& candidate : table) {
        if (candidate.recognises(bytes, length))
            return candidate.format;
    }
    return std::nullopt;
}

UniformType uniformType(ImageFormat format)
{
    return entry(format).type();
}

bool isUndecodedImageFormat(const char* bytes, qint64 length)
{
    // A BMP: "BM", then a DIB header of one of the sizes its versions use.
    if (startsWith(bytes, length, 0, "BM", 2) && length >= 18) {
        const quint32 headerSize = qFromLittleEndian<quint32>(bytes + 14);
        if (headerSize == 12 || headerSize == 40 || headerSize == 52 || headerSize == 56 || headerSize == 64
            || headerSize == 108 || headerSize == 124)
            return true;
    }
    return startsWith(bytes, length, 0, "8BPS", 4) // Photoshop
        || startsWith(bytes, length, 0, "qoif", 4) // QOI
        || startsWith(bytes, length, 0, "\0\0\0\x0cjP  \r\n\x87\n", 12) // JPEG 2000
        || startsWith(bytes, length, 0, "\xff\x0a", 2) // JPEG XL codestream
        || startsWith(bytes, length, 0, "\0\0\0\x0cJXL \r\n\x87\n", 12); // JPEG XL container
}

} // namespace orlentis
