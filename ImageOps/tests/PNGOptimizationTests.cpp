// PNG recompression on synthetic files built chunk by chunk.
#include "ImageOps/ImageOptimization.h"
#include "ImageOps/PNGOptimization.h"

#include <QtEndian>
#include <gtest/gtest.h>
#include <zlib.h>

using namespace orlentis;
namespace png = orlentis::PNGOptimization;

namespace {

// Builds PNG files from single chunks, runs them through png::optimize and checks the result by
// parsing it again and inflating its image data with zlib. The tests cover the merging of image
// data, which chunks survive metadata removal, the orientation that replaces Exif, and the kind of
// failure for each sort of broken file. Most inputs are this signature, a header chunk, the
// Sample's three IDATs and an end chunk.
const QByteArray signature("\x89PNG\r\n\x1a\n", 8);

// The chunk alone, from the library's signature-and-header bytes.
QByteArray ihdr(quint32 width, quint32 height, int bitDepth, int colourType, int interlace = 0)
{
    return png::makeSignatureAndHeader(width, height, bitDepth, colourType, interlace).mid(8);
}

QByteArray zlibStream(const QByteArray& raw, int level)
{
    // compressBound gives the worst case for this input. compress2 then overwrites length with the
    // size really used, and the array is cut to that.
    uLongf length = compressBound(uLong(raw.size()));
    QByteArray out(qsizetype(length), '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(raw.constData()), uLong(raw.size()), level);
    out.truncate(qsizetype(length));
    return out;
}

// Filtered rows of an 8-bit RGB image: filter byte 0 then a gentle gradient.
QByteArray rgbRows(int width, int height)
{
    QByteArray raw;
    for (int y = 0; y < height; ++y) {
        raw.append('\0');
        for (int x = 0; x < width; ++x)
            raw.append(char(x)).append(char(y)).append(char((x + y) / 2));
    }
    return raw;
}

QByteArray iend() { return png::makeChunk("IEND", {}); }

// A 16 × 16 RGB file whose image data is stored uncompressed over three IDATs.
struct Sample {
    QByteArray raw = rgbRows(16, 16);
    // Level 0 stores the rows without compressing them, which leaves the optimizer plenty to gain.
    // Members are initialized in the order they are declared, so raw must come before stream, and
    // stream before idats.
    QByteArray stream = zlibStream(raw, 0);
    QList<QByteArray> idats = {png::makeChunk("IDAT", stream.left(100)), png::makeChunk("IDAT", stream.mid(100, 300)),
        png::makeChunk("IDAT", stream.mid(400))};
};

QStringList typesOf(const QByteArray& file)
{
    QStringList types;
    for (const auto& chunk : png::parseChunks(file))
        types << chunk.type;
    return types;
}

// Joins all IDAT payloads before inflating, because a single zlib stream may be split over them at
// any byte. The output buffer holds 1 MiB; a larger picture would fail the Z_OK check.
QByteArray inflateAll(const QByteArray& file)
{
    QByteArray joined;
    for (const auto& chunk : png::parseChunks(file)) {
        if (chunk.type == "IDAT")
            joined += chunk.payload;
    }
    QByteArray raw(1 << 20, '\0');
    uLongf length = uLongf(raw.size());
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &length, reinterpret_cast<const Bytef*>(joined.constData()), uLong(joined.size())), Z_OK);
    raw.truncate(qsizetype(length));
    return raw;
}

// Runs the optimizer with metadata removal and orientation 1, and returns the kind of its failure.
// Exceptions of other types pass through to the test.
ImageOptimization::Failure::Kind failureOf(const QByteArray& file)
{
    try {
        png::optimize(file, true, 1);
    } catch (const ImageOptimization::Failure& failure) {
        return failure.kind();
    }
    ADD_FAILURE() << "no failure";
    // Needed only to return something once the test has been marked as failed; no row of the
    // failure table expects this kind.
    return ImageOptimization::Failure::Kind::unsupported;
}

} // namespace

TEST(PNGOptimization, ChunkEncodingMatchesZlibCrc)
{
    const QByteArray chunk = png::makeChunk("IEND", {});
    EXPECT_EQ(chunk.toHex(), QByteArray("0000000049454e44ae426082"));
}

