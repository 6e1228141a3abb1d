// The optimizer's settings, failures and its one-file operation.
#include "ImageOps/ImageOptimization.h"

#include "ImageOps/ImageCodec.h"
#include "ImageOps/PNGOptimization.h"
#include "OrlentisCore/FileWriting.h"
#include "OrlentisCore/RegularFile.h"

#include <algorithm>

namespace orlentis {

ImageOptimization::Result ImageOptimization::run(const QString& input, const JobContext& context) const
{
    context.checkCancellation();
    const QByteArray bytes = RegularFile::read(input);

    // The bytes decide what the file is; its name plays no part. An image of
    // a kind no tool decodes (a BMP, say) is still an image this optimizer
    // does not take, rather than an unreadable file.
    const auto fileType = sniffImageFileType(bytes.constData(), bytes.size());
    if (!fileType) {
        if (isUndecodedImageFormat(bytes.constData(), bytes.size()))
            throw Failure(Failure::Kind::unsupported);
        throw Failure(Failure::Kind::unreadable, QStringLiteral("The file is not an image of a type that can be read."));
    }
    const bool isPNG = *fileType == ImageFormat::png;
    if (!isPNG && *fileType != ImageFormat::jpeg)
        throw Failure(Failure::Kind::unsupported);

    QString reason;
    const std::unique_ptr<ImageSource> source = ImageSource::fromBytes(bytes, &reason);
    if (!source)
        throw Failure(Failure::Kind::unreadable, reason);
    if (source->count() != 1)
        throw Failure(Failure::Kind::animated);
    const ImageProperties& properties = source->properties();
    if (properties.hasAPNGFrameList)
        throw Failure(Failure::Kind::animated);
    if (source->exceedsPixelLimit())
        throw Failure(Failure::Kind::tooLarge, pixelLimitDetails(properties.pixelWidth, properties.pixelHeight));
    // The smaller-JPEG path finds damage while it decodes; the others only
    // need to know that the picture decodes, which they learn front to back
    // without holding it (a JPEG at an eighth of its size).
    const bool reencodes = !isPNG && mode == Mode::smallerJPEG;
    if (!reencodes) {
        std::optional<QString> damage;
        if (isPNG)
            damage = source->decodingFailure();
        else if (const CodecImage checked = source->check(); checked.isNull())
            damage = checked.failureReason();
        if (damage)
            throw Failure(Failure::Kind::unreadable, *damage);
    }
    context.progress(0.1);

    QByteArray candidate;
    if (isPNG)
        candidate = PNGOptimization::optimize(bytes, removeMetadata, properties.orientation.value_or(1), context.cancellation);
    else if (mode == Mode::smallerJPEG)
        candidate = reencodeJPEG(*source);
    else if (removeMetadata)
        candidate = stripJPEGMetadata(bytes, properties);
    else
        candidate = bytes;
    context.checkCancellation();
    context.progress(0.8);

    const QByteArray& chosen = candidate.size() < bytes.size() ? candidate : bytes;
    const QString location = context.output.availablePath(input, std::nullopt, QStringLiteral(" (optimized)"),
        isPNG ? QStringLiteral("png") : QStringLiteral("jpg"));
    const QString written = context.write(location, [&](const QString& temporary) {
        context.checkCancellation();
        try {
            writeWholeFile(temporary, chosen);
        } catch (const FileError& error) {
            throw Failure(Failure::Kind::writeFailed, error);
        }
    });
    context.progress(1);

    Result result;
    result.artifact = Artifact::file(written, ArtifactKind::image);
    result.originalBytes = bytes.size();
    result.optimizedBytes = chosen.size();
    return result;
}

QByteArray ImageOptimization::reencodeJPEG(const ImageSource& source) const
{
    // Decoded and encoded in one pass, a few rows at a time: the decoder's
    // own failures tell damage, so the file is not checked first.
    QString reason;
    QByteArray encoded = encodedJPEG(source.storedImage(ImageSource::DamageFound::whileReading), source.properties(), reason);
    if (!encoded.isEmpty())
        return encoded;
    if (const std::optional<QString> damage = source.decodingFailure())
        throw Failure(Failure::Kind::unreadable, *damage);
    // Only a warning that leaves the picture whole stopped the first pass.
    encoded = encodedJPEG(source.storedImage(), source.properties(), reason);
    if (encoded.isEmpty())
        throw Failure(Failure::Kind::writeFailed, reason);
    return encoded;
}

QByteArray ImageOptimization::encodedJPEG(CodecImage image, const ImageProperties& properties, QString& failureReason) const
{
    const std::optional<int> orientation = properties.orientation;
    if (removeMetadata)
        image = image.withoutMetadata();
    // The orientation decides how the picture looks, so it survives even
    // when the rest of the metadata goes.
    if (orientation)
        image = image.withOrientation(*orientation);
    return image.saveToBuffer(CodecImage::Encoding::jpeg, std::clamp(quality, 0.1, 1.0), &failureReason);
}

qint64 ImageOptimization::memoryNeed(const QString& input) const
{
    // A FIFO or device is refused by the operation itself, at once.
    const std::unique_ptr<ImageSource> source = ImageSource::openForEstimate(input);
    return source ? memoryNeed(*source) : 0;
}

qint64 ImageOptimization::memoryNeed(const ImageSource& source) const
{
    // Any other format is refused before anything is decoded.
    const auto need = entry(source.fileType()).optimizerMemory;
    return need ? need(source, mode == Mode::smallerJPEG) : 0;
}

} // namespace orlentis
