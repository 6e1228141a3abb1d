// PNG recompression on the file's bytes with zlib. Every length read from the
// file is an unsigned 32-bit value handled in 64-bit arithmetic, and the
// inflated size is bounded before any buffer is allocated.
#include "ImageOps/PNGOptimization.h"

#include "ImageOps/ImageLimits.h"
#include "ImageOps/ImageOptimization.h"
#include "PNGChunkWalk.h"

#include <QtEndian>
#include <zlib.h>

#include <array>

namespace orlentis::PNGOptimization {

namespace {

using Failure = ImageOptimization::Failure;

const QByteArray signature("\x89PNG\r\n\x1a\n", 8);

// Pixels xStart, xStart + xStep, and so on, of rows yStart, yStart + yStep, and so on, make up one
// pass.
struct Pass {
    int xStart, yStart, xStep, yStep;
};

constexpr std::array<Pass, 7> adam7 = {{{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4},
    {1, 0, 2, 2}, {0, 1, 1, 2}}};
// A file without interlacing is one pass over every pixel, so inflatedSize can use the same
// arithmetic for both layouts.
constexpr Pass progressive = {0, 0, 1, 1};

// Returns 0 for a colour type PNG does not define, which optimize uses as its validity test. A
// palette image (3) stores one index per pixel, hence one sample.
int samplesPerPixel(int colourType)
{
    switch (colourType) {
    case 0:
        return 1;
    case 2:
        return 3;
    case 3:
        return 1;
    case 4:
        return 2;
    case 6:
        return 4;
    }
    return 0;
}

// The ancillary chunks that change how the image looks; kept with metadata removed.
bool isKeptWithoutMetadata(const QString& type)
{
    static const QStringList keep = {"IHDR", "PLTE", "IEND", "tRNS", "cHRM", "gAMA", "iCCP", "sBIT", "sRGB",
        "bKGD", "pHYs", "cICP", "mDCV", "cLLI"};
    // An upper-case first letter marks a critical chunk, so one missing from the list still
    // survives. eXIf is neither listed nor critical, which is what lets optimize treat it
    // separately.
    return keep.contains(type) || (!type.isEmpty() && type.at(0).isUpper());
}

QByteArray orientationExif(int orientation)
{
    // The explicit length is needed because the literal contains zero bytes, at which a
    // length-less constructor would stop. Only byte 19 varies, and one byte is enough for the
    // values 2 to 8 that optimize passes.
    QByteArray data("\x4d\x4d\x00\x2a\x00\x00\x00\x08\x00\x01\x01\x12\x00\x03\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00", 26);
    data[19] = char(orientation);
    return data;
}

[[noreturn]] void unreadable() { throw Failure(Failure::Kind::unreadable); }

} // namespace

// Splits the file into chunks up to and including IEND, and throws instead of returning a partial
// list. Bytes after IEND are not looked at, so they do not reach optimize's output.
QList<Chunk> parseChunks(const QByteArray& bytes)
{
    const qint64 size = bytes.size();
    // 20 is the 8-byte signature plus the 12 bytes of an empty chunk (length, type, checksum),
    // which makes the first header read below stay inside the buffer.
    if (size < 20 || !bytes.startsWith(signature))
        unreadable();
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    QList<Chunk> chunks;
    qint64 offset = 8;
    while (true) {
        // Twelve bytes remain at every chunk start (checked below and before the loop).
        const qint64 length = qFromBigEndian<quint32>(data + offset);
        // With 100 bytes in the file and offset 8, a declared length of 80 just fits (92 needed,
        // 92 left) and 81 is refused.
        if (size - offset < length + 12)
            unreadable();
        if ((data[offset + 4] & 0x20) != 0 && length > maximumAncillaryPNGChunkLength)
            unreadable();
        Chunk chunk;
        for (int i = 0; i < 4; ++i) {
            const uchar c = data[offset + 4 + i];
            if (c > 127)
                unreadable();
            chunk.type.append(QChar(c));
        }
        // Both forms are kept: payload is what gets parsed or joined, while encoded is the whole
        // chunk with its original checksum, ready to be copied out unchanged.
        chunk.payload = bytes.mid(offset + 8, length);
        chunk.encoded = bytes.mid(offset, length + 12);
        // Must be read before the move below, which may leave the chunk's type empty.
        const bool end = chunk.type == QLatin1String("IEND");
        chunks.append(std::move(chunk));
        if (end)
            return chunks;
        offset += length + 12;
        if (size - offset < 12)
            unreadable();
    }
}

QByteArray makeChunk(const QByteArray& type, const QByteArray& data)
{
    QByteArray chunk;
    chunk.reserve(data.size() + 12);
    uchar length[4];
    qToBigEndian<quint32>(quint32(data.size()), length);
    chunk.append(reinterpret_cast<const char*>(length), 4);
    chunk.append(type.left(4));
    chunk.append(data);
    // The checksum covers the type and the data but not the length field, so it starts here and
    // continues through the data.
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.constData()), uInt(std::min<qsizetype>(type.size(), 4)));
    // zlib takes lengths as unsigned int; feed long data in pieces.
    for (qsizetype done = 0; done < data.size();) {
        const qsizetype piece = std::min<qsizetype>(data.size() - done, qsizetype(1) << 30);
        crc = crc32(crc, reinterpret_cast<const Bytef*>(data.constData() + done), uInt(piece));
        done += piece;
    }
    uchar crcBytes[4];
    qToBigEndian<quint32>(quint32(crc), crcBytes);
    chunk.append(reinterpret_cast<const char*>(crcBytes), 4);
    return chunk;
}

