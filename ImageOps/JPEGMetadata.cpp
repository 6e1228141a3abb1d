// Removing descriptive metadata segments from a JPEG file without touching
// its image data: one walk over the segments in front of the scan.
#include "ImageOps/ImageCodec.h"
#include "ImageOps/ImageOptimization.h"

#include <cstring>

namespace orlentis {

namespace {

// APP1 holding only the orientation: "Exif", a big-endian TIFF header and one entry.
QByteArray orientationSegment(int orientation)
{
    // The size is passed because the literal holds zero bytes. The length field, 0x22 or 34,
    // counts itself and the payload but not the two marker bytes: 34 + 2 = 36.
    QByteArray segment("\xff\xe1\x00\x22"
                       "Exif\x00\x00"
                       "\x4d\x4d\x00\x2a\x00\x00\x00\x08"
                       "\x00\x01\x01\x12\x00\x03\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00",
        36);
    // The entry's value is a big-endian 16-bit number at bytes 28 and 29, so the low byte goes
    // last.
    segment[29] = char(orientation);
    return segment;
}

enum class Action { keep,
    drop,
    returnInput };

// An MPF index locates further images by offset, which removing segments could upset, so the whole
// input is returned. ICC profiles stay because colours depend on them; APP0 and APP14 reach the
// default and stay too.
Action actionFor(uchar code, const uchar* payload, qint64 payloadLength)
{
    switch (code) {
    case 0xE2:
        if (payloadLength >= 4 && std::memcmp(payload, "MPF\0", 4) == 0)
            return Action::returnInput;
        if (payloadLength >= 11 && std::memcmp(payload, "ICC_PROFILE", 11) == 0)
            return Action::keep;
        return Action::drop;
    case 0xE1:
    case 0xEF:
    case 0xFE:
        return Action::drop;
    default:
        return code >= 0xE3 && code <= 0xED ? Action::drop : Action::keep;
    }
}

} // namespace

QByteArray ImageOptimization::stripJPEGMetadata(const QByteArray& bytes, const ImageProperties& properties)
{
    const qint64 n = bytes.size();
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    if (n < 4 || data[0] != 0xFF || data[1] != 0xD8)
        throw Failure(Failure::Kind::unreadable);

    QByteArray output("\xff\xd8", 2);
    output.reserve(n + 36);
    // The APP1 segments that could hold the orientation are dropped below, so it is written anew;
    // 1 means upright and needs no segment.
    if (properties.orientation && *properties.orientation >= 2 && *properties.orientation <= 8)
        output.append(orientationSegment(*properties.orientation));

    qint64 position = 2;
    // Each pass starts with position below n: the size check ensures it at first, the check at the
    // loop's end afterwards.
    while (true) {
        if (data[position] != 0xFF)
            throw Failure(Failure::Kind::unreadable);
        qint64 p = position;
        while (p < n && data[p] == 0xFF)
            ++p;
        if (p >= n)
            throw Failure(Failure::Kind::unreadable);
        const uchar code = data[p];
        // From the first scan or the end marker on, the rest is copied unchanged.
        if (code == 0xD9 || code == 0xDA) {
            output.append(bytes.constData() + position, n - position);
            return output;
        }
        if (p + 3 > n)
            throw Failure(Failure::Kind::unreadable);
        const qint64 length = (qint64(data[p + 1]) << 8) | data[p + 2];
        if (length < 2 || p + 1 + length > n)
            throw Failure(Failure::Kind::unreadable);
        // The length counts its own two bytes: with the code at p = 3 and a length of 16, the 14
        // payload bytes start at 6 and end is 20.
        const qint64 end = p + 1 + length;
        switch (actionFor(code, data + p + 3, length - 2)) {
        case Action::returnInput:
            return bytes;
        case Action::keep:
            output.append(bytes.constData() + position, end - position);
            break;
        case Action::drop:
            break;
        }
        position = end;
        if (position >= n)
            throw Failure(Failure::Kind::unreadable);
    }
}

} // namespace orlentis
