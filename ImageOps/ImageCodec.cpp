// The libvips side of our codec layer. Only the decoders we name here ever
// run (chosen from the file's bytes), every decoder fails on truncated data,
// and images with too many pixels are refused before their pixels are read.
#include "ImageOps/ImageCodec.h"

#include "JPEGFrame.h"
#include "PNGChunkWalk.h"
#include "ImageOps/XMPPacket.h"
#include "OrlentisCore/FileDescriptor.h"
#include "OrlentisCore/FileWriting.h"
#include "OrlentisCore/RegularFile.h"

#include <QBuffer>
#include <QFile>
#include <QtEndian>
#include <libheif/heif.h>
// GLib's headers use "signals" as a field name, which Qt defines as a keyword.
#undef signals
#include <vips/vips.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace orlentis {

namespace {

// A libvips source over a file we opened: reads go by pread(), so every
// load keeps its own position in the file, and the descriptor stays open as
// long as libvips holds the source.
struct DescriptorReader {
    std::shared_ptr<const FileDescriptor> file;
    gint64 position = 0;
};

gint64 readDescriptor(VipsSourceCustom*, void* buffer, gint64 length, gpointer data)
{
    auto* reader = static_cast<DescriptorReader*>(data);
    const ssize_t read = readAt(reader->file->get(), buffer, size_t(length), reader->position);
    if (read > 0)
        reader->position += read;
    return read;
}

gint64 seekDescriptor(VipsSourceCustom*, gint64 offset, int whence, gpointer data)
{
    auto* reader = static_cast<DescriptorReader*>(data);
    gint64 base = 0;
    if (whence == SEEK_CUR) {
        base = reader->position;
    } else if (whence == SEEK_END) {
        struct stat status { };
        if (::fstat(reader->file->get(), &status) != 0)
            return -1;
        base = status.st_size;
    } else if (whence != SEEK_SET) {
        return -1;
    }
    if (offset > 0 ? base > G_MAXINT64 - offset : base + offset < 0)
        return -1;
    reader->position = base + offset;
    return reader->position;
}

VipsSource* sourceOver(std::shared_ptr<const FileDescriptor> file)
{
    VipsSourceCustom* source = vips_source_custom_new();
    auto* reader = new DescriptorReader {std::move(file)};
    g_signal_connect_data(
        source, "read", G_CALLBACK(readDescriptor), reader,
        [](gpointer data, GClosure*) { delete static_cast<DescriptorReader*>(data); }, GConnectFlags(0));
    g_signal_connect(source, "seek", G_CALLBACK(seekDescriptor), reader);
    return VIPS_SOURCE(source);
}

// A libvips target over a file we opened for writing. libvips keeps only a
// sentence when a write fails; the error number is kept here, so that a full
// disk is told as one.
struct DescriptorWriter {
    int fd = -1;
    int failure = 0; // the errno of the first failed write or seek
};

gint64 writeDescriptor(VipsTargetCustom*, const void* data, gint64 length, gpointer user)
{
    auto* writer = static_cast<DescriptorWriter*>(user);
    if (const int failure = writeAll(writer->fd, static_cast<const char*>(data), size_t(length)); failure != 0) {
        writer->failure = writer->failure ? writer->failure : failure;
        errno = failure;
        return -1;
    }
    return length;
}

// The TIFF writer goes back to fill in offsets, and reads what it wrote.
gint64 readWritten(VipsTargetCustom*, void* buffer, gint64 length, gpointer user)
{
    auto* writer = static_cast<DescriptorWriter*>(user);
    ssize_t read = 0;
    do
        read = ::read(writer->fd, buffer, size_t(length));
    while (read < 0 && errno == EINTR);
    return read;
}

gint64 seekWritten(VipsTargetCustom*, gint64 offset, int whence, gpointer user)
{
    auto* writer = static_cast<DescriptorWriter*>(user);
    const off_t position = ::lseek(writer->fd, off_t(offset), whence);
    if (position < 0 && !writer->failure)
        writer->failure = errno;
    return position;
}

VipsTarget* targetOver(DescriptorWriter& writer)
{
    VipsTargetCustom* target = vips_target_custom_new();
    g_signal_connect(target, "write", G_CALLBACK(writeDescriptor), &writer);
    g_signal_connect(target, "read", G_CALLBACK(readWritten), &writer);
    g_signal_connect(target, "seek", G_CALLBACK(seekWritten), &writer);
    return VIPS_TARGET(target);
}

// Drops our reference on scope exit.
struct VipsObjectRef {
    explicit VipsObjectRef(gpointer object = nullptr)
        : object(object)
    {
    }
    ~VipsObjectRef()
    {
        if (object)
            g_object_unref(object);
    }
    VipsObjectRef(const VipsObjectRef&) = delete;
    VipsObjectRef& operator=(const VipsObjectRef&) = delete;
    gpointer object;
};

const char* loaderName(ImageFileType type)
{
    switch (type) {
    case ImageFileType::png:
        return "pngload";
    case ImageFileType::jpeg:
        return "jpegload";
    case ImageFileType::gif:
        return "gifload";
    case ImageFileType::heif:
        return "heifload";
    case ImageFileType::tiff:
        return "tiffload";
    case ImageFileType::webp:
        return "webpload";
    }
    return "";
}

bool isMultiPage(ImageFileType type)
{
    return type == ImageFileType::gif || type == ImageFileType::heif || type == ImageFileType::tiff
        || type == ImageFileType::webp;
}

// What libvips said about the failure that just happened, taken out of its
// error buffer (which would otherwise keep growing).
QString takeVipsError()
{
    const QString text = QString::fromUtf8(vips_error_buffer()).trimmed();
    vips_error_clear();
    return text;
}

// Applies one vips operation of the form op(in, &out, NULL) and wraps the result.
template <typename Function>
CodecImage apply(const CodecImage& in, Function function)
{
    if (in.isNull())
        return in;
    VipsImage* out = nullptr;
    if (function(in.vips(), &out) != 0)
        return CodecImage::failure(takeVipsError());
    return CodecImage(out);
}

QByteArray blobField(VipsImage* image, const char* name)
{
    if (vips_image_get_typeof(image, name) == 0)
        return {};
    const void* data = nullptr;
    size_t length = 0;
    if (vips_image_get_blob(image, name, &data, &length) != 0) {
        vips_error_clear();
        return {};
    }
    return QByteArray(static_cast<const char*>(data), qsizetype(length));
}

int jpegQuality(double quality)
{
    const long q = std::lround(quality * 100.0);
    return int(std::clamp<long>(q, 1, 100));
}

const char* saverName(CodecImage::Encoding encoding)
{
    switch (encoding) {
    case CodecImage::Encoding::png:
        return "pngsave";
    case CodecImage::Encoding::jpeg:
        return "jpegsave";
    case CodecImage::Encoding::heic:
        return "heifsave";
    case CodecImage::Encoding::tiff:
        return "tiffsave";
    }
    return "";
}

// Every output of one encoding is written with the same options, to memory
// or to a file.
int saveToTarget(VipsImage* image, CodecImage::Encoding encoding, std::optional<double> quality, VipsTarget* target)
{
    switch (encoding) {
    case CodecImage::Encoding::png:
        return vips_pngsave_target(image, target, nullptr);
    case CodecImage::Encoding::jpeg:
        return vips_jpegsave_target(image, target, "Q", jpegQuality(quality.value_or(0.75)), nullptr);
    case CodecImage::Encoding::heic:
        return vips_heifsave_target(image, target, "Q", jpegQuality(quality.value_or(0.5)), "compression",
            VIPS_FOREIGN_HEIF_COMPRESSION_HEVC, nullptr);
    case CodecImage::Encoding::tiff:
        return vips_tiffsave_target(image, target, "compression", VIPS_FOREIGN_TIFF_COMPRESSION_LZW, "predictor",
            VIPS_FOREIGN_TIFF_PREDICTOR_HORIZONTAL, nullptr);
    }
    return -1;
}

// JPEG keeps no alpha: transparent areas become white rather than black.
CodecImage prepareForEncoding(const CodecImage& image, CodecImage::Encoding encoding)
{
    if (encoding != CodecImage::Encoding::jpeg || !vips_image_hasalpha(image.vips()))
        return image;
    return apply(image, [](VipsImage* in, VipsImage** out) {
        const double maximum = in->BandFmt == VIPS_FORMAT_USHORT ? 65535.0 : 255.0;
        const double values[3] = {maximum, maximum, maximum};
        VipsArrayDouble* white = vips_array_double_new(values, std::clamp(in->Bands - 1, 1, 3));
        const int result = vips_flatten(in, out, "background", white, "max_alpha", maximum, nullptr);
        vips_area_unref(VIPS_AREA(white));
        return result;
    });
}

} // namespace