QByteArray makeSignatureAndHeader(quint32 width, quint32 height, int bitDepth, int colourType, int interlaceMethod)
{
    // Bytes 10 and 11, the compression and filter methods, stay zero, the one value PNG defines
    // for each.
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(width, header.data());
    qToBigEndian<quint32>(height, header.data() + 4);
    header[8] = char(bitDepth);
    header[9] = char(colourType);
    header[12] = char(interlaceMethod);
    return signature + makeChunk("IHDR", header);
}

QByteArray deflate(const QByteArray& bytes, int level)
{
    // compressBound gives the worst-case size, so incompressible input still fits. compress2 then
    // overwrites length with the size really used, to which the buffer is cut.
    uLongf length = compressBound(uLong(bytes.size()));
    QByteArray out(qsizetype(length), Qt::Uninitialized);
    const int result = compress2(reinterpret_cast<Bytef*>(out.data()), &length,
        reinterpret_cast<const Bytef*>(bytes.constData()), uLong(bytes.size()), level);
    if (result != Z_OK)
        throw Failure(Failure::Kind::writeFailed);
    out.truncate(qsizetype(length));
    return out;
}

// Computes the exact byte count of the unpacked image data. Each row is rounded up to whole bytes
// and preceded by one filter byte: 5 by 3 pixels of 1-bit grey give 3 * (1 + 1) = 6.
qint64 inflatedSize(quint32 width, quint32 height, int colourType, int bitDepth, int interlaceMethod)
{
    const qint64 samples = samplesPerPixel(colourType);
    qint64 total = 0;
    auto addPass = [&](const Pass& pass) {
        // Rounds up to count the columns the pass touches. For the pass starting at x = 4 with
        // step 8, width 5 gives (5 - 4 + 7) / 8 = 1 and width 4 gives 0.
        const qint64 passWidth = (qint64(width) - pass.xStart + pass.xStep - 1) / pass.xStep;
        const qint64 passHeight = (qint64(height) - pass.yStart + pass.yStep - 1) / pass.yStep;
        // An empty pass has no rows in the stream, so not even its filter bytes may be counted.
        if (passWidth < 1 || passHeight < 1)
            return;
        total += passHeight * ((passWidth * samples * bitDepth + 7) / 8 + 1);
    };
    if (interlaceMethod == 1) {
        for (const Pass& pass : adam7)
            addPass(pass);
    } else {
        addPass(progressive);
    }
    return total;
}

