// The metadata of a source image as one XMP packet for a converted copy: its
// Exif carried over as XMP, its own XMP on top, without the orientation (the
// pixels are upright) and with the new pixel size. And the Exif of a source
// written into a TIFF file, and read from one.
#pragma once

#include <QByteArray>
#include <QString>

namespace orlentis {

// Empty when the source has no metadata or it cannot be read or serialised.
QByteArray xmpPacketForConvertedImage(const QByteArray& exif, const QByteArray& xmp, int pixelWidth, int pixelHeight);

// The packet without its tiff:Orientation, for pixels that are upright now;
// the packet as it is when it has none or cannot be read.
QByteArray xmpPacketWithoutOrientation(const QByteArray& xmp);

// The TIFF file `tiff` with the camera, date, GPS and other tags of `exif`
// (an Exif block as libvips keeps it) added; the TIFF's own tags (size,
// layout, orientation, resolution, XMP) stay as they are. The file unchanged
// when there is no Exif or it cannot be read.
QByteArray tiffWithExif(const QByteArray& tiff, const QByteArray& exif);
// The same for the TIFF file at `path`, changed where it lies (a file of our
// own, not yet in its place) so that no copy of it is held beside the one
// being written. True when it was written or there was nothing to add; false
// when the file could not be read or written back (it is then as before, or
// a truncated file that the caller discards).
bool addExifToTiffFile(const QString& path, const QByteArray& exif);

// The camera, date, GPS and other tags that a TIFF file holds in its own
// tag directories (which libvips leaves unread), as an Exif block as
// libvips keeps it, without the tags that describe how the TIFF stores its
// pixels. Empty when there are none or the file cannot be read.
QByteArray exifOfTiffFile(const QString& path);
QByteArray exifOfTiff(const QByteArray& tiff);

} // namespace orlentis
