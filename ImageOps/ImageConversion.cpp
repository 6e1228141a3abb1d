// Converting one image file: each format through libvips' saver in our codec
// layer or through its own encoder (WebP), as its row in the table of formats
// says; always a new file through the output policy.
#include "ImageOps/ImageConversion.h"
#include "OrlentisCore/NumberText.h"

#include "ImageOps/ImageCodec.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>

namespace orlentis {

namespace {

// Formats whose readers honour the orientation we write with the image.
bool carriesOrientation(ImageConversion::Format format)
{
    return entry(format).carriesOrientation;
}

bool isTurned(const ImageProperties& properties)
{
    return properties.orientation && *properties.orientation >= 2 && *properties.orientation <= 8;
}

// Refuses a picture larger than the format can be written as.
void checkWritableSize(ImageConversion::Format format, qint64 width, qint64 height)
{
    const ImageFormatEntry& row = entry(format);
    if ((row.largestPixels > 0 && width * height > row.largestPixels)
        || (row.largestSide > 0 && (width > row.largestSide || height > row.largestSide)))
        throw ImageConversion::Failure(ImageConversion::Failure::Kind::tooLargeForHEIC,
            QStringLiteral("The image is %1 \u00D7 %2 pixels.").arg(wholeText(width), wholeText(height)));
}

} // namespace

QString ImageConversion::Failure::messageFor(Kind kind)
{
    switch (kind) {
    case Kind::unreadable:
        return QStringLiteral("Not a readable image.");
    case Kind::unsupportedInput:
        return QStringLiteral("This kind of image isn't supported. Choose a PNG, JPEG, HEIC, TIFF, WebP or GIF image.");
    case Kind::unsupportedOutput:
        return QStringLiteral("This computer can't write that format.");
    case Kind::writeFailed:
        return QStringLiteral("Couldn't write the converted image.");
    case Kind::tooLarge:
        return QStringLiteral("This image is too large to convert. Images of up to %1 pixels can be read.")
            .arg(groupedWholeText(maximumDecodedPixels));
    case Kind::tooLargeForHEIC:
        return QStringLiteral("HEIC supports images of up to %1 pixels and %2 pixels a side. Enable Resize and "
                              "choose a smaller size.")
            .arg(groupedWholeText(maximumHEICPixels), groupedWholeText(maximumHEICSide));
    }
    return {};
}

ImageConversion::Failure ImageConversion::Failure::notOpened(const QString& input, const QString& reason)
{
    QFile file(input);
    const QByteArray head = file.open(QIODevice::ReadOnly) ? file.read(64) : QByteArray();
    return Failure(isUndecodedImageFormat(head.constData(), head.size()) ? Kind::unsupportedInput : Kind::unreadable,
        reason);
}

QList<ImageConversion::Format> ImageConversion::allFormats()
{
    QList<Format> offered;
    for (const ImageFormatEntry& candidate : imageFormats()) {
        if (candidate.converterOutput)
            offered << candidate.format;
    }
    return offered;
}

std::optional<ImageConversion::Format> ImageConversion::formatFromRawValue(const QString& raw)
{
    for (const ImageFormatEntry& candidate : imageFormats()) {
        if (candidate.converterOutput && raw == QLatin1String(candidate.rawValue))
            return candidate.format;
    }
    return std::nullopt;
}

QList<UniformType> ImageConversion::readableTypes()
{
    // What the codec layer decodes.
    QList<UniformType> types;
    for (const ImageFormatEntry& candidate : imageFormats())
        types << candidate.readType();
    return types;
}

QString rawValue(ImageConversion::Format format)
{
    return QString::fromLatin1(entry(format).rawValue);
}

QString title(ImageConversion::Format format)
{
    return rawValue(format).toUpper();
}

UniformType type(ImageConversion::Format format)
{
    return entry(format).type();
}

bool isLossy(ImageConversion::Format format)
{
    return entry(format).lossy;
}

size_t qHash(const ImageConversion& conversion, size_t seed)
{
    return qHashMulti(seed, int(conversion.format), conversion.quality, conversion.maxPixelSize.has_value(),
        conversion.maxPixelSize.value_or(0), conversion.keepMetadata);
}

Artifact ImageConversion::run(const QString& input, const JobContext& context) const
{
    context.checkCancellation();
    FileError::checkReadable(input);
    QString reason;
    const std::unique_ptr<ImageSource> source = ImageSource::open(input, &reason);
    if (!source)
        throw Failure::notOpened(input, reason);
    // A format written by our own encoder states its own, smaller limit
    // first (see WebPEncoding::encode).
    const auto ownEncoder = entry(format).encode;
    if (!ownEncoder && source->exceedsPixelLimit())
        throw Failure(Failure::Kind::tooLarge,
            pixelLimitDetails(source->properties().pixelWidth, source->properties().pixelHeight));

    QString extension = type(format).preferredExtension();
    if (extension.isEmpty())
        extension = rawValue(format);
    const QString location = context.output.availablePath(input, std::nullopt, QString(), extension);

    const QString written = context.write(location, [&](const QString& temporary) {
        // A file error here is the writing of the encoded picture.
        try {
            if (ownEncoder)
                ownEncoder(*source, temporary, maxPixelSize, keepMetadata, quality, context.cancellation);
            else
                encodeImageIO(*source, temporary);
        } catch (const FileError& error) {
            throw Failure(Failure::Kind::writeFailed, error);
        }
    });
    context.progress(1);
    return Artifact::file(written, ArtifactKind::image);
}

qint64 ImageConversion::memoryNeed(const QString& input) const
{
    // A FIFO or device is refused by the operation itself, at once.
    const std::unique_ptr<ImageSource> source = ImageSource::openForEstimate(input);
    return source ? memoryNeed(*source) : 0;
}

qint64 ImageConversion::memoryNeed(const ImageSource& source) const
{
    const ImageProperties& properties = source.properties();
    const qint64 sample = std::max(1, properties.bands) * std::max(1, properties.bytesPerSample);
    const FittedSize fitted = fittedSize(properties, maxPixelSize);
    const qint64 written = fitted.width * fitted.height;
    qint64 decoding = source.decodingMemory();
    if (isTurned(properties)) {
        const bool keepsOrientation = keepMetadata && carriesOrientation(format);
        // Upside down or a quarter turned (not only mirrored), the picture
        // is read whole to be turned (see ImageSource::uprightImage).
        const bool readWhole = *properties.orientation >= 3;
        if (maxPixelSize)
            decoding += written * sample; // the scaled picture, turned in memory
        else if (readWhole && !keepsOrientation)
            decoding += properties.pixelWidth * properties.pixelHeight * sample;
    }
    // WebP and HEIC take whole pictures; the others write rows as they come.
    const auto encoder = entry(format).encoderMemory;
    return encoder ? encoder(source, fitted, decoding, keepMetadata) : decoding;
}

void ImageConversion::encodeImageIO(const ImageSource& source, const QString& location) const
{
    const CodecImage::Encoding encoding = format;
    // The written size follows from the source's (a thumbnail fits its
    // longest edge to maxPixelSize, never enlarging): refused before a pixel
    // is decoded.
    const FittedSize fitted = fittedSize(source.properties(), maxPixelSize);
    checkWritableSize(format, fitted.width, fitted.height);
    // A resized image comes from a thumbnail, which carries the rotation in
    // its pixels and orientation 1. Without its orientation property a
    // turned photo would be written sideways, so wherever that property does
    // not reach the new file the rotation goes into the pixels instead.
    const bool turnsPixels
        = !maxPixelSize && isTurned(source.properties()) && (!keepMetadata || !carriesOrientation(format));
    // Nothing is decoded yet: the encoder pulls the rows through from the
    // decoder as it writes them, and only what it or the turn needs whole
    // is ever held.
    const auto picture = [&](ImageSource::DamageFound found) {
        CodecImage image = maxPixelSize ? source.resized(*maxPixelSize, found)
            : turnsPixels               ? source.uprightImage(found)
                                        : source.storedImage(found);
        if (image.isNull())
            throw Failure(Failure::Kind::unreadable, image.failureReason());
        checkWritableSize(format, image.width(), image.height());
        if (!CodecImage::canEncode(encoding))
            throw Failure(Failure::Kind::unsupportedOutput);
        if (!keepMetadata)
            image = image.withoutMetadata();
        if (image.isNull())
            throw Failure(Failure::Kind::unreadable, image.failureReason());
        return image;
    };

    const std::optional<double> lossyQuality = isLossy(format) ? std::optional<double>(quality) : std::nullopt;
    QString reason;
    // The decoder finds damage as it goes, so that the file is read once.
    if (picture(ImageSource::DamageFound::whileReading).saveToFile(encoding, lossyQuality, location, &reason))
        return;
    // Decoding happens inside the save too: a file damaged past its header
    // fails there, and is told as unreadable, not as unwritable.
    if (const std::optional<QString> damage = source.decodingFailure())
        throw Failure(Failure::Kind::unreadable, *damage);
    // A JPEG whose warnings leave the picture whole is written again,
    // reading through them.
    if (!picture(ImageSource::DamageFound::byCheckFirst).saveToFile(encoding, lossyQuality, location, &reason))
        throw Failure(Failure::Kind::writeFailed, reason);
}

} // namespace orlentis