void ensureImageCodec()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (VIPS_INIT("orlentis") != 0)
            vips_error_clear();
        // Operations are not reused between files; caching would only keep
        // files open and memory held.
        vips_cache_set_max(0);
        vips_cache_set_max_mem(0);
        vips_cache_set_max_files(0);
        // Loaders that wrap large outside libraries (ImageMagick, PDF, SVG…)
        // are never wanted here.
        vips_block_untrusted_set(TRUE);
        // With several worker threads per image, libvips 8.14 can lose a
        // decoder's error on a truncated file and hand out a half-grey
        // picture. Batches already run one image per processor, so each
        // image gets one thread.
        vips_concurrency_set(1);
        // A damaged file is reported through our own errors, with libvips'
        // reason as their details; nothing of it goes to the terminal.
        g_log_set_handler(
            "VIPS",
            GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO
                | G_LOG_LEVEL_DEBUG),
            [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
    });
}

std::optional<ImageFileType> sniffImageFileType(const char* bytes, qint64 length)
{
    auto startsWith = [&](qint64 offset, const char* magic, qint64 magicLength) {
        return length >= offset + magicLength && std::memcmp(bytes + offset, magic, size_t(magicLength)) == 0;
    };
    if (startsWith(0, "\x89PNG\r\n\x1a\n", 8))
        return ImageFileType::png;
    if (startsWith(0, "\xff\xd8\xff", 3))
        return ImageFileType::jpeg;
    if (startsWith(0, "GIF87a", 6) || startsWith(0, "GIF89a", 6))
        return ImageFileType::gif;
    if (startsWith(0, "II*\0", 4) || startsWith(0, "MM\0*", 4) || startsWith(0, "II+\0", 4) || startsWith(0, "MM\0+", 4))
        return ImageFileType::tiff;
    if (startsWith(0, "RIFF", 4) && startsWith(8, "WEBP", 4))
        return ImageFileType::webp;
    if (startsWith(4, "ftyp", 4) && length >= 12) {
        static const char* const brands[] = {"heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1", "avif", "avis"};
        for (const char* brand : brands) {
            if (startsWith(8, brand, 4))
                return ImageFileType::heif;
        }
    }
    return std::nullopt;
}