TEST(PNGOptimization, InflatedSizeTable)
{
    // The arguments are width, height, colour type, bit depth and interlace, with type and depth
    // the other way round from ihdr(). A row is its pixels rounded up to whole bytes plus a filter
    // byte: three 1-bit pixels take 1 + 1 = 2 bytes, and 12,000 RGBA pixels take 48,001.
    EXPECT_EQ(png::inflatedSize(1, 1, 6, 8, 1), 5);
    EXPECT_EQ(png::inflatedSize(12000, 12000, 6, 8, 0), 576012000);
    EXPECT_EQ(png::inflatedSize(10000, 10000, 6, 8, 0), 400010000);
    EXPECT_EQ(png::inflatedSize(3, 1, 0, 1, 0), 2);
    // 80,000,100,000 bytes, which no 32-bit integer holds.
    EXPECT_EQ(png::inflatedSize(100000, 100000, 6, 16, 0), qint64(100000) * (800000 + 1));
    // Adam7 on 8 × 8 grey: pass rows of 1,1,2,2,4,4,8 bytes wide.
    EXPECT_EQ(png::inflatedSize(8, 8, 0, 8, 1), 1 * 2 + 1 * 2 + 1 * 3 + 2 * 3 + 2 * 5 + 4 * 5 + 4 * 9);
}

TEST(PNGOptimization, SplitImageDataBecomesOneIdatAtThePlaceOfTheFirst)
{
    Sample s;
    const QByteArray input = signature + ihdr(16, 16, 8, 2) + png::makeChunk("gAMA", "\0\0\xb1\x8f") + s.idats[0]
        + s.idats[1] + png::makeChunk("tEXt", QByteArray("Comment\0hi", 10)) + s.idats[2] + iend();
    const QByteArray out = png::optimize(input, false, 1);
    // The text chunk stood between the second and third IDAT. It now follows the merged one, since
    // that takes the first one's place.
    EXPECT_EQ(typesOf(out), QStringList({"IHDR", "gAMA", "IDAT", "tEXt", "IEND"}));
    EXPECT_LT(out.size(), input.size());
    EXPECT_EQ(inflateAll(out), s.raw);
}

TEST(PNGOptimization, StreamThatCannotShrinkIsKeptByteForByte)
{
    QByteArray noise;
    // A fixed seed and wrapping unsigned arithmetic give the same 192 noisy bytes on every run.
    // With the filter byte they make one row of 64 RGB pixels.
    unsigned state = 99;
    noise.append('\0');
    for (int i = 0; i < 3 * 64; ++i) {
        state = state * 1664525 + 1013904223;
        noise.append(char(state >> 24));
    }
    const QByteArray stream = zlibStream(noise, 9);
    const QByteArray input = signature + ihdr(64, 1, 8, 2) + png::makeChunk("IDAT", stream.left(50))
        + png::makeChunk("IDAT", stream.mid(50)) + iend();
    const QByteArray out = png::optimize(input, false, 1);
    const auto chunks = png::parseChunks(out);
    ASSERT_EQ(chunks.size(), 3);
    // The two IDATs are still merged into one, but its payload is the old stream, since
    // compressing again gains nothing.
    EXPECT_EQ(chunks[1].payload, stream);
}

TEST(PNGOptimization, MetadataRemovalKeepsWhatChangesTheLook)
{
    Sample s;
    // These chunks affect how the picture is shown: palette, transparency, colour, background,
    // pixel density and light levels. A type missing from this list, such as the private prVt
    // below, is dropped when metadata is removed.
    const QStringList kept = {"PLTE", "tRNS", "gAMA", "cHRM", "sRGB", "iCCP", "sBIT", "bKGD", "pHYs", "cICP", "mDCV", "cLLI"};
    QByteArray input = signature + ihdr(16, 16, 8, 2) + png::makeChunk("tEXt", "a") + png::makeChunk("tIME", "1234567");
    for (const QString& type : kept)
        input += png::makeChunk(type.toLatin1(), "x");
    input += png::makeChunk("iTXt", "b") + png::makeChunk("zTXt", "c") + png::makeChunk("prVt", "private") + s.idats[0]
        + s.idats[1] + s.idats[2] + iend();

    QStringList expected = {"IHDR"};
    expected += kept;
    expected += {"IDAT", "IEND"};
    EXPECT_EQ(typesOf(png::optimize(input, true, 1)), expected);

    QStringList all = {"IHDR", "tEXt", "tIME"};
    all += kept;
    all += {"iTXt", "zTXt", "prVt", "IDAT", "IEND"};
    EXPECT_EQ(typesOf(png::optimize(input, false, 1)), all);
}

