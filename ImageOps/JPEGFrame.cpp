// Segment lengths are unsigned 16-bit values added to 64-bit positions; a
// walk only ever moves forward, so no file makes it loop.
#include "JPEGFrame.h"

#include <QIODevice>
#include <QtEndian>

#include <algorithm>

namespace orlentis {

namespace {

// SOF0 to SOF15 except DHT (C4), JPG (C8) and DAC (CC).
bool isFrame(uchar code)
{
    return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

// Markers without a length: TEM and RST0…7 (SOI too, but only at the start).
bool standsAlone(uchar code)
{
    return code == 0x01 || (code >= 0xD0 && code <= 0xD8);
}

qint64 roundedUp(qint64 value, qint64 multiple)
{
    return (value + multiple - 1) / multiple * multiple;
}

} // namespace

qint64 JPEGFrame::coefficientBytes(qint64 pictureHeight) const
{
    const qint64 rows = height > 0 ? height : pictureHeight;
    int maxHorizontal = 1, maxVertical = 1;
    for (const Component& component : components) {
        maxHorizontal = std::max(maxHorizontal, component.horizontalSampling);
        maxVertical = std::max(maxVertical, component.verticalSampling);
    }
    qint64 blocks = 0;
    for (const Component& component : components) {
        const qint64 across = (width * component.horizontalSampling + maxHorizontal * 8 - 1) / (maxHorizontal * 8);
        const qint64 down = (rows * component.verticalSampling + maxVertical * 8 - 1) / (maxVertical * 8);
        blocks += roundedUp(across, component.horizontalSampling) * roundedUp(down, component.verticalSampling);
    }
    return blocks * 64 * 2;
}

std::optional<JPEGFrame> JPEGFrame::of(QIODevice& device)
{
    qint64 position = 2; // after SOI
    for (;;) {
        uchar marker[2];
        if (!device.seek(position) || device.read(reinterpret_cast<char*>(marker), 2) != 2 || marker[0] != 0xFF)
            return std::nullopt;
        // Any number of fill bytes may stand before the code.
        if (marker[1] == 0xFF) {
            position += 1;
            continue;
        }
        if (standsAlone(marker[1])) {
            position += 2;
            continue;
        }
        uchar lengthBytes[2];
        if (marker[1] == 0xDA || marker[1] == 0xD9 || device.read(reinterpret_cast<char*>(lengthBytes), 2) != 2)
            return std::nullopt;
        const qint64 length = qFromBigEndian<quint16>(lengthBytes);
        if (length < 2)
            return std::nullopt;
        if (!isFrame(marker[1])) {
            position += 2 + length;
            continue;
        }
        // Precision, height, width, component count, then three bytes a component.
        uchar header[6];
        if (length < 8 || device.read(reinterpret_cast<char*>(header), 6) != 6)
            return std::nullopt;
        JPEGFrame frame;
        frame.height = qFromBigEndian<quint16>(header + 1);
        frame.width = qFromBigEndian<quint16>(header + 3);
        const int count = header[5];
        if (count == 0 || length < 8 + 3 * count)
            return std::nullopt;
        for (int i = 0; i < count; ++i) {
            uchar component[3];
            if (device.read(reinterpret_cast<char*>(component), 3) != 3)
                return std::nullopt;
            const int horizontal = component[1] >> 4, vertical = component[1] & 0x0F;
            if (horizontal < 1 || horizontal > 4 || vertical < 1 || vertical > 4)
                return std::nullopt;
            frame.components.append({horizontal, vertical});
        }
        return frame;
    }
}

} // namespace orlentis