bool isUndecodedImageFormat(const char* bytes, qint64 length)
{
    auto startsWith = [&](qint64 offset, const char* magic, qint64 magicLength) {
        return length >= offset + magicLength && std::memcmp(bytes + offset, magic, size_t(magicLength)) == 0;
    };
    // A BMP: "BM", then a DIB header of one of the sizes its versions use.
    if (startsWith(0, "BM", 2) && length >= 18) {
        const quint32 headerSize = qFromLittleEndian<quint32>(bytes + 14);
        if (headerSize == 12 || headerSize == 40 || headerSize == 52 || headerSize == 56 || headerSize == 64
            || headerSize == 108 || headerSize == 124)
            return true;
    }
    return startsWith(0, "8BPS", 4) // Photoshop
        || startsWith(0, "qoif", 4) // QOI
        || startsWith(0, "\0\0\0\x0cjP  \r\n\x87\n", 12) // JPEG 2000
        || startsWith(0, "\xff\x0a", 2) // JPEG XL codestream
        || startsWith(0, "\0\0\0\x0cJXL \r\n\x87\n", 12); // JPEG XL container
}

UniformType uniformType(ImageFileType type)
{
    switch (type) {
    case ImageFileType::png:
        return UniformType::png();
    case ImageFileType::jpeg:
        return UniformType::jpeg();
    case ImageFileType::gif:
        return UniformType::gif();
    case ImageFileType::heif:
        return UniformType::heic();
    case ImageFileType::tiff:
        return UniformType::tiff();
    case ImageFileType::webp:
        return UniformType::webp();
    }
    return UniformType::image();
}

