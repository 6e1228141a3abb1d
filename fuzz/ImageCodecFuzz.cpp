// The image codec layer over libvips: sniffing, reading the header (with the
// PNG animation walk), and decoding what it accepts as the optimizer's check
// does and as a small thumbnail.
#include "FuzzSupport.h"
#include "ImageOps/ImageCodec.h"

using namespace orlentis;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    sniffImageFileType(input.constData(), input.size());
    const auto source = ImageSource::fromBytes(input);
    if (!source)
        return 0;
    const ImageProperties properties = source->properties();
    fuzzing::require(properties.pixelWidth > 0 && properties.pixelHeight > 0, "an accepted image has a size");
    // Decoding is bounded by the codec's pixel limit; keep each run short.
    if (properties.pixelWidth * properties.pixelHeight <= 4096 * 4096) {
        source->check();
        source->thumbnail(64);
    }
    return 0;
}
