// The table of image formats and telling a file's format from its bytes.
#include "ImageOps/ImageFormat.h"

#include <QtEndian>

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

// In the order the converter offers them; GIF is only read.
const QList<ImageFormatEntry> table = {
    {ImageFormat::png, "png", isPNG, "pngload", false, "pngsave", UniformType::png, UniformType::png, true, false, true, false},
    {ImageFormat::jpeg, "jpeg", isJPEG, "jpegload", false, "jpegsave", UniformType::jpeg, UniformType::jpeg, true, true,
        true, false},
    // HEIF readers rotate by the container's own transform, never by the
    // Exif tag, so a HEIC file always gets upright pixels.
    {ImageFormat::heic, "heic", isHEIF, "heifload", true, "heifsave", UniformType::heic, heif, true, true, false, false},
    {ImageFormat::tiff, "tiff", isTIFF, "tiffload", true, "tiffsave", UniformType::tiff, UniformType::tiff, true, false,
        true, true},
    // Written through libwebp itself (see WebPEncoding).
    {ImageFormat::webp, "webp", isWebP, "webpload", true, nullptr, UniformType::webp, UniformType::webp, true, true,
        false, false},
    {ImageFormat::gif, "gif", isGIF, "gifload", true, nullptr, UniformType::gif, UniformType::gif, false, false, false, false},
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
