// Small images made by the tests themselves, and a probe that reads back what
// a written file holds (through libvips, independently of the code under test).
#pragma once

#include "OrlentisCore/JobContext.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <optional>

namespace orlentis::testing {

// A job context that writes into `folder` and ignores progress.
JobContext contextFor(const QString& folder);

// How the test picture is stored.
struct PictureOptions {
    int width = 30; // upright width
    int height = 20; // upright height
    bool alpha = false;
    // Stored turned so that this orientation shows it upright (1, 3, 6 or 8).
    int orientation = 1;
    bool metadata = false; // an XMP packet and a camera Make in Exif
    int quality = 90; // for JPEG
    int pages = 1; // GIF, TIFF, WebP only
    bool interlaced = false; // a progressive JPEG, an Adam7 PNG
    bool grain = false; // noise over the quadrants, so that it compresses as a photo does
    bool sixteenBit = false; // 16 bits a sample (PNG, TIFF)
    bool cmyk = false; // stored as CMYK (JPEG, TIFF)
};

// "jpeg", "png", "tiff", "heic", "webp" or "gif": the encoded picture, whose
// upright form has a red top-left quadrant and is blue elsewhere.
QByteArray makePicture(const QString& format, const PictureOptions& options = {});

// A PNG whose header claims `width` × `height` but holds almost no image data.
QByteArray pngClaiming(quint32 width, quint32 height);

// Noise of the given size, written as PNG with zlib level 0 and text chunks.
QByteArray makeNoisePNG(int width, int height, int bands, int compression);

struct Probe {
    bool loaded = false;
    QString loader; // "jpegload", "pngload", …
    int storedWidth = 0; // as stored, before the orientation
    int storedHeight = 0;
    std::optional<int> orientation;
    bool hasExif = false;
    bool hasXmp = false;
    QByteArray xmp;
    bool hasIcc = false;
    QString exifMake; // empty when none
    // After applying the stored orientation.
    int uprightWidth = 0;
    int uprightHeight = 0;
    bool redTopLeft = false;
    bool blueBottomRight = false;
};

Probe probe(const QString& path);
Probe probe(const QByteArray& bytes);

// Decoded pixels (8-bit, as stored) for comparing two files pixel by pixel.
QByteArray decodedPixels(const QString& path);

void writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);
// Names of the entries of a folder, hidden ones included, sorted.
QStringList folderEntries(const QString& folder);

} // namespace orlentis::testing
