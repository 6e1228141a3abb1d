// Chunk lengths are unsigned 32-bit values read into 64-bit positions, so no
// declared length can wrap the walk around.
#include "PNGChunkWalk.h"

#include <QIODevice>
#include <QtEndian>

#include <algorithm>

namespace orlentis {

PNGChunkWalk PNGChunkWalk::of(QIODevice& device)
{
    PNGChunkWalk walk;
    const qint64 size = device.size();
    qint64 position = 8;
    bool beforeImageData = true;
    // A file may end without IEND; whether its image data is complete is
    // the decoder's call. A chunk header at the very end is still checked:
    // its declared length is what a decoder would allocate.
    while (size - position >= 8) {
        char header[8];
        if (!device.seek(position) || device.read(header, 8) != 8) {
            walk.failure = QStringLiteral("The file could not be read: %1").arg(device.errorString());
            return walk;
        }
        const qint64 length = qFromBigEndian<quint32>(header);
        const QByteArray type(header + 4, 4);
        // What the file holds for the chunk's data, its checksum set aside.
        const qint64 remaining = std::max<qint64>(size - position - 12, 0);
        if (length > remaining) {
            walk.failure = QStringLiteral("The PNG chunk \u201C%1\u201D declares %2 bytes, but only %3 bytes of the file remain.")
                               .arg(QString::fromLatin1(type.toPercentEncoding()))
                               .arg(length)
                               .arg(remaining);
            return walk;
        }
        const bool ancillary = (uchar(type.at(0)) & 0x20) != 0;
        if (ancillary && length > maximumAncillaryPNGChunkLength) {
            walk.failure = QStringLiteral("The PNG chunk \u201C%1\u201D declares %2 bytes, more than the %3 bytes allowed for it.")
                               .arg(QString::fromLatin1(type.toPercentEncoding()))
                               .arg(length)
                               .arg(maximumAncillaryPNGChunkLength);
            return walk;
        }
        if (type == "IDAT")
            beforeImageData = false;
        else if (type == "acTL" && beforeImageData)
            walk.hasAnimationControl = true;
        else if (type == "IEND")
            return walk;
        position += length + 12;
    }
    return walk;
}

} // namespace orlentis