TEST(PNGOptimization, ExifBecomesOrientationOnly)
{
    Sample s;
    // The literal is split after \x04 because C and a are hex digits too: written in one piece,
    // the escape would swallow the start of "Cam".
    const QByteArray exif("MM\0*\0\0\0\x08\0\x02\x01\x12\0\x03\0\0\0\x01\0\x06\0\0\x01\x0f\0\x02\0\0\0\x04"
                          "Cam\0\0\0\0\0",
        38);
    const QByteArray input = signature + ihdr(16, 16, 8, 2) + png::makeChunk("eXIf", exif) + s.idats[0] + s.idats[1]
        + s.idats[2] + iend();

    const auto turned = png::parseChunks(png::optimize(input, true, 6));
    ASSERT_EQ(turned[1].type, "eXIf");
    // What is left is a 26-byte big-endian TIFF block: 8 bytes of header, a count of 1, a 12-byte
    // orientation entry with value 6 and four zero bytes to end the directory. The camera name is
    // gone.
    EXPECT_EQ(turned[1].payload.toHex(' '),
        QByteArray("4d 4d 00 2a 00 00 00 08 00 01 01 12 00 03 00 00 00 01 00 06 00 00 00 00 00 00"));
    // The Exif still says 6 here, but the orientation passed in is 1, so no eXIf chunk is written:
    // the argument decides, not the file.
    EXPECT_EQ(typesOf(png::optimize(input, true, 1)), QStringList({"IHDR", "IDAT", "IEND"}));
    EXPECT_EQ(png::parseChunks(png::optimize(input, false, 6))[1].payload, exif);
}

TEST(PNGOptimization, WrongCrcIsCopiedAsItIs)
{
    Sample s;
    QByteArray gamma = png::makeChunk("gAMA", "\0\0\xb1\x8f");
    // Flips the last checksum byte. The chunk must come out with the same wrong checksum, neither
    // refused nor recomputed.
    gamma[gamma.size() - 1] = char(gamma[gamma.size() - 1] ^ 0xff);
    const QByteArray input = signature + ihdr(16, 16, 8, 2) + gamma + s.idats[0] + s.idats[1] + s.idats[2] + iend();
    EXPECT_EQ(png::parseChunks(png::optimize(input, true, 1))[1].encoded, gamma);
}

