// CodecImage: a libvips image with its metadata, turned, converted to
// sRGB, read a few rows at a time or encoded through libvips' savers.
#include "ImageOps/ImageCodec.h"

#include "DescriptorIO.h"
#include "VipsLibrary.h"
#include "ImageOps/XMPPacket.h"
#include "OrlentisCore/FileDescriptor.h"
#include "OrlentisCore/FileWriting.h"
#include "OrlentisCore/RegularFile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>

namespace orlentis {

namespace {

// The saver's name, for a failure's details.
QString encoderName(CodecImage::Encoding encoding)
{
    const ImageFormatEntry& format = entry(encoding);
    return QString::fromLatin1(format.saver ? format.saver : format.rawValue);
}

// Every output of one encoding is written with the same options, to memory
// or to a file.
int saveToTarget(VipsImage* image, CodecImage::Encoding encoding, std::optional<double> quality, VipsTarget* target)
{
    const auto save = entry(encoding).save;
    return save ? save(image, target, quality) : -1;
}

// JPEG keeps no alpha: transparent areas become white rather than black.
CodecImage prepareForEncoding(const CodecImage& image, CodecImage::Encoding encoding)
{
    if (encoding != CodecImage::Encoding::jpeg || !vips_image_hasalpha(image.vips()))
        return image;
    return apply(image, [](VipsImage* in, VipsImage** out) {
        // White and full opacity share one scale, which depends on the sample size: with 255 as
        // max_alpha, a 16-bit alpha of 65535 would be far beyond opaque.
        const double maximum = in->BandFmt == VIPS_FORMAT_USHORT ? 65535.0 : 255.0;
        const double values[3] = {maximum, maximum, maximum};
        // The background needs one value for each band left after the alpha: RGBA gives 4 - 1 = 3
        // values, grey with alpha 2 - 1 = 1. The clamp keeps the count within the three in values.
        VipsArrayDouble* white = vips_array_double_new(values, std::clamp(in->Bands - 1, 1, 3));
        const int result = vips_flatten(in, out, "background", white, "max_alpha", maximum, nullptr);
        vips_area_unref(VIPS_AREA(white));
        return result;
    });
}

} // namespace

// Takes over the caller's reference and adds none; the destructor gives it back. A caller that
// wants to go on using the image by itself has to add a reference first.
CodecImage::CodecImage(VipsImage* image)
    : m_image(image)
{
}

// The result holds no image, only the reason. srgb and decoded hand such an image on, and readRows
// and the save methods report its reason, so a chain of steps needs one check at its end.
CodecImage CodecImage::failure(QString reason)
{
    CodecImage image;
    image.m_failureReason = std::move(reason);
    return image;
}

CodecImage::CodecImage(const CodecImage& other)
    : m_image(other.m_image)
    , m_failureReason(other.m_failureReason)
{
    if (m_image)
        g_object_ref(m_image);
}

CodecImage& CodecImage::operator=(const CodecImage& other)
{
    if (this != &other) {
        if (other.m_image)
            g_object_ref(other.m_image);
        if (m_image)
            g_object_unref(m_image);
        m_image = other.m_image;
        m_failureReason = other.m_failureReason;
    }
    return *this;
}

CodecImage::~CodecImage()
{
    if (m_image)
        g_object_unref(m_image);
}

int CodecImage::width() const { return m_image ? vips_image_get_width(m_image) : 0; }
int CodecImage::height() const { return m_image ? vips_image_get_height(m_image) : 0; }

FittedSize fittedSize(const ImageProperties& properties, std::optional<int> maxPixelSize)
{
    const qint64 width = properties.pixelWidth, height = properties.pixelHeight;
    const qint64 longest = std::max(width, height);
    if (!maxPixelSize || *maxPixelSize >= longest)
        return {width, height};
    // The longest edge becomes the maximum itself, as in the thumbnail,
    // whatever the division rounded to.
    const double fit = double(*maxPixelSize) / double(longest);
    // 3000 × 2000 with a maximum of 1000: fit is a third, the width becomes exactly 1000 and the
    // height 666.67, cut to 666. In a square both edges equal the longest and both become the
    // maximum.
    return {width == longest ? *maxPixelSize : qint64(double(width) * fit),
        height == longest ? *maxPixelSize : qint64(double(height) * fit)};
}

ImageProperties CodecImage::properties() const
{
    ImageProperties properties;
    if (!m_image)
        return properties;
    properties.pixelWidth = vips_image_get_width(m_image);
    properties.pixelHeight = vips_image_get_height(m_image);
    properties.bands = vips_image_get_bands(m_image);
    properties.bytesPerSample = int(vips_format_sizeof(vips_image_get_format(m_image)));
    properties.cmyk = vips_image_guess_interpretation(m_image) == VIPS_INTERPRETATION_CMYK;
    // A type of 0 means the field is absent, and the default stays. A failed read leaves a message
    // in libvips' shared error buffer; it is cleared so that it does not turn up in a later
    // failure's reason.
    if (vips_image_get_typeof(m_image, VIPS_META_ORIENTATION) != 0) {
        int orientation = 1;
        if (vips_image_get_int(m_image, VIPS_META_ORIENTATION, &orientation) == 0)
            properties.orientation = orientation;
        else
            vips_error_clear();
    }
    if (vips_image_get_typeof(m_image, "interlaced") != 0) {
        int interlaced = 0;
        if (vips_image_get_int(m_image, "interlaced", &interlaced) == 0)
            properties.interlaced = interlaced != 0;
        else
            vips_error_clear();
    }
    properties.iccProfile = blobField(m_image, VIPS_META_ICC_NAME);
    properties.exif = blobField(m_image, VIPS_META_EXIF_NAME);
    properties.xmp = blobField(m_image, VIPS_META_XMP_NAME);
    return properties;
}

CodecImage CodecImage::withoutMetadata() const
{
    return apply(*this, [](VipsImage* in, VipsImage** out) {
        // The fields are removed from a fresh copy, because the input image may be shared by other
        // CodecImages. The copy shares the pixels and has its own metadata.
        if (vips_copy(in, out, nullptr) != 0)
            return -1;
        // What the decoder left that describes the picture rather than its
        // pixels; the colour profile and page layout stay.
        static const char* const keep[] = {VIPS_META_ICC_NAME, VIPS_META_RESOLUTION_UNIT, VIPS_META_PAGE_HEIGHT,
            VIPS_META_N_PAGES, "bits-per-sample", "palette-bit-depth", "interlaced"};
        // The list is separate from the image, so fields can be removed while walking it. The
        // orientation is not in keep and goes too: a picture tagged 6 has to pass through upright
        // first, or it would be shown lying on its side.
        gchar** fields = vips_image_get_fields(*out);
        for (gchar** field = fields; field && *field; ++field) {
            bool kept = false;
            for (const char* name : keep)
                kept = kept || std::strcmp(*field, name) == 0;
            if (!kept)
                vips_image_remove(*out, *field);
        }
        g_strfreev(fields);
        return 0;
    });
}

CodecImage CodecImage::withOrientation(int orientation) const
{
    return apply(*this, [orientation](VipsImage* in, VipsImage** out) {
        if (vips_copy(in, out, nullptr) != 0)
            return -1;
        vips_image_set_int(*out, VIPS_META_ORIENTATION, orientation);
        return 0;
    });
}

// vips_autorot turns the pixels as the tag says, then withTurnApplied resets what still describes
// the turn. A 4000 × 3000 picture tagged 6 comes out 3000 × 4000 with tag 1.
CodecImage CodecImage::upright() const
{
    const CodecImage rotated = apply(*this, [](VipsImage* in, VipsImage** out) { return vips_autorot(in, out, nullptr); });
    return rotated.withTurnApplied();
}

CodecImage CodecImage::withTurnApplied() const
{
    const CodecImage image = withOrientation(1);
    if (image.isNull() || vips_image_get_typeof(image.vips(), VIPS_META_XMP_NAME) == 0)
        return image;
    // An XMP orientation left behind would turn the upright pixels again in
    // readers that prefer XMP to Exif.
    const QByteArray xmp = blobField(image.vips(), VIPS_META_XMP_NAME);
    const QByteArray cleaned = xmpPacketWithoutOrientation(xmp);
    // Writing into the image is allowed here since withOrientation has just made this copy and
    // nobody else holds it.
    if (cleaned != xmp)
        vips_image_set_blob_copy(image.vips(), VIPS_META_XMP_NAME, cleaned.constData(), size_t(cleaned.size()));
    return image;
}

CodecImage CodecImage::decoded() const
{
    if (!m_image)
        return *this;
    // Runs the pending operations once and holds the pixels in memory, so later steps do not
    // decode the source again. The new reference passes to the constructor.
    VipsImage* memory = vips_image_copy_memory(m_image);
    if (!memory)
        return failure(takeVipsError());
    return CodecImage(memory);
}

CodecImage CodecImage::srgb() const
{
    if (!m_image)
        return *this;
    CodecImage image = *this;
    if (vips_image_get_typeof(m_image, VIPS_META_ICC_NAME) != 0) {
        CodecImage converted = apply(image, [](VipsImage* in, VipsImage** out) {
            return vips_icc_transform(in, out, "srgb", "embedded", TRUE, "intent", VIPS_INTENT_RELATIVE, nullptr);
        });
        // A profile that cannot be applied is no failure: the picture goes on unconverted and the
        // next step works from its interpretation alone.
        if (!converted.isNull())
            image = converted;
    }
    if (vips_image_guess_interpretation(image.vips()) != VIPS_INTERPRETATION_sRGB
        || image.vips()->BandFmt != VIPS_FORMAT_UCHAR) {
        image = apply(image, [](VipsImage* in, VipsImage** out) {
            return vips_colourspace(in, out, VIPS_INTERPRETATION_sRGB, nullptr);
        });
    }
    if (!image.isNull() && image.vips()->BandFmt != VIPS_FORMAT_UCHAR)
        image = apply(image, [](VipsImage* in, VipsImage** out) { return vips_cast_uchar(in, out, nullptr); });
    if (image.isNull())
        return image;
    // Three bands are RGB and four are RGB with alpha; srgbPixels sizes its buffer by this count.
    // A picture with an extra channel, five bands say, is refused.
    if (const int bands = image.vips()->Bands; bands != 3 && bands != 4)
        return failure(QStringLiteral("The picture has %1 colour channels after conversion to sRGB.").arg(bands));
    return image;
}

int CodecImage::bands() const { return m_image ? vips_image_get_bands(m_image) : 0; }

bool CodecImage::readRows(int rowsAtOnce, const std::function<bool(int, int, uint8_t*)>& take, QString& failureReason) const
{
    if (!m_image) {
        failureReason = m_failureReason;
        return false;
    }
    const int width = this->width(), height = this->height();
    const size_t rowBytes = size_t(width) * size_t(VIPS_IMAGE_SIZEOF_PEL(m_image));
    rowsAtOnce = std::clamp(rowsAtOnce, 1, std::max(1, height));
    std::vector<uint8_t> strip(rowBytes * size_t(rowsAtOnce));
    VipsRegion* region = vips_region_new(m_image);
    VipsObjectRef guard(region);
    for (int top = 0; top < height; top += rowsAtOnce) {
        const int rows = std::min(rowsAtOnce, height - top);
        // Asked for in order, top to bottom: a loader that reads front to
        // back decodes each row once.
        VipsRect area {0, top, width, rows};
        if (vips_region_prepare(region, &area) != 0) {
            failureReason = takeVipsError();
            return false;
        }
        // Rows in a region can lie further apart than rowBytes, so each is copied from its own
        // address into the packed strip.
        for (int row = 0; row < rows; ++row)
            std::memcpy(strip.data() + size_t(row) * rowBytes, VIPS_REGION_ADDR(region, 0, top + row), rowBytes);
        // The strip is filled again on the next turn, so take has to finish with the bytes or copy
        // them before it returns. When take stops the reading, the result is false and
        // failureReason stays untouched, which tells it from a failure here.
        if (!take(top, rows, strip.data()))
            return false;
    }
    return true;
}

CodecImage::Pixels CodecImage::srgbPixels() const
{
    Pixels pixels;
    const CodecImage image = srgb();
    if (image.isNull()) {
        pixels.failureReason = image.failureReason();
        return pixels;
    }
    const int bands = image.vips()->Bands;
    pixels.width = image.width();
    pixels.height = image.height();
    pixels.bytes.resize(size_t(pixels.width) * size_t(pixels.height) * size_t(bands));
    // Straight into our buffer: one pass of the whole pipeline, no copy.
    VipsImage* target = vips_image_new_from_memory(pixels.bytes.data(), pixels.bytes.size(), pixels.width,
        pixels.height, bands, VIPS_FORMAT_UCHAR);
    if (!target || vips_image_write(image.vips(), target) != 0) {
        pixels.failureReason = takeVipsError();
        pixels.bytes = {};
        if (target)
            g_object_unref(target);
        return pixels;
    }
    g_object_unref(target);
    // Set only after the whole picture is written; srgbRGBA takes any count but 4 as a failure,
    // although width and height are filled in earlier.
    pixels.channels = bands;
    return pixels;
}

std::vector<uint8_t> CodecImage::srgbRGBA() const
{
    CodecImage image = *this;
    if (m_image && !vips_image_hasalpha(m_image))
        image = apply(image, [](VipsImage* in, VipsImage** out) { return vips_addalpha(in, out, nullptr); });
    Pixels pixels = image.srgbPixels();
    if (pixels.channels != 4)
        return {};
    return std::move(pixels.bytes);
}

bool CodecImage::canEncode(Encoding encoding)
{
    ensureImageCodec();
    const ImageFormatEntry& format = entry(encoding);
    if (!format.saver || !format.save || vips_type_find("VipsOperation", format.saver) == 0)
        return false;
    // An entry without its own encoderInstalled test counts as installed once its saver is known
    // to libvips.
    return !format.encoderInstalled || format.encoderInstalled();
}

QByteArray CodecImage::saveToBuffer(Encoding encoding, std::optional<double> quality, QString* failureReason) const
{
    QString ignored;
    QString& reason = failureReason ? *failureReason : ignored;
    if (!m_image) {
        reason = m_failureReason;
        return {};
    }
    if (!canEncode(encoding)) {
        reason = QStringLiteral("No encoder for %1 is installed.").arg(encoderName(encoding));
        return {};
    }
    const CodecImage image = prepareForEncoding(*this, encoding);
    if (image.isNull()) {
        reason = image.failureReason();
        return {};
    }
    VipsTarget* target = vips_target_new_to_memory();
    VipsObjectRef guard(target);
    VipsBlob* blob = nullptr;
    // The blob is fetched only when the save has succeeded. g_object_get hands out a reference of
    // its own, which vips_area_unref releases once the bytes are copied into the QByteArray.
    if (saveToTarget(image.vips(), encoding, quality, target) != 0
        || (g_object_get(target, "blob", &blob, nullptr), !blob)) {
        reason = takeVipsError();
        return {};
    }
    size_t length = 0;
    const void* data = vips_blob_get(blob, &length);
    QByteArray bytes(static_cast<const char*>(data), qsizetype(length));
    vips_area_unref(VIPS_AREA(blob));
    if (bytes.isEmpty()) {
        reason = takeVipsError();
        return {};
    }
    // Where the saver writes no Exif, the Exif kept with the image goes in
    // afterwards.
    if (const auto withExif = entry(encoding).withExif)
        bytes = withExif(bytes, blobField(image.vips(), VIPS_META_EXIF_NAME));
    return bytes;
}

// Fails in two ways: trouble with the image or the encoder gives false with a reason, trouble with
// writing the file throws writeError.
bool CodecImage::saveToFile(Encoding encoding, std::optional<double> quality, const QString& path,
    QString* failureReason) const
{
    QString ignored;
    QString& reason = failureReason ? *failureReason : ignored;
    if (!m_image) {
        reason = m_failureReason;
        return false;
    }
    if (!canEncode(encoding)) {
        reason = QStringLiteral("No encoder for %1 is installed.").arg(encoderName(encoding));
        return false;
    }
    const CodecImage image = prepareForEncoding(*this, encoding);
    if (image.isNull()) {
        reason = image.failureReason();
        return false;
    }
    // Opening cuts an existing file to nothing, so the checks that can fail without it come first.
    // libvips may still read the source while saving, so the path must not be that of a source not
    // yet decoded into memory.
    FileDescriptor file(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (file.get() < 0)
        throw writeError(path, errno);
    DescriptorWriter writer {file.get()};
    {
        // The block ends the target before the writer's failure is checked for the last time and
        // the descriptor is closed, since the target writes through both.
        VipsObjectRef target(targetOver(writer));
        if (saveToTarget(image.vips(), encoding, quality, VIPS_TARGET(target.object)) != 0) {
            // A failed write can make the saver fail as well; the system's error then says more
            // than libvips' message and is thrown instead.
            reason = takeVipsError();
            if (writer.failure)
                throw writeError(path, writer.failure);
            return false;
        }
    }
    if (writer.failure)
        throw writeError(path, writer.failure);
    // Some file systems report a failed write only when the file is closed.
    if (const int closing = file.close(); closing != 0)
        throw writeError(path, closing);
    // As saveToBuffer does it, the Exif goes in afterwards: into the file
    // where it lies, so that no copy of the picture is held beside it.
    const auto addExif = entry(encoding).addExifToFile;
    // Runs after the close because addExif works on the path, not the descriptor. Formats without
    // addExifToFile and images without Exif skip it and succeed.
    const QByteArray exif = addExif ? blobField(image.vips(), VIPS_META_EXIF_NAME) : QByteArray();
    if (!exif.isEmpty() && !addExif(path, exif)) {
        reason = QStringLiteral("The Exif data could not be written into the %1 file.")
                     .arg(QString::fromLatin1(entry(encoding).rawValue).toUpper());
        return false;
    }
    return true;
}

} // namespace orlentis
