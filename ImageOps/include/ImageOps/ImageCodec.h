// Our small image codec layer on libvips: opening image files (of the
// formats in ImageFormat.h) with a fixed set of decoders under a pixel-count limit,
// reading the properties of image 0, thumbnails with the orientation applied,
// an sRGB RGBA rendering, and encoding PNG, JPEG, HEIC and TIFF.
#pragma once

#include "ImageOps/ImageFormat.h"
#include "ImageOps/ImageLimits.h"
#include "OrlentisCore/UniformType.h"

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QIODevice;

typedef struct _VipsImage VipsImage;

namespace orlentis {

class FileDescriptor;

// The property dictionary of one image, as far as the tools use it.
struct ImageProperties {
    qint64 pixelWidth = 0;
    qint64 pixelHeight = 0;
    // Colour and alpha channels as decoded (3 for RGB, 4 for RGBA or CMYK,
    // 1 or 2 for grey) and the bytes of one channel's sample (1 or 2).
    int bands = 0;
    int bytesPerSample = 1;
    // Stored as CMYK (then bands is 4 without alpha).
    bool cmyk = false;
    // The stored Exif/TIFF orientation (1…8) when the file has one.
    std::optional<int> orientation;
    // A PNG with an animation control chunk (APNG).
    bool hasAPNGFrameList = false;
    // Stored for display while it loads: a progressive JPEG or an Adam7
    // interlaced PNG, whose decoders hold the whole picture until its end.
    bool interlaced = false;
    QByteArray iccProfile;
    QByteArray exif;
    QByteArray xmp;
};

// The stored size of an image once its longest edge is fitted to
// `maxPixelSize` as a thumbnail fits it (never enlarged, the other edge in
// proportion, rounded down): what a resized output will be, known before a
// pixel is decoded.
struct FittedSize {
    qint64 width = 0;
    qint64 height = 0;
    qint64 longest() const { return std::max(width, height); }
};
FittedSize fittedSize(const ImageProperties& properties, std::optional<int> maxPixelSize);

// A decoded image (or one being decoded lazily) with its metadata. Shares
// the underlying image; cheap to copy.
class CodecImage {
public:
    CodecImage() = default;
    // Takes over one reference of `image`.
    explicit CodecImage(VipsImage* image);
    CodecImage(const CodecImage& other);
    CodecImage& operator=(const CodecImage& other);
    ~CodecImage();

    // A null image that remembers why it could not be made.
    static CodecImage failure(QString reason);

    bool isNull() const { return m_image == nullptr; }
    // For a null image: what libvips said when it failed (may be empty).
    const QString& failureReason() const { return m_failureReason; }
    VipsImage* vips() const { return m_image; }
    int width() const;
    int height() const;
    ImageProperties properties() const;

    // Only the ICC profile stays; Exif, XMP, IPTC, orientation and the rest go.
    CodecImage withoutMetadata() const;
    // The orientation property set to `orientation` (1 removes it from view).
    CodecImage withOrientation(int orientation) const;
    // The stored orientation applied to the pixels; orientation 1 afterwards.
    CodecImage upright() const;
    // For pixels already turned upright: orientation 1, and none left in the XMP.
    CodecImage withTurnApplied() const;
    // Decodes every pixel into memory now, so that a damaged file fails here
    // rather than in an encoder. Empty on failure.
    CodecImage decoded() const;

    // 8-bit sRGB RGBA, straight alpha, rows of width × 4 bytes. Empty on failure.
    std::vector<uint8_t> srgbRGBA() const;

    // 8-bit sRGB pixels in one pass over the picture: RGB when the image has
    // no alpha, RGBA (straight) when it has; rows without padding.
    struct Pixels {
        int width = 0;
        int height = 0;
        int channels = 0; // 3 or 4; 0 on failure
        std::vector<uint8_t> bytes;
        QString failureReason;
    };
    Pixels srgbPixels() const;
    // This image converted to 8-bit sRGB as srgbPixels() converts it, not
    // yet decoded: 3 bands, or 4 with alpha; null, with the reason, when it
    // has other channels.
    CodecImage srgb() const;
    int bands() const;
    // Reads the pixels front to back, handing `take` up to `rowsAtOnce` rows
    // at a time (their first row's index, their count, and their samples
    // without padding, for `take` to change as it likes): only those rows
    // are held here. False, with the decoder's reason, when decoding fails,
    // or as soon as `take` returns false.
    bool readRows(int rowsAtOnce, const std::function<bool(int top, int rows, uint8_t* samples)>& take,
        QString& failureReason) const;

    // The formats libvips writes (see ImageFormatEntry::saver).
    using Encoding = ImageFormat;
    // False when no encoder for the format exists on this machine, or
    // libvips writes no such files.
    static bool canEncode(Encoding encoding);
    // Encodes with the image's metadata; quality 0…1 for JPEG and HEIC.
    // Empty on failure, with the encoder's reason in `failureReason` when given.
    QByteArray saveToBuffer(Encoding encoding, std::optional<double> quality, QString* failureReason = nullptr) const;
    // The same bytes, written as they are encoded into the file at `path`
    // (created or emptied): a picture not yet decoded flows from the decoder
    // to the file a few rows at a time, where the encoder takes rows. Throws
    // FileError when the file cannot be written; false, with the reason, when
    // decoding or encoding fails.
    bool saveToFile(Encoding encoding, std::optional<double> quality, const QString& path,
        QString* failureReason = nullptr) const;

private:
    VipsImage* m_image = nullptr;
    QString m_failureReason;
};

// An opened image file or in-memory file: its sniffed type, image count,
// properties of image 0, image 0 and thumbnails of it. The images handed out
// not yet decoded read from the source when their pixels are read: they are
// used while it lives.
class ImageSource {
public:
    // None when the file cannot be read, is not a regular file (see
    // RegularFile.h) or is not an image we decode; then `failureReason`, when
    // given, receives our sentence on the file or libvips' reason. The file
    // stays open as long as the source: every decoder reads what was opened
    // here, never the path again.
    static std::unique_ptr<ImageSource> open(const QString& path, QString* failureReason = nullptr);
    static std::unique_ptr<ImageSource> fromBytes(const QByteArray& bytes, QString* failureReason = nullptr);
    // The file at `path` opened for an estimate from its headers; none for
    // anything but a regular file, which is not even opened (a FIFO would
    // wait for a writer; a stat opens nothing), and where open() fails.
    static std::unique_ptr<ImageSource> openForEstimate(const QString& path);
    ~ImageSource();

