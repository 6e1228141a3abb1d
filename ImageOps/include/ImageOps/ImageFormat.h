// The image formats the tools know, in one table: what each is called, how
// its bytes are recognised, how it is read and written, what its decoder and
// encoder hold in memory, and whether the converter offers it. A new format
// is one row here plus its codec.
#pragma once

#include "OrlentisCore/UniformType.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

typedef struct _VipsImage VipsImage;
typedef struct _VipsTarget VipsTarget;

namespace orlentis {

class CancellationToken;
class ImageSource;
struct FittedSize;

// What the bytes of a file are, whatever its name says, and what the
// converter writes.
enum class ImageFormat { png,
    jpeg,
    heic, // any HEIF picture when read, HEVC when written
    tiff,
    webp,
    gif };

// One row of the table. Each field is named where the row is written; an
// absent function or name means the format has no such step.
struct ImageFormatEntry {
    ImageFormat format;
    // Lower case, as the converter's settings store it: "png", "jpeg", …
    const char* rawValue;
    // Whether a file's first bytes show this format.
    bool (*recognises)(const char* bytes, qint64 length);

    // Reading. The libvips loader that reads it, and whether it takes a
    // page number; the type it is read as.
    const char* loader;
    bool multiPage = false;
    UniformType (*readType)();
    // Where the file keeps its Exif in its own tag directories, which the
    // loader leaves unread: the Exif read apart, from a file or its bytes,
    // as an Exif block as libvips keeps it.
    QByteArray (*exifOfFile)(const QString& path) = nullptr;
    QByteArray (*exifOfBytes)(const QByteArray& bytes) = nullptr;
    // What its decoder holds whole beyond the rows on their way (see
    // ImageSource::decodingMemory).
    qint64 (*decoderMemory)(const ImageSource& source) = nullptr;

    // Writing. The type written files get; offered by the converter, in
    // the table's order; whether it takes a quality; whether readers of the
    // written file honour the orientation stored with it.
    UniformType (*type)();
    bool converterOutput = false;
    bool lossy = false;
    bool carriesOrientation = false;
    // The libvips saver that writes it, the call with our options (quality
    // 0…1 where it takes one), and whether this machine has the encoder
    // the saver needs; none where our own encoder does.
    const char* saver = nullptr;
    int (*save)(VipsImage* image, VipsTarget* target, std::optional<double> quality) = nullptr;
    bool (*encoderInstalled)() = nullptr;
    // Where the saver writes no Exif: the written file or bytes with the
    // image's Exif block added afterwards (false: the file could not be
    // written back).
    bool (*addExifToFile)(const QString& path, const QByteArray& exif) = nullptr;
    QByteArray (*withExif)(const QByteArray& file, const QByteArray& exif) = nullptr;
    // Our own encoder, where libvips' saver is not used: writes image 0 of
    // `source` to `location` and states its own size limit.
    void (*encode)(const ImageSource& source, const QString& location, std::optional<int> maxPixelSize,
        bool keepMetadata, double quality, const CancellationToken& cancellation)
        = nullptr;
    // The largest picture it can be written as; 0: no limit of its own.
    qint64 largestPixels = 0;
    qint64 largestSide = 0;
    // What its encoder holds beyond the decoder (`decoding`) while it writes
    // `written`; none: it writes rows as they come.
    qint64 (*encoderMemory)(const ImageSource& source, const FittedSize& written, qint64 decoding, bool keepMetadata)
        = nullptr;

    // Optimizing, where the optimizer takes it: the memory it takes at its
    // peak, re-encoding or not (see ImageOptimization::memoryNeed).
    qint64 (*optimizerMemory)(const ImageSource& source, bool reencoding) = nullptr;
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
