// The image converter's settings and its one-file operation: writes a new PNG,
// JPEG, HEIC, TIFF or WebP file from any readable image, optionally resized,
// with or without the source's metadata.
#pragma once

#include "OrlentisCore/Artifact.h"
#include "OrlentisCore/CaseFailure.h"
#include "OrlentisCore/JobContext.h"
#include "ImageOps/ImageFormat.h"
#include "OrlentisCore/UniformType.h"

#include <QList>
#include <QString>
#include <optional>

namespace orlentis {

class ImageSource;

enum class ImageConversionFailureKind { unreadable,
    unsupportedInput,
    unsupportedOutput,
    writeFailed,
    tooLarge,
    tooLargeForHEIC };

struct ImageConversion {
    // The converter's outputs: the formats the table marks so.
    using Format = ImageFormat;

    // The converter's failures, with the messages the job list shows.
    class Failure : public CaseFailure<Failure, ImageConversionFailureKind> {
    public:
        using CaseFailure::CaseFailure;
        static QString messageFor(Kind kind);
        // The file at `input` did not open as an image (`reason`, what the
        // codec said): an image of a kind no tool decodes (a BMP) is told
        // apart from a file that is no image or a damaged one.
        static Failure notOpened(const QString& input, const QString& reason);
    };

    ImageConversion(Format format, double quality, std::optional<int> maxPixelSize, bool keepMetadata)
        : format(format)
        , quality(quality)
        , maxPixelSize(maxPixelSize)
        , keepMetadata(keepMetadata)
    {
    }
    // No resizing.
    ImageConversion(Format format, double quality, bool keepMetadata)
        : ImageConversion(format, quality, std::nullopt, keepMetadata)
    {
    }

    Format format;
    // 0…1; JPEG and HEIC take it as it is, WebP clamped, PNG and TIFF ignore it.
    double quality;
    // Longest edge of the written image; none keeps the size.
    std::optional<int> maxPixelSize;
    bool keepMetadata;

    // Every format, in the order the converter offers them.
    static QList<Format> allFormats();
    // Exactly the five raw values.
    static std::optional<Format> formatFromRawValue(const QString& raw);
    // The file types the converter reads, for file choosers and drops.
    static QList<UniformType> readableTypes();

    // Converts one file: writes the new file through the context's output
    // policy (never touching the input) and returns its artifact. Throws
    // Failure, WebPEncoding::Failure, CancellationError or FileError; a failed
    // run leaves no file behind. Safe to run on any thread, many at once.
    Artifact run(const QString& input, const JobContext& context) const;

    // The memory converting `input` takes at its peak beyond what the
    // process held before, estimated from the file's headers alone (see the
    // other overload); a file that cannot be opened needs nothing, as it
    // fails at once.
    qint64 memoryNeed(const QString& input) const;
    // What the decoder holds (see ImageSource::decodingMemory), a picture
    // turned a quarter that is read whole, and what the encoder holds whole:
    // WebP and HEIC take whole pictures, the others write rows as they come.
    qint64 memoryNeed(const ImageSource& source) const;

    bool operator==(const ImageConversion& other) const = default;

private:
    void encodeImageIO(const ImageSource& source, const QString& location) const;
};

// "png", "jpeg", "heic", "tiff", "webp".
QString rawValue(ImageConversion::Format format);
// The raw value in capitals: "PNG", …, "WEBP".
QString title(ImageConversion::Format format);
UniformType type(ImageConversion::Format format);
bool isLossy(ImageConversion::Format format);

size_t qHash(const ImageConversion& conversion, size_t seed = 0);

} // namespace orlentis
