// The check every PNG file passes before a decoder sees it: its chunks walked
// from the signature to IEND, refusing a chunk that declares more bytes than
// the file has left or an ancillary chunk (text, metadata, profiles) larger
// than any real one, so that a small file cannot make a decoder allocate
// gigabytes for a length it declares. The walk also notes an animation
// control chunk (APNG).
#pragma once

#include <QString>

class QIODevice;

namespace orlentis {

// Ancillary chunks longer than this are refused.
constexpr qint64 maximumAncillaryPNGChunkLength = qint64(64) << 20;

struct PNGChunkWalk {
    // An acTL chunk comes before the image data.
    bool hasAnimationControl = false;
    // Why the file was refused; empty when the walk found nothing wrong.
    QString failure;

    // Walks the chunks of the PNG file in `device` (open for reading,
    // positioned anywhere), reading only their headers.
    static PNGChunkWalk of(QIODevice& device);
};

} // namespace orlentis
