// The metadata of a source image as one XMP packet for a converted copy: its
// Exif carried over as XMP, its own XMP on top, without the orientation (the
// pixels are upright) and with the new pixel size.
#pragma once

#include <QByteArray>

namespace orlentis {

// Empty when the source has no metadata or it cannot be read or serialised.
QByteArray xmpPacketForConvertedImage(const QByteArray& exif, const QByteArray& xmp, int pixelWidth, int pixelHeight);

// The packet without its tiff:Orientation, for pixels that are upright now;
// the packet as it is when it has none or cannot be read.
QByteArray xmpPacketWithoutOrientation(const QByteArray& xmp);

} // namespace orlentis