// Repacks the image data without touching pixels or row filters, so the result decodes to the same
// samples. The header checks come first because the size arithmetic, and the allocation based on
// it, depend on them.
QByteArray optimize(const QByteArray& bytes, bool removeMetadata, int orientation, const CancellationToken& cancellation)
{
    const QList<Chunk> chunks = parseChunks(bytes);
    if (chunks.isEmpty() || chunks.first().type != QLatin1String("IHDR") || chunks.first().payload.size() != 13)
        unreadable();
    for (const Chunk& chunk : chunks) {
        // Refused wherever the chunk stands, whereas PNGChunkWalk notes it only before the image
        // data.
        if (chunk.type == QLatin1String("acTL"))
            throw Failure(Failure::Kind::animated);
    }

    const auto* header = reinterpret_cast<const uchar*>(chunks.first().payload.constData());
    const quint32 width = qFromBigEndian<quint32>(header);
    const quint32 height = qFromBigEndian<quint32>(header + 4);
    const int bitDepth = header[8];
    const int colourType = header[9];
    const int interlace = header[12];
    if (samplesPerPixel(colourType) == 0 || width == 0 || height == 0 || width > maximumDimension
        || height > maximumDimension || !(bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8 || bitDepth == 16)
        || (interlace != 0 && interlace != 1))
        unreadable();
    // The decoders' limit, so that an image the optimizer refuses is one the
    // rest of the tools refuse too.
    if (qint64(width) * qint64(height) > maximumDecodedPixels)
        throw Failure(Failure::Kind::tooLarge, pixelLimitDetails(width, height));

    const qint64 expected = inflatedSize(width, height, colourType, bitDepth, interlace);
    if (expected < 1 || expected > maximumInflatedSize)
        throw Failure(Failure::Kind::tooLarge);

    // The IDAT chunks together hold a single zlib stream that may be split at any byte, so they
    // must be joined in file order before inflating.
    QByteArray joined;
    for (const Chunk& chunk : chunks) {
        if (chunk.type == QLatin1String("IDAT"))
            joined.append(chunk.payload);
    }
    if (joined.isEmpty())
        unreadable();

    QByteArray inflated(qsizetype(expected), Qt::Uninitialized);
    uLongf inflatedLength = uLongf(expected);
    const int result = uncompress(reinterpret_cast<Bytef*>(inflated.data()), &inflatedLength,
        reinterpret_cast<const Bytef*>(joined.constData()), uLong(joined.size()));
    // A stream longer than expected makes uncompress fail for lack of room, and a shorter one is
    // caught by the length comparison. Past this point the uninitialized buffer is therefore
    // completely filled.
    if (result != Z_OK || qint64(inflatedLength) != expected)
        unreadable();
    cancellation.check();

    QByteArray recompressed = deflate(inflated, 9);
    // Releases the unpacked pixels, by far the largest buffer for a well-compressed image, before
    // the output is built.
    inflated = QByteArray();
    // On a tie the original stream is kept, so the image data never grows.
    const QByteArray& imageData = recompressed.size() < joined.size() ? recompressed : joined;

    QByteArray output = bytes.left(8);
    output.reserve(bytes.size());
    bool wroteImageData = false;
    for (const Chunk& chunk : chunks) {
        if (chunk.type == QLatin1String("IDAT")) {
            // The single new chunk takes the place of the first IDAT and the later ones are
            // dropped. Three IDATs become one, saving 24 bytes of framing even when the stream
            // itself is unchanged.
            if (!wroteImageData)
                output.append(makeChunk("IDAT", imageData));
            wroteImageData = true;
        } else if (!removeMetadata || isKeptWithoutMetadata(chunk.type)) {
            output.append(chunk.encoded);
        } else if (chunk.type == QLatin1String("eXIf")) {
            // Orientation 1 is upright, the same as having no tag, so it is left out like values
            // out of range. The small block replaces an existing eXIf chunk in place; a source
            // without one gets none.
            if (orientation >= 2 && orientation <= 8)
                output.append(makeChunk("eXIf", orientationExif(orientation)));
        }
    }
    return output;
}

} // namespace orlentis::PNGOptimization
