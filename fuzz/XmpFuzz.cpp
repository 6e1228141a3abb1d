// XMP packets and Exif blocks from a file: read, changed and written again
// without crashing, whatever they hold.
#include "FuzzSupport.h"
#include "ImageOps/XMPPacket.h"

using namespace orlentis;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray all = fuzzing::bytes(data + 1, size - 1);
    xmpPacketWithoutOrientation(all);
    // The first byte splits the rest into an Exif block and an XMP packet.
    const qsizetype split = qsizetype(all.size() * data[0] / 255);
    xmpPacketForConvertedImage(all.left(split), all.mid(split), 640, 480);
    return 0;
}
