// The PNG chunk walk of the optimizer: every chunk it returns lies inside the
// file, and the walk ends at IEND.
#include "FuzzSupport.h"
#include "ImageOps/ImageOptimization.h"
#include "ImageOps/PNGOptimization.h"

using namespace orlentis;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Always behind a valid signature, so the walk itself is what is fuzzed.
    QByteArray input("\x89PNG\r\n\x1a\n", 8);
    input.append(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const QList<PNGOptimization::Chunk> chunks = PNGOptimization::parseChunks(input);
        qint64 total = 8;
        for (const auto& chunk : chunks) {
            fuzzing::require(chunk.encoded.size() == chunk.payload.size() + 12, "a chunk is its data and 12 bytes");
            total += chunk.encoded.size();
        }
        fuzzing::require(total <= input.size(), "the chunks lie inside the file");
        fuzzing::require(!chunks.isEmpty() && chunks.last().type == QLatin1String("IEND"), "the walk ends at IEND");
    } catch (const Error&) { // refused as unreadable
    }
    return 0;
}
