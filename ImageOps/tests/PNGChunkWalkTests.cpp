// The chunk walk that every PNG passes before a decoder sees it.
#include "ImageOps/ImageOptimization.h"
#include "PNGChunkWalk.h"
#include "ImageOps/PNGOptimization.h"

#include <QBuffer>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace orlentis;
namespace png = orlentis::PNGOptimization;

namespace {

// Feeds whole and damaged PNG byte strings to PNGChunkWalk::of and checks whether it refuses them
// and whether it reports an animation. This helper writes only a chunk's length and type, so a row
// can claim a length that the bytes after it don't honour; well-formed chunks come from the
// PNGOptimization functions. The last test puts an oversized ancillary chunk through
// png::parseChunks, which must refuse it as well.
QByteArray header(const char* type, quint32 length)
{
    QByteArray bytes(8, '\0');
    qToBigEndian<quint32>(length, bytes.data());
    std::memcpy(bytes.data() + 4, type, 4);
    return bytes;
}

// Takes the bytes by value because QBuffer wants a pointer to a modifiable array, and that array
// must outlive the buffer.
PNGChunkWalk walk(QByteArray bytes)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return PNGChunkWalk::of(buffer);
}

} // namespace

TEST(PNGChunkWalk, CaseTable)
{
    const QByteArray start = png::makeSignatureAndHeader(4, 4, 8, 2);
    // Four rows of 13 bytes: a filter byte and four RGB pixels of 3 bytes each, to match the 4 × 4
    // header above.
    const QByteArray data = png::makeChunk("IDAT", png::deflate(QByteArray(4 * 13, '\0'), 9));
    const QByteArray end = png::makeChunk("IEND", {});
    const QByteArray actl = png::makeChunk("acTL", QByteArray("\0\0\0\1\0\0\0\0", 8));
    struct Case {
        const char* name;
        QByteArray bytes;
        bool refused;
        bool animated;
    };
    // The 100-byte rows sit on either side of the limit: 100 + 4 bytes of data and checksum pass,
    // 99 + 4 don't. A length of 2^32 - 1 plus 12 bytes of framing would wrap round to 11 in 32-bit
    // arithmetic and seem to fit. IEND may lack its checksum, a data chunk may not.
    const QList<Case> cases = {
        {"plain", start + data + end, false, false},
        {"animation control before the image data", start + actl + data + end, false, true},
        {"acTL after the image data is no animation", start + data + actl + end, false, false},
        {"no IEND: the decoder decides", start + data, false, false},
        {"trailing bytes after IEND", start + data + end + QByteArray(5, 'x'), false, false},
        {"text chunk claiming 2 GB", start + header("tEXt", 0x80000000u) + QByteArray(900, 'x'), true, false},
        {"length 2^32 - 1", start + header("zTXt", 0xffffffffu) + QByteArray(64, 'x'), true, false},
        {"image data longer than the file", start + header("IDAT", 100) + QByteArray(99 + 4, 'x'), true, false},
        {"exactly long enough", start + header("IDAT", 100) + QByteArray(100 + 4, 'x'), false, false},
        // The header of the last chunk is checked even when fewer than its
        // 12 bytes of framing remain (a 44-byte file).
        {"text chunk claiming 2 GB at the end of the file", start + header("tEXt", 0x80000000u) + "Com", true, false},
        {"a bare chunk header claiming 2 GB", start + header("tEXt", 0x80000000u), true, false},
        {"IEND without its checksum", start + data + header("IEND", 0), false, false},
        {"a short data chunk without its checksum", start + header("IDAT", 3) + "abc", true, false},
        {"ancillary chunk over the bound",
            start + header("iTXt", quint32(maximumAncillaryPNGChunkLength + 1))
                + QByteArray(maximumAncillaryPNGChunkLength + 1 + 4, 'x'),
            true, false},
        {"critical chunk over the ancillary bound",
            start + header("IDAT", quint32(maximumAncillaryPNGChunkLength + 1))
                + QByteArray(maximumAncillaryPNGChunkLength + 1 + 4, 'x'),
            false, false},
    };
    for (const Case& c : cases) {
        const PNGChunkWalk result = walk(c.bytes);
        // An empty failure text means that the walk accepted the file; otherwise the text is
        // printed with the row's name.
        EXPECT_EQ(!result.failure.isEmpty(), c.refused) << c.name << ": " << qPrintable(result.failure);
        EXPECT_EQ(result.hasAnimationControl, c.animated) << c.name;
    }
}

// The optimizer's own chunk parser holds to the same bound.
TEST(PNGChunkWalk, OptimizerRefusesTheOversizedAncillaryChunkToo)
{
    // Lengths and checksums are right throughout, which leaves the iTXt size, one byte over the
    // bound, as the reason to refuse.
    const QByteArray bytes = png::makeSignatureAndHeader(4, 4, 8, 2)
        + png::makeChunk("iTXt", QByteArray(maximumAncillaryPNGChunkLength + 1, 'x'))
        + png::makeChunk("IDAT", png::deflate(QByteArray(4 * 13, '\0'), 9)) + png::makeChunk("IEND", {});
    EXPECT_THROW(png::parseChunks(bytes), ImageOptimization::Failure);
}