QByteArray srgbProfile()
{
    ensureImageCodec();
    static const QByteArray profile = [] {
        VipsBlob* blob = nullptr;
        if (vips_profile_load("srgb", &blob, nullptr) != 0 || !blob) {
            vips_error_clear();
            return QByteArray();
        }
        size_t length = 0;
        const void* data = vips_blob_get(blob, &length);
        QByteArray bytes(static_cast<const char*>(data), qsizetype(length));
        vips_area_unref(VIPS_AREA(blob));
        return bytes;
    }();
    return profile;
}

// MARK: CodecImage

CodecImage::CodecImage(VipsImage* image)
    : m_image(image)
{
}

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
        if (vips_copy(in, out, nullptr) != 0)
            return -1;
        // What the decoder left that describes the picture rather than its
        // pixels; the colour profile and page layout stay.
        static const char* const keep[] = {VIPS_META_ICC_NAME, VIPS_META_RESOLUTION_UNIT, VIPS_META_PAGE_HEIGHT,
            VIPS_META_N_PAGES, "bits-per-sample", "palette-bit-depth", "interlaced"};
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
    if (cleaned != xmp)
        vips_image_set_blob_copy(image.vips(), VIPS_META_XMP_NAME, cleaned.constData(), size_t(cleaned.size()));
    return image;
}

