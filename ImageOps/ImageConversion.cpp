// Converting one image file: PNG, JPEG, HEIC and TIFF through our codec
// layer, WebP through WebPEncoding; always a new file through the output policy.
#include "ImageOps/ImageConversion.h"

#include "ImageOps/ImageCodec.h"
#include "ImageOps/WebPEncoding.h"

#include <QHash>

namespace orlentis {

namespace {

CodecImage::Encoding encodingFor(ImageConversion::Format format)
{
    switch (format) {
    case ImageConversion::Format::png: return CodecImage::Encoding::png;
    case ImageConversion::Format::jpeg: return CodecImage::Encoding::jpeg;
    case ImageConversion::Format::heic: return CodecImage::Encoding::heic;
    case ImageConversion::Format::tiff: return CodecImage::Encoding::tiff;
    case ImageConversion::Format::webp: break;
    }
    return CodecImage::Encoding::png;
}

// Formats whose readers honour the orientation we write with the image. HEIF
// readers rotate by the container's own transform, never by the Exif tag, so
// a HEIC file always gets upright pixels.
bool carriesOrientation(ImageConversion::Format format)
{
    return format == ImageConversion::Format::jpeg || format == ImageConversion::Format::tiff
        || format == ImageConversion::Format::png;
}

bool isTurned(const ImageProperties& properties)
{
    return properties.orientation && *properties.orientation >= 2 && *properties.orientation <= 8;
}

} // namespace

QString ImageConversion::Failure::messageFor(Kind kind)
{
    switch (kind) {
    case Kind::unreadable: return QStringLiteral("Not a readable image.");
    case Kind::unsupportedOutput: return QStringLiteral("This computer can't write that format.");
    case Kind::writeFailed: return QStringLiteral("Couldn't write the converted image.");
    }
    return {};
}

QList<ImageConversion::Format> ImageConversion::allFormats()
{
    return {Format::png, Format::jpeg, Format::heic, Format::tiff, Format::webp};
}

std::optional<ImageConversion::Format> ImageConversion::formatFromRawValue(const QString& raw)
{
    for (Format format : allFormats()) {
        if (rawValue(format) == raw)
            return format;
    }
    return std::nullopt;
}

QString rawValue(ImageConversion::Format format)
{
    switch (format) {
    case ImageConversion::Format::png: return QStringLiteral("png");
    case ImageConversion::Format::jpeg: return QStringLiteral("jpeg");
    case ImageConversion::Format::heic: return QStringLiteral("heic");
    case ImageConversion::Format::tiff: return QStringLiteral("tiff");
    case ImageConversion::Format::webp: return QStringLiteral("webp");
    }
    return {};
}

QString title(ImageConversion::Format format)
{
    return rawValue(format).toUpper();
}

UniformType type(ImageConversion::Format format)
{
    switch (format) {
    case ImageConversion::Format::png: return UniformType::png();
    case ImageConversion::Format::jpeg: return UniformType::jpeg();
    case ImageConversion::Format::heic: return UniformType::heic();
    case ImageConversion::Format::tiff: return UniformType::tiff();
    case ImageConversion::Format::webp: return UniformType::webp();
    }
    return UniformType::image();
}

bool isLossy(ImageConversion::Format format)
{
    return format == ImageConversion::Format::jpeg || format == ImageConversion::Format::heic
        || format == ImageConversion::Format::webp;
}

size_t qHash(const ImageConversion& conversion, size_t seed)
{
    return qHashMulti(seed, int(conversion.format), conversion.quality, conversion.maxPixelSize.has_value(),
        conversion.maxPixelSize.value_or(0), conversion.keepMetadata);
}

Artifact ImageConversion::run(const QString& input, const JobContext& context) const
{
    context.checkCancellation();
    const std::unique_ptr<ImageSource> source = ImageSource::open(input);
    if (!source || source->count() < 1)
        throw Failure(Failure::Kind::unreadable);

    QString extension = type(format).preferredExtension();
    if (extension.isEmpty())
        extension = rawValue(format);
    const QString location = context.output.availableURL(input, std::nullopt, QString(), extension);

    const QString written = context.write(location, [&](const QString& temporary) {
        if (format == Format::webp)
            WebPEncoding::encode(*source, temporary, maxPixelSize, keepMetadata, quality, context.cancellation);
        else
            encodeImageIO(*source, temporary);
    });
    context.progress(1);
    return Artifact::file(written, ArtifactKind::image);
}

void ImageConversion::encodeImageIO(const ImageSource& source, const QString& location) const
{
    // A resized image comes from a thumbnail, which carries the rotation in
    // its pixels and orientation 1.
    CodecImage image = maxPixelSize ? source.thumbnail(*maxPixelSize) : source.image();
    if (image.isNull())
        throw Failure(Failure::Kind::unreadable);

    const CodecImage::Encoding encoding = encodingFor(format);
    if (!CodecImage::canEncode(encoding))
        throw Failure(Failure::Kind::unsupportedOutput);

    // Without its orientation property a turned photo would be written
    // sideways, so wherever that property does not reach the new file the
    // rotation goes into the pixels instead.
    if (!maxPixelSize && isTurned(image.properties()) && (!keepMetadata || !carriesOrientation(format)))
        image = image.upright();
    if (!keepMetadata)
        image = image.withoutMetadata();
    if (image.isNull())
        throw Failure(Failure::Kind::unreadable);

    const bool lossy = format == Format::jpeg || format == Format::heic;
    if (!image.save(location, encoding, lossy ? std::optional<double>(quality) : std::nullopt))
        throw Failure(Failure::Kind::writeFailed);
}

} // namespace orlentis
