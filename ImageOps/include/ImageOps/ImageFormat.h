// The image formats the tools know, in one table: what each is called, how
// its bytes are recognised, which libvips loader reads it and which saver
// writes it, its uniform type (and so its extension), and whether the
// converter offers it. A new format is one entry here plus its codec.
#pragma once

#include "OrlentisCore/UniformType.h"

#include <QList>
#include <QString>
#include <optional>

namespace orlentis {

// What the bytes of a file are, whatever its name says, and what the
// converter writes.
enum class ImageFormat { png,
    jpeg,
    heic, // any HEIF picture when read, HEVC when written
    tiff,
    webp,
    gif };

struct ImageFormatEntry {
    ImageFormat format;
    // Lower case, as the converter's settings store it: "png", "jpeg", …
    const char* rawValue;
    // Whether a file's first bytes show this format.
    bool (*recognises)(const char* bytes, qint64 length);
    // The libvips loader that reads it, and whether it takes a page number.
    const char* loader;
    bool multiPage;
    // The libvips saver that writes it; none where our own encoder does.
    const char* saver;
    // The type written files get, and the type it is read as.
    UniformType (*type)();
    UniformType (*readType)();
    // Offered by the converter, in the table's order.
    bool converterOutput;
    bool lossy;
    // Readers of the written file honour the orientation stored with it.
    bool carriesOrientation;
    // The file keeps its Exif in its own tag directories, which the loader
    // leaves unread: read apart (see exifOfTiff).
    bool exifInOwnTags;
};

// Every format, in the order the converter offers them.
const QList<ImageFormatEntry>& imageFormats();
const ImageFormatEntry& entry(ImageFormat format);

// The format that the first bytes of a file show; none for anything else.
std::optional<ImageFormat> sniffImageFileType(const char* bytes, qint64 length);
UniformType uniformType(ImageFormat format);

// Another image format that the tools know by its bytes but do not decode
// (BMP and the like).
bool isUndecodedImageFormat(const char* bytes, qint64 length);

} // namespace orlentis