CodecImage CodecImage::decoded() const
{
    if (!m_image)
        return *this;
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
        for (int row = 0; row < rows; ++row)
            std::memcpy(strip.data() + size_t(row) * rowBytes, VIPS_REGION_ADDR(region, 0, top + row), rowBytes);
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
    if (vips_type_find("VipsOperation", saverName(encoding)) == 0)
        return false;
    if (encoding == Encoding::heic)
        return heif_have_encoder_for_format(heif_compression_HEVC) != 0;
    return true;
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
        reason = QStringLiteral("No encoder for %1 is installed.").arg(QString::fromLatin1(saverName(encoding)));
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
    // libvips writes no Exif into TIFF files (only the orientation tag);
    // the Exif kept with the image goes in afterwards.
    if (encoding == Encoding::tiff)
        bytes = tiffWithExif(bytes, blobField(image.vips(), VIPS_META_EXIF_NAME));
    return bytes;
}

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
        reason = QStringLiteral("No encoder for %1 is installed.").arg(QString::fromLatin1(saverName(encoding)));
        return false;
    }
    const CodecImage image = prepareForEncoding(*this, encoding);
    if (image.isNull()) {
        reason = image.failureReason();
        return false;
    }
    FileDescriptor file(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (file.get() < 0)
        throw writeError(path, errno);
    DescriptorWriter writer {file.get()};
    {
        VipsObjectRef target(targetOver(writer));
        if (saveToTarget(image.vips(), encoding, quality, VIPS_TARGET(target.object)) != 0) {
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
    const QByteArray exif = encoding == Encoding::tiff ? blobField(image.vips(), VIPS_META_EXIF_NAME) : QByteArray();
    if (!exif.isEmpty()) {
        // As saveToBuffer does it: the TIFF is written again with the Exif.
        const QByteArray written = RegularFile::read(path);
        const QByteArray withExif = tiffWithExif(written, exif);
        if (withExif != written)
            writeWholeFile(path, withExif);
    }
    return true;
}

// MARK: ImageSource

std::unique_ptr<ImageSource> ImageSource::open(const QString& path, QString* failureReason)
{
    ensureImageCodec();
    QString ignored;
    QString& reason = failureReason ? *failureReason : ignored;
    std::shared_ptr<const FileDescriptor> opened;
    try {
        opened = std::make_shared<const FileDescriptor>(RegularFile::open(path));
    } catch (const FileError& error) {
        reason = error.message();
        return nullptr;
    }
    QFile file;
    // Unbuffered: the chunk walk reads a few bytes here and there, and a
    // buffer would read the whole file around them.
    if (!file.open(opened->get(), QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle)) {
        reason = file.errorString();
        return nullptr;
    }
    const QByteArray head = file.read(64);
    std::unique_ptr<ImageSource> source = ofType(head, reason);
    if (!source)
        return nullptr;
    source->m_file = std::move(opened);
    if (!source->prepare(file, reason))
        return nullptr;
    return source;
}

std::unique_ptr<ImageSource> ImageSource::fromBytes(const QByteArray& bytes, QString* failureReason)
{
    ensureImageCodec();
    QString ignored;
    QString& reason = failureReason ? *failureReason : ignored;
    std::unique_ptr<ImageSource> source = ofType(bytes, reason);
    if (!source)
        return nullptr;
    source->m_bytes = bytes;
    QByteArray view = QByteArray::fromRawData(bytes.constData(), bytes.size());
    QBuffer buffer(&view);
    buffer.open(QIODevice::ReadOnly);
    if (!source->prepare(buffer, reason))
        return nullptr;
    return source;
}

std::unique_ptr<ImageSource> ImageSource::ofType(const QByteArray& head, QString& failureReason)
{
    const auto type = sniffImageFileType(head.constData(), head.size());
    if (!type) {
        failureReason = QStringLiteral("The file is not an image of a type that can be read.");
        return nullptr;
    }
    std::unique_ptr<ImageSource> source(new ImageSource);
    source->m_type = *type;
    return source;
}

bool ImageSource::prepare(QIODevice& content, QString& failureReason)
{
    m_fileSize = content.size();
    bool animated = false;
    if (m_type == ImageFileType::png) {
        // The chunks are checked before any decoder sees them.
        const PNGChunkWalk walk = PNGChunkWalk::of(content);
        if (!walk.failure.isEmpty()) {
            failureReason = walk.failure;
            return false;
        }
        animated = walk.hasAnimationControl;
    }
    std::optional<JPEGFrame> frame;
    if (m_type == ImageFileType::jpeg)
        frame = JPEGFrame::of(content);
    if (!readHeader(failureReason))
        return false;
    // The header's properties come from libvips, which reads no animation chunks.
    m_properties.hasAPNGFrameList = animated;
    if (frame)
        m_jpegCoefficientBytes = frame->coefficientBytes(m_properties.pixelHeight);
    return true;
}

ImageSource::~ImageSource() = default;

int ImageSource::count() const { return m_count; }

bool ImageSource::readHeader(QString& failureReason)
{
    m_header = load(false);
    if (m_header.isNull()) {
        failureReason = m_header.failureReason();
        return false;
    }
    m_count = std::max(1, vips_image_get_n_pages(m_header.vips()));
    m_properties = m_header.properties();
    if (m_properties.pixelWidth > 0 && m_properties.pixelHeight > 0)
        return true;
    failureReason = QStringLiteral("The image has no pixels.");
    return false;
}

bool ImageSource::exceedsPixelLimit() const
{
    return m_properties.pixelWidth * m_properties.pixelHeight > maximumDecodedPixels;
}

CodecImage ImageSource::load(bool sequential, int shrink, bool failOnWarnings) const
{
    const char* name = loaderName(m_type);
    const bool fromMemory = !m_file;
    const QByteArray operationName = QByteArray(name) + (fromMemory ? "_buffer" : "_source");
    VipsOperation* operation = vips_operation_new(operationName.constData());
    if (!operation)
        return CodecImage::failure(takeVipsError());
    VipsObjectRef guard(operation);
    VipsObject* object = VIPS_OBJECT(operation);
    if (fromMemory) {
        // The bytes live as long as this source: an image handed out not
        // yet decoded is used while the source lives (see ImageCodec.h).
        VipsBlob* blob = vips_blob_new(nullptr, m_bytes.constData(), size_t(m_bytes.size()));
        vips_object_set(object, "buffer", blob, nullptr);
        vips_area_unref(VIPS_AREA(blob));
    } else {
        VipsSource* source = sourceOver(m_file);
        vips_object_set(object, "source", source, nullptr);
        g_object_unref(source);
    }
    const VipsFailOn failOn = failOnWarnings ? VIPS_FAIL_ON_WARNING : VIPS_FAIL_ON_TRUNCATED;
    vips_object_set(object, "fail_on", failOn, "access", sequential ? VIPS_ACCESS_SEQUENTIAL : VIPS_ACCESS_RANDOM,
        nullptr);
    if (isMultiPage(m_type))
        vips_object_set(object, "page", 0, "n", 1, nullptr);
    // libvips rounds a shrunk side down, and a side shrunk to 0 pixels ends
    // the process in an assertion: the shorter side bounds the shrink.
    const qint64 shorter = std::min(m_properties.pixelWidth, m_properties.pixelHeight);
    while (shrink > 1 && shorter / shrink < 1)
        shrink /= 2;
    if (m_type == ImageFileType::jpeg && shrink > 1)
        vips_object_set(object, "shrink", shrink, nullptr);
    // Not through libvips' operation cache: a new source or blob never
    // matches an entry there, and the entry would hold the file open.
    if (vips_object_build(object) != 0) {
        guard.object = operation;
        vips_object_unref_outputs(VIPS_OBJECT(operation));
        return CodecImage::failure(takeVipsError());
    }
    guard.object = operation;
    VipsImage* out = nullptr;
    g_object_get(operation, "out", &out, nullptr);
    vips_object_unref_outputs(VIPS_OBJECT(operation));
    return CodecImage(out);
}

CodecImage ImageSource::image() const
{
    return storedImage().decoded();
}

CodecImage ImageSource::check() const
{
    if (m_type != ImageFileType::jpeg)
        return image();
    // Damage already found stays found: no second decode to say so again.
    if (m_jpegDamage && *m_jpegDamage)
        return CodecImage::failure(**m_jpegDamage);
    CodecImage checked = checkJPEG();
    m_jpegDamage = checked.isNull() ? std::optional<QString>(checked.failureReason()) : std::nullopt;
    return checked;
}

CodecImage ImageSource::checkJPEG() const
{
    if (exceedsPixelLimit())
        return CodecImage::failure(pixelLimitDetails(m_properties.pixelWidth, m_properties.pixelHeight));
    // An eighth of each side: libjpeg then computes only each block's DC
    // coefficient, while still decoding all of the entropy-coded data.
    // libjpeg reports scan data that ends before the picture does (a file
    // cut short, or one declaring a larger picture than it holds) only as a
    // warning, "premature end of data segment", and fills the rest with grey:
    // the check fails on warnings. Its other warnings, such as stray bytes
    // between segments, leave the picture whole, and every viewer shows such
    // files: those pass.
    CodecImage strict = load(true, 8, true).decoded();
    if (!strict.isNull() || strict.failureReason().contains(QLatin1String("premature end"), Qt::CaseInsensitive))
        return strict;
    return load(true, 8).decoded();
}

std::optional<QString> ImageSource::jpegDamage() const
{
    if (m_type != ImageFileType::jpeg)
        return std::nullopt;
    if (!m_jpegDamage)
        check(); // finds it
    return *m_jpegDamage;
}

CodecImage ImageSource::uprightImage() const
{
    if (exceedsPixelLimit())
        return CodecImage::failure(pixelLimitDetails(m_properties.pixelWidth, m_properties.pixelHeight));
    if (const std::optional<QString> damage = jpegDamage())
        return CodecImage::failure(*damage);
    const int orientation = m_properties.orientation.value_or(1);
    // Orientations 3 to 8 turn the picture upside down or a quarter: its
    // first row comes from the file's last row or first column, which a
    // front-to-back read cannot give, so the picture is read whole first.
    const bool readWhole = orientation >= 3 && orientation <= 8;
    const CodecImage image = load(!readWhole);
    if (orientation >= 2 && orientation <= 8)
        return image.upright();
    return image.withTurnApplied();
}

CodecImage ImageSource::thumbnail(int maxPixelSize) const
{
    return resized(maxPixelSize).decoded();
}

CodecImage ImageSource::resized(int maxPixelSize) const
{
    if (maxPixelSize <= 0)
        return CodecImage::failure(QStringLiteral("No size was given for the thumbnail."));
    if (exceedsPixelLimit())
        return CodecImage::failure(pixelLimitDetails(m_properties.pixelWidth, m_properties.pixelHeight));
    if (const std::optional<QString> damage = jpegDamage())
        return CodecImage::failure(*damage);
    // A JPEG decodes straight to a half, quarter or eighth of its size when
    // that still leaves at least the wanted edge: far less work and memory.
    int shrink = 1;
    const qint64 longest = std::max(m_properties.pixelWidth, m_properties.pixelHeight);
    while (m_type == ImageFileType::jpeg && shrink < 8 && longest / (shrink * 2) >= maxPixelSize)
        shrink *= 2;
    // The thumbnailer reads its input front to back whatever the loader
    // allows, and copies the scaled picture to memory before turning it: a
    // loader open for random access would only hold the whole picture first.
    const CodecImage image = load(true, shrink);
    return apply(image, [maxPixelSize](VipsImage* in, VipsImage** out) {
        return vips_thumbnail_image(in, out, maxPixelSize, "height", maxPixelSize, "size", VIPS_SIZE_DOWN, nullptr);
    }).withTurnApplied();
}

CodecImage ImageSource::storedImage(DamageFound found) const
{
    if (exceedsPixelLimit())
        return CodecImage::failure(pixelLimitDetails(m_properties.pixelWidth, m_properties.pixelHeight));
    // Once checked, a JPEG reads through the warnings the check let pass.
    if (found == DamageFound::whileReading && m_type == ImageFileType::jpeg && !m_jpegDamage)
        return load(true, 1, true);
    if (const std::optional<QString> damage = jpegDamage())
        return CodecImage::failure(*damage);
    return load(true);
}

std::optional<QString> ImageSource::decodingFailure() const
{
    const CodecImage image = storedImage();
    if (image.isNull())
        return image.failureReason();
    // Every pixel passes through one row at a time; nothing is kept.
    double average = 0;
    if (vips_avg(image.vips(), &average, nullptr) != 0)
        return takeVipsError();
    return std::nullopt;
}

qint64 ImageSource::decodingMemory() const
{
    const qint64 pixel = qint64(std::max(1, m_properties.bands)) * std::max(1, m_properties.bytesPerSample);
    const qint64 pixels = m_properties.pixelWidth * m_properties.pixelHeight;
    // libvips' line caches and the two buffers of its sink hold up to about
    // a thousand rows at once, and the decoders' tables a few megabytes.
    qint64 need = (qint64(2) << 20) + m_properties.pixelWidth * pixel * 1024;
    switch (m_type) {
    case ImageFileType::jpeg:
        // From the first scan to the last, every coefficient of the picture.
        if (m_properties.interlaced)
            need += jpegCoefficientBytes();
        break;
    case ImageFileType::png:
        // Adam7's passes each cover the whole picture: it is read whole.
        if (m_properties.interlaced)
            need += pixels * pixel;
        break;
    case ImageFileType::webp:
        // The whole file in memory; libvips decodes it into an RGBA frame and
        // paints that on an RGBA canvas.
        need += m_fileSize + pixels * 8;
        break;
    case ImageFileType::heif:
        // libheif's decoded picture, and the HEVC decoder's own.
        need += pixels * 8;
        break;
    case ImageFileType::gif:
        // The whole file in memory, the decoder's RGBA frame and a little
        // for the previous one.
        need += m_fileSize + pixels * 5;
        break;
    case ImageFileType::tiff:
        // Strips or rows of tiles; libvips reads tall strips a row at a time.
        break;
    }
    return need;
}

qint64 ImageSource::checkingMemory() const
{
    if (m_type != ImageFileType::jpeg) {
        const qint64 pixel = qint64(std::max(1, m_properties.bands)) * std::max(1, m_properties.bytesPerSample);
        return decodingMemory() + m_properties.pixelWidth * m_properties.pixelHeight * pixel;
    }
    // The decoder's tables, and the picture at an eighth of each side.
    const qint64 need = (qint64(2) << 20) + m_properties.pixelWidth * m_properties.pixelHeight / 64 * 3;
    return m_properties.interlaced ? need + jpegCoefficientBytes() : need;
}

qint64 ImageSource::jpegCoefficientBytes() const
{
    if (m_jpegCoefficientBytes > 0)
        return m_jpegCoefficientBytes;
    // Two bytes for each sample when the frame could not be read.
    const qint64 pixel = qint64(std::max(1, m_properties.bands)) * std::max(1, m_properties.bytesPerSample);
    return m_properties.pixelWidth * m_properties.pixelHeight * pixel * 2;
}

} // namespace orlentis
