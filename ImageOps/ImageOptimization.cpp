// The optimizer's settings, failures and its one-file operation.
#include "ImageOps/ImageOptimization.h"

#include "ImageOps/ImageCodec.h"
#include "ImageOps/PNGOptimization.h"

#include <QFile>

#include <algorithm>
#include <cerrno>

namespace orlentis {

namespace {

QByteArray readWholeFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError::fromErrno(path, errno ? errno : EIO);
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw FileError(file.errorString(), EIO);
    return bytes;
}

void writeWholeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw FileError(file.errorString(), EIO);
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw FileError(file.errorString(), EIO);
}

} // namespace

ImageOptimization::Result ImageOptimization::run(const QString& input, const JobContext& context) const
{
    context.checkCancellation();
    const QByteArray bytes = readWholeFile(input);

    // The bytes decide what the file is; its name plays no part.
    const auto fileType = sniffImageFileType(bytes.constData(), bytes.size());
    if (!fileType)
        throw Failure(Failure::Kind::unreadable);
    const bool isPNG = *fileType == ImageFileType::png;
    if (!isPNG && *fileType != ImageFileType::jpeg)
        throw Failure(Failure::Kind::unsupported);

    const std::unique_ptr<ImageSource> source = ImageSource::fromBytes(bytes);
    if (!source)
        throw Failure(Failure::Kind::unreadable);
    if (source->count() != 1)
        throw Failure(Failure::Kind::animated);
    const ImageProperties& properties = source->properties();
    if (properties.hasAPNGFrameList)
        throw Failure(Failure::Kind::animated);
    if (source->image().isNull())
        throw Failure(Failure::Kind::unreadable);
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
    const QString location = context.output.availableURL(input, std::nullopt, QStringLiteral(" (optimized)"),
        isPNG ? QStringLiteral("png") : QStringLiteral("jpg"));
    const QString written = context.write(location, [&](const QString& temporary) {
        context.checkCancellation();
        writeWholeFile(temporary, chosen);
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
    CodecImage image = source.image();
    if (image.isNull())
        throw Failure(Failure::Kind::unreadable);
    const std::optional<int> orientation = source.properties().orientation;
    if (removeMetadata)
        image = image.withoutMetadata();
    // The orientation decides how the picture looks, so it survives even
    // when the rest of the metadata goes.
    if (orientation)
        image = image.withOrientation(*orientation);
    const QByteArray encoded = image.saveToBuffer(CodecImage::Encoding::jpeg, std::clamp(quality, 0.1, 1.0));
    if (encoded.isEmpty())
        throw Failure(Failure::Kind::writeFailed);
    return encoded;
}

} // namespace orlentis
