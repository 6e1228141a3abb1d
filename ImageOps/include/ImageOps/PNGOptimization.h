// Makes a PNG file smaller without changing a pixel: all image data inflated
// and deflated again at zlib's highest level into one IDAT chunk (kept only
// when shorter), optionally without the chunks that do not affect the look.
// Works on the file's bytes alone; the image is never decoded into pixels.
#pragma once

#include "OrlentisCore/Cancellation.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>

namespace orlentis::PNGOptimization {

struct Chunk {
    QString type;
    QByteArray payload; // the data field
    QByteArray encoded; // length, type, data and CRC as in the file
    bool operator==(const Chunk& other) const = default;
};

// Inflated image data beyond this many bytes is refused.
constexpr qint64 maximumInflatedSize = qint64(1) << 29;
constexpr quint32 maximumDimension = 100000;

// The chunks in file order, up to and including IEND. Throws
// ImageOptimization::Failure (unreadable).
QList<Chunk> parseChunks(const QByteArray& bytes);

// Length, type, data and the CRC-32 of type and data.
QByteArray makeChunk(const QByteArray& type, const QByteArray& data);

// The signature followed by the IHDR chunk of an image with these values.
QByteArray makeSignatureAndHeader(quint32 width, quint32 height, int bitDepth, int colourType, int interlaceMethod = 0);

// A zlib stream of `bytes` at `level`; throws ImageOptimization::Failure
// (writeFailed) when zlib fails.
QByteArray deflate(const QByteArray& bytes, int level);

// Bytes of filtered image data (filter bytes included) for the header's
// values, passes of Adam7 interlacing counted separately; 64-bit throughout.
qint64 inflatedSize(quint32 width, quint32 height, int colourType, int bitDepth, int interlaceMethod);

// The new file's bytes. Throws ImageOptimization::Failure (unreadable,
// animated, tooLarge, writeFailed) or CancellationError.
QByteArray optimize(const QByteArray& bytes, bool removeMetadata, int orientation,
    const CancellationToken& cancellation = CancellationToken());

} // namespace orlentis::PNGOptimization
