// The JPEG segment walk that strips metadata: any bytes either come back as a
// JPEG that starts like one, or are refused as unreadable.
#include "FuzzSupport.h"
#include "ImageOps/ImageCodec.h"
#include "ImageOps/ImageOptimization.h"

using namespace orlentis;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    ImageProperties properties;
    // The first byte picks the orientation to write back (none, or 1…8).
    if (data[0] % 10 != 0)
        properties.orientation = data[0] % 10 - 1;
    const QByteArray input = fuzzing::bytes(data + 1, size - 1);
    try {
        const QByteArray output = ImageOptimization::stripJPEGMetadata(input, properties);
        fuzzing::require(output.startsWith("\xff\xd8"), "a stripped JPEG starts with SOI");
    } catch (const Error&) { // refused as unreadable
    }
    return 0;
}
