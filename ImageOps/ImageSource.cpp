// ImageSource: an opened image file. Only the decoders named in the table of
// formats ever run (chosen from the file's bytes), every decoder fails on
// truncated data, and images with too many pixels are refused before their
// pixels are read.
#include "ImageOps/ImageCodec.h"

#include "DescriptorIO.h"
#include "JPEGFrame.h"
#include "PNGChunkWalk.h"
#include "VipsLibrary.h"
#include "OrlentisCore/FileDescriptor.h"
#include "OrlentisCore/RegularFile.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace orlentis {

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

std::unique_ptr<ImageSource> ImageSource::openForEstimate(const QString& path)
{
    return QFileInfo(path).isFile() ? open(path) : nullptr;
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
    if (m_type == ImageFormat::png) {
        // The chunks are checked before any decoder sees them.
        const PNGChunkWalk walk = PNGChunkWalk::of(content);
        if (!walk.failure.isEmpty()) {
            failureReason = walk.failure;
            return false;
        }
        animated = walk.hasAnimationControl;
    }
    std::optional<JPEGFrame> frame;
    if (m_type == ImageFormat::jpeg)
        frame = JPEGFrame::of(content);
    if (!readHeader(failureReason))
        return false;
    // Exif that the loader leaves unread: every image loaded from now on
    // carries it (see load).
    const ImageFormatEntry& format = entry(m_type);
    if (m_properties.exif.isEmpty() && m_file && format.exifOfFile)
        m_properties.exif = format.exifOfFile(QStringLiteral("/proc/self/fd/%1").arg(m_file->get()));
    else if (m_properties.exif.isEmpty() && !m_file && format.exifOfBytes)
        m_properties.exif = format.exifOfBytes(m_bytes);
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
    if (m_properties.pixelWidth <= 0 || m_properties.pixelHeight <= 0) {
        failureReason = QStringLiteral("The image has no pixels.");
        return false;
    }
    if (m_properties.bands > maximumChannels) {
        failureReason = channelLimitDetails(m_properties.bands);
        return false;
    }
    return true;
}

bool ImageSource::exceedsPixelLimit() const
{
    return m_properties.pixelWidth * m_properties.pixelHeight > maximumDecodedPixels;
}

CodecImage ImageSource::load(bool sequential, int shrink, bool failOnWarnings) const
{
    const char* name = entry(m_type).loader;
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
    if (entry(m_type).multiPage)
        vips_object_set(object, "page", 0, "n", 1, nullptr);
    // libvips rounds a shrunk side down, and a side shrunk to 0 pixels ends
    // the process in an assertion: the shorter side bounds the shrink.
    const qint64 shorter = std::min(m_properties.pixelWidth, m_properties.pixelHeight);
    while (shrink > 1 && shorter / shrink < 1)
        shrink /= 2;
    if (m_type == ImageFormat::jpeg && shrink > 1)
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
    // The Exif read apart from the file's own tags, where the loader found none.
    if (!m_properties.exif.isEmpty() && vips_image_get_typeof(out, VIPS_META_EXIF_NAME) == 0)
        vips_image_set_blob_copy(out, VIPS_META_EXIF_NAME, m_properties.exif.constData(), size_t(m_properties.exif.size()));
    return CodecImage(out);
}

CodecImage ImageSource::image() const
{
    return storedImage().decoded();
}

CodecImage ImageSource::check() const
{
    if (m_type != ImageFormat::jpeg)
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
    if (m_type != ImageFormat::jpeg)
        return std::nullopt;
    if (!m_jpegDamage)
        check(); // finds it
    return *m_jpegDamage;
}

bool ImageSource::readsStrictly(DamageFound found) const
{
    // Once checked, a JPEG reads through the warnings the check let pass.
    return found == DamageFound::whileReading && m_type == ImageFormat::jpeg && !m_jpegDamage;
}

CodecImage ImageSource::uprightImage(DamageFound found) const
{
    if (exceedsPixelLimit())
        return CodecImage::failure(pixelLimitDetails(m_properties.pixelWidth, m_properties.pixelHeight));
    const bool strictly = readsStrictly(found);
    if (const std::optional<QString> damage = strictly ? std::nullopt : jpegDamage())
        return CodecImage::failure(*damage);
    const int orientation = m_properties.orientation.value_or(1);
    // Orientations 3 to 8 turn the picture upside down or a quarter: its
    // first row comes from the file's last row or first column, which a
    // front-to-back read cannot give, so the picture is read whole first.
    const bool readWhole = orientation >= 3 && orientation <= 8;
    const CodecImage image = load(!readWhole, 1, strictly);
    if (orientation >= 2 && orientation <= 8)
        return image.upright();
    return image.withTurnApplied();
}

CodecImage ImageSource::thumbnail(int maxPixelSize) const
{
    return resized(maxPixelSize).decoded();
}

CodecImage ImageSource::resized(int maxPixelSize, DamageFound found) const
{
    if (maxPixelSize <= 0)
        return CodecImage::failure(QStringLiteral("No size was given for the thumbnail."));
    if (exceedsPixelLimit())
        return CodecImage::failure(pixelLimitDetails(m_properties.pixelWidth, m_properties.pixelHeight));
    const bool strictly = readsStrictly(found);
    if (const std::optional<QString> damage = strictly ? std::nullopt : jpegDamage())
        return CodecImage::failure(*damage);
    // A JPEG decodes straight to a half, quarter or eighth of its size when
    // that still leaves at least the wanted edge: far less work and memory.
    int shrink = 1;
    const qint64 longest = std::max(m_properties.pixelWidth, m_properties.pixelHeight);
    while (m_type == ImageFormat::jpeg && shrink < 8 && longest / (shrink * 2) >= maxPixelSize)
        shrink *= 2;
    // The thumbnailer reads its input front to back whatever the loader
    // allows, and copies the scaled picture to memory before turning it: a
    // loader open for random access would only hold the whole picture first.
    const CodecImage image = load(true, shrink, strictly);
    return apply(image, [maxPixelSize](VipsImage* in, VipsImage** out) {
        return vips_thumbnail_image(in, out, maxPixelSize, "height", maxPixelSize, "size", VIPS_SIZE_DOWN, nullptr);
    }).withTurnApplied();
}

CodecImage ImageSource::storedImage(DamageFound found) const
{
    if (exceedsPixelLimit())
        return CodecImage::failure(pixelLimitDetails(m_properties.pixelWidth, m_properties.pixelHeight));
    const bool strictly = readsStrictly(found);
    if (const std::optional<QString> damage = strictly ? std::nullopt : jpegDamage())
        return CodecImage::failure(*damage);
    return load(true, 1, strictly);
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
    // libvips' line caches and the two buffers of its sink hold up to about
    // a thousand rows at once, and the decoders' tables a few megabytes;
    // then what the format's decoder holds whole.
    const qint64 need = (qint64(2) << 20) + m_properties.pixelWidth * pixel * 1024;
    const auto decoder = entry(m_type).decoderMemory;
    return decoder ? need + decoder(*this) : need;
}

qint64 ImageSource::checkingMemory() const
{
    if (m_type != ImageFormat::jpeg) {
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
