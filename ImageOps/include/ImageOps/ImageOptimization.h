// The image optimizer's settings, its result and failures, and its one-file
// operation: a smaller copy of a PNG or JPEG file, pixel-exact or re-encoded.
#pragma once

#include "OrlentisCore/Artifact.h"
#include "OrlentisCore/CaseFailure.h"
#include "OrlentisCore/JobContext.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace orlentis {

class CodecImage;
class ImageSource;
struct ImageProperties;

enum class ImageOptimizationFailureKind { unsupported,
    unreadable,
    animated,
    writeFailed,
    tooLarge };

struct ImageOptimization {
    enum class Mode { lossless,
        smallerJPEG };

    struct Result {
        Artifact artifact;
        qint64 originalBytes = 0;
        qint64 optimizedBytes = 0;
        // Never negative: 0 when nothing was gained.
        qint64 savedBytes() const { return originalBytes > optimizedBytes ? originalBytes - optimizedBytes : 0; }
        bool operator==(const Result& other) const = default;
    };

    class Failure : public CaseFailure<Failure, ImageOptimizationFailureKind> {
    public:
        using CaseFailure::CaseFailure;
        static QString messageFor(Kind kind);
    };

    Mode mode = Mode::lossless;
    // JPEG quality for smallerJPEG, clamped to 0.1…1.0 when used.
    double quality = 0.82;
    bool removeMetadata = true;

    static QList<Mode> allModes();
    // Exactly "lossless" and "smallerJPEG".
    static std::optional<Mode> modeFromRawValue(const QString& raw);

    // Writes "<name> (optimized).png|jpg" through the context's output policy:
    // the optimized bytes when shorter than the input, else an exact copy.
    // Throws Failure, CancellationError or FileError; never touches the input
    // and leaves no file behind on failure. Safe on any thread, many at once.
    Result run(const QString& input, const JobContext& context) const;

    // The JPEG without its descriptive metadata segments (the image data,
    // tables and colour profile copied byte for byte), with the orientation
    // written back as a minimal Exif segment; a multi-picture file comes back
    // unchanged. Throws Failure (unreadable) for a malformed file.
    static QByteArray stripJPEGMetadata(const QByteArray& bytes, const ImageProperties& properties);

    // The memory optimizing `input` takes at its peak beyond what the
    // process held before, estimated from the file's headers alone (see the
    // other overload); a file that cannot be opened needs nothing, as it
    // fails at once.
    qint64 memoryNeed(const QString& input) const;
    // The file's bytes and the smaller copy made of them, and what checking
    // or re-encoding the picture holds: a progressive JPEG's coefficients,
    // an interlaced PNG read whole, a PNG's image data inflated and deflated
    // again.
    qint64 memoryNeed(const ImageSource& source) const;

    bool operator==(const ImageOptimization& other) const = default;

private:
    QByteArray reencodeJPEG(const ImageSource& source) const;
    QByteArray encodedJPEG(CodecImage image, const ImageProperties& properties, QString& failureReason) const;
};

// "lossless", "smallerJPEG".
QString rawValue(ImageOptimization::Mode mode);
// "Lossless", "Smaller JPEGs".
QString title(ImageOptimization::Mode mode);

size_t qHash(const ImageOptimization& optimization, size_t seed = 0);

} // namespace orlentis
