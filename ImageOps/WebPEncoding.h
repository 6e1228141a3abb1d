// Writes one image as a WebP file for the image converter: the oriented,
// resized picture in sRGB with straight alpha, encoded by libwebp and wrapped
// in a container that always carries the sRGB profile and, when asked, the
// source's metadata as XMP (never EXIF).
#pragma once

#include "OrlentisCore/Cancellation.h"
#include "OrlentisCore/CaseFailure.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>

struct WebPMux;

namespace orlentis {

class ImageSource;

namespace WebPEncoding {

// The largest side a WebP image may have.
constexpr int maximumDimension = 16383;

enum class FailureKind { tooLarge };

class Failure : public CaseFailure<Failure, FailureKind> {
public:
    using CaseFailure::CaseFailure;
    Failure()
        : CaseFailure(Kind::tooLarge)
    {
    }
    static QString messageFor(Kind kind);
};

// Encodes image 0 of `source` and writes the WebP file to `location`. Throws
// ImageConversion::Failure (unreadable, writeFailed), Failure (tooLarge),
// CancellationError or FileError.
void encode(const ImageSource& source, const QString& location, std::optional<int> maxPixelSize,
    bool keepMetadata, double quality, const CancellationToken& cancellation = CancellationToken());

// Adds a chunk to the mux (data copied); throws ImageConversion::Failure
// (writeFailed) when the mux refuses it.
void setChunk(const char* name, const QByteArray& bytes, WebPMux* mux);

// Turns premultiplied RGBA pixels into straight alpha in place.
void unpremultiply(uint8_t* rgba, size_t pixelCount);
// The libwebp quality factor (0…100) for a quality of 0…1.
float qualityFactor(double quality);

} // namespace WebPEncoding
} // namespace orlentis