TEST(PNGOptimization, HeaderAndStructureFailureTable)
{
    using Kind = ImageOptimization::Failure::Kind;
    Sample s;
    const QByteArray data = s.idats[0] + s.idats[1] + s.idats[2] + iend();
    QByteArray ihdr12 = png::makeChunk("IHDR", QByteArray(12, '\1'));
    QByteArray nonAscii = png::makeChunk("tEXt", "a");
    // Byte 4 is the first letter of the type, after the four length bytes.
    nonAscii[4] = char(0xC3);
    struct Case {
        const char* name;
        QByteArray file;
        Kind kind;
    };
    // The Sample inflates to 784 bytes, while a height of 15 needs 735 and 17 needs 833, so both
    // are refused. The 12,000 square row carries the same small data and must still report
    // tooLarge, so the size limit has to be judged before the data is compared with the header.
    // Unlike the chunk walk, the optimizer insists on an IEND.
    const Case cases[] = {
        {"no signature", QByteArray("GIF89a") + QByteArray(40, '\0'), Kind::unreadable},
        {"fewer than 20 bytes", signature + QByteArray(11, '\0'), Kind::unreadable},
        {"chunk past the end", signature + ihdr(16, 16, 8, 2) + s.idats[0].left(30), Kind::unreadable},
        {"type not ASCII", signature + ihdr(16, 16, 8, 2) + nonAscii + data, Kind::unreadable},
        {"no IEND", signature + ihdr(16, 16, 8, 2) + s.idats[0] + s.idats[1] + s.idats[2], Kind::unreadable},
        {"IHDR not first", signature + png::makeChunk("gAMA", "abcd") + ihdr(16, 16, 8, 2) + data, Kind::unreadable},
        {"IHDR of 12 bytes", signature + ihdr12 + data, Kind::unreadable},
        {"colour type 5", signature + ihdr(16, 16, 8, 5) + data, Kind::unreadable},
        {"width 0", signature + ihdr(0, 16, 8, 2) + data, Kind::unreadable},
        {"height 0", signature + ihdr(16, 0, 8, 2) + data, Kind::unreadable},
        {"width 100,001", signature + ihdr(100001, 1, 8, 0) + data, Kind::unreadable},
        {"width 2^32 - 1", signature + ihdr(0xffffffff, 1, 8, 0) + data, Kind::unreadable},
        {"bit depth 3", signature + ihdr(16, 16, 3, 2) + data, Kind::unreadable},
        {"interlace 2", signature + ihdr(16, 16, 8, 2, 2) + data, Kind::unreadable},
        {"no image data", signature + ihdr(16, 16, 8, 2) + iend(), Kind::unreadable},
        {"image data for another size", signature + ihdr(16, 15, 8, 2) + data, Kind::unreadable},
        {"image data too short", signature + ihdr(16, 17, 8, 2) + data, Kind::unreadable},
        {"image data not zlib", signature + ihdr(16, 16, 8, 2) + png::makeChunk("IDAT", "garbage!") + iend(), Kind::unreadable},
        {"animated", signature + ihdr(16, 16, 8, 2) + png::makeChunk("acTL", QByteArray(8, '\0')) + data, Kind::animated},
        {"12,000 square RGBA", signature + ihdr(12000, 12000, 8, 6) + data, Kind::tooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureOf(c.file), c.kind);
    }
    EXPECT_EQ(ImageOptimization::Failure(Kind::tooLarge).message(), "This image is too large to optimize. Try a smaller image.");
}

TEST(PNGOptimization, InterlacedSinglePixel)
{
    // A single pixel falls into the first of the seven Adam7 passes and the others are empty, so
    // the data is one filter byte and four samples.
    const QByteArray raw("\0\x10\x20\x30\x40", 5);
    const QByteArray input = signature + ihdr(1, 1, 8, 6, 1) + png::makeChunk("IDAT", zlibStream(raw, 0)) + iend();
    EXPECT_EQ(inflateAll(png::optimize(input, true, 1)), raw);
}

TEST(PNGOptimization, CancelledAfterInflatingThrowsCancellation)
{
    Sample s;
    const QByteArray input = signature + ihdr(16, 16, 8, 2) + s.idats[0] + s.idats[1] + s.idats[2] + iend();
    CancellationToken token;
    // Cancelled before the call, so the outcome doesn't depend on timing.
    token.cancel();
    EXPECT_THROW(png::optimize(input, true, 1, token), CancellationError);
}

// Every cut and many single-byte changes of a valid file fail with a typed
// failure or give a valid file; none may read outside the input.
TEST(PNGOptimization, DamagedFilesNeverReadOutOfBounds)
{
    Sample s;
    const QByteArray input = signature + ihdr(16, 16, 8, 2) + png::makeChunk("tEXt", "abc") + s.idats[0] + s.idats[1]
        + s.idats[2] + iend();
    auto attempt = [](const QByteArray& file) {
        try {
            // Copies the bytes into an array of exactly their size, so a read past the end leaves
            // the allocation, but for the closing NUL, and a memory checker can catch it. Output
            // that is returned must parse again.
            const QByteArray out = png::optimize(QByteArray(file.constData(), file.size()), true, 1);
            EXPECT_NO_THROW(png::parseChunks(out));
        } catch (const ImageOptimization::Failure&) {
        }
    };
    for (qsizetype length = 0; length < input.size(); ++length)
        attempt(input.left(length));
    // Starts after the signature. Bytes 8 to 32 are the header chunk, 33 to 47 the text chunk, 48
    // to 55 the first IDAT's length and type, and 56 to 59 the start of its zlib stream. Lengths,
    // types, checksums and compressed data are therefore all hit.
    for (qsizetype i = 8; i < 60; ++i) {
        for (int value : {0x00, 0x7f, 0x80, 0xff}) {
            QByteArray changed = input;
            changed[i] = char(value);
            attempt(changed);
        }
    }
}