    // How the images handed out not yet decoded find a JPEG's damage: by
    // check() before the first of them is made (once for the source), or
    // by their own reading, whose decoder then fails on warnings too, so
    // that a progressive file is decoded once rather than twice. After such
    // a failure decodingFailure() tells damage from a warning that leaves
    // the picture whole (see check()), and an image made again reads
    // through such warnings.
    enum class DamageFound { byCheckFirst,
        whileReading };

    ImageFormat fileType() const { return m_type; }
    UniformType type() const { return uniformType(m_type); }
    // Images (pages, frames) in the file; at least 1.
    int count() const;
    // Properties of image 0 (with the image's pixel size).
    const ImageProperties& properties() const { return m_properties; }
    // More pixels than the decoders accept (see maximumDecodedPixels).
    bool exceedsPixelLimit() const;
    // Image 0 as stored (not rotated), decoded in full; null when that fails
    // or the image has more pixels than allowed.
    CodecImage image() const;
    // Reads all of image 0's data as cheaply as the format allows and tells
    // whether it decodes: a JPEG at libjpeg's smallest DCT scale (which still
    // reads every entropy-coded byte, so truncated or corrupt data is found),
    // other formats in full. Null, with the reason, when it does not.
    CodecImage check() const;
    // Image 0 scaled down (never up) so that its longest edge is at most
    // `maxPixelSize`, with the stored orientation applied; null on failure.
    CodecImage thumbnail(int maxPixelSize) const;
    // The thumbnail not yet decoded: reading its pixels decodes the file
    // once, front to back, holding only the scaled picture (and that only
    // when it must be turned).
    CodecImage resized(int maxPixelSize, DamageFound found = DamageFound::byCheckFirst) const;
    // Image 0 as stored, not yet decoded: reading its pixels decodes the file
    // once, front to back.
    CodecImage storedImage(DamageFound found = DamageFound::byCheckFirst) const;
    // Image 0 at its size with the stored orientation applied, orientation 1
    // afterwards, not yet decoded: reading its pixels decodes the file once,
    // front to back for a mirror image, whole first for one stored upside
    // down or turned a quarter.
    CodecImage uprightImage(DamageFound found = DamageFound::byCheckFirst) const;
    // Why image 0 does not decode, found by reading it through once front to
    // back in little memory; nullopt when it decodes.
    std::optional<QString> decodingFailure() const;
    // The memory that reading image 0 front to back into an encoder takes,
    // in bytes, beyond what the process held before: the rows in flight
    // between them, and what the decoder holds whole where the format or
    // the file cannot be read a few rows at a time (a progressive JPEG's
    // coefficients, an interlaced PNG, a HEIF, WebP or GIF picture).
    qint64 decodingMemory() const;
    // The memory check() takes: a JPEG's decoder tables and its picture at
    // an eighth of each side, and a progressive file's coefficients; any
    // other file decoded whole.
    qint64 checkingMemory() const;
    // The size of the file (or of the bytes) opened.
    qint64 fileSize() const { return m_fileSize; }
    // What a JPEG's decoder holds from the first scan of a progressive file
    // to its end.
    qint64 jpegCoefficientBytes() const;

private:
    ImageSource() = default;
    // `shrink` (1, 2, 4 or 8) makes the JPEG decoder scale down while decoding;
    // `failOnWarnings` fails on the decoder's warnings too, not only on truncation.
    CodecImage load(bool sequential, int shrink = 1, bool failOnWarnings = false) const;
    // Whether an image made now fails on a JPEG's warnings (see DamageFound).
    bool readsStrictly(DamageFound found) const;
    // check() of a JPEG, without what check() remembers.
    CodecImage checkJPEG() const;
    // Why a JPEG does not decode whole (check()'s reason), found once by
    // whichever asks first; nullopt when it does and for other formats.
    std::optional<QString> jpegDamage() const;
    // A source of the type `head` (the file's first bytes) shows, or nullptr
    // with the reason.
    static std::unique_ptr<ImageSource> ofType(const QByteArray& head, QString& failureReason);
    // Checks a PNG's chunks in `content` (the whole file), then reads the
    // header of image 0.
    bool prepare(QIODevice& content, QString& failureReason);
    bool readHeader(QString& failureReason);

    ImageFormat m_type = ImageFormat::png;
    std::shared_ptr<const FileDescriptor> m_file; // set when opened from a file
    QByteArray m_bytes; // set when opened from memory
    CodecImage m_header; // image 0, header only
    int m_count = 1;
    ImageProperties m_properties;
    qint64 m_fileSize = 0;
    qint64 m_jpegCoefficientBytes = 0; // a JPEG's whole picture of DCT coefficients
    mutable std::optional<std::optional<QString>> m_jpegDamage; // a JPEG's check(), once done
};

// The sRGB ICC profile that libvips ships; empty when it has none.
QByteArray srgbProfile();

// Starts libvips once for the process; every entry point above calls it.
void ensureImageCodec();

} // namespace orlentis
