// Background images read as they are shown (see BackgroundPicture.h).
#include "EditorKit/render/BackgroundPicture.h"

#include "render/PictureFile.h"

#include "ImageOps/ImageCodec.h"
#include "ImageOps/ImageConversion.h"
#include "OrlentisCore/ByteCount.h"
#include "OrlentisCore/Error.h"
#include "OrlentisCore/ProcessMemory.h"

#include <algorithm>
#include <cmath>

namespace orlentis::BackgroundPicture {

// Reads a background image at no more than the size the canvas needs. shownSize() finds the size
// at which the picture, proportions kept, covers the canvas without growing past its stored size;
// read() reduces that to a longest side, weighs the memory needed and only then asks for the
// pixels. Failures in read() leave as exceptions, so its result is never null.
QSize shownSize(const QSize& stored, const QSizeF& canvas)
{
    if (stored.width() <= 0 || stored.height() <= 0)
        return {1, 1};
    const double w = stored.width(), h = stored.height();
    // The larger ratio makes both sides reach the canvas: 4096 by 2048 stored on a 1024 by 1024
    // canvas gives max(0.25, 0.5) = 0.5, so 2048 by 1024.
    const double cover = std::max(canvas.width() / w, canvas.height() / h);
    const double scale = std::clamp(std::isfinite(cover) ? cover : 1.0, 0.0, 1.0);
    return {std::max(1, int(std::ceil(w * scale))), std::max(1, int(std::ceil(h * scale)))};
}

std::shared_ptr<const render::Canvas> read(const QString& path, const QSizeF& canvas)
{
    using Failure = ImageConversion::Failure;
    FileError::checkReadable(path);
    QString reason;
    const std::unique_ptr<ImageSource> source = ImageSource::open(path, &reason);
    if (!source)
        throw Failure::notOpened(path, reason);
    const ImageProperties& properties = source->properties();
    if (source->exceedsPixelLimit())
        throw Failure(Failure::Kind::tooLarge, pixelLimitDetails(properties.pixelWidth, properties.pixelHeight));

    // Orientations 5 to 8 swap width and height, while the canvas is measured against the upright
    // picture, so the stored size is transposed first.
    const bool quarterTurned = properties.orientation && *properties.orientation >= 5 && *properties.orientation <= 8;
    const QSize stored(int(properties.pixelWidth), int(properties.pixelHeight));
    const QSize shown = shownSize(quarterTurned ? stored.transposed() : stored, canvas);
    const int longest = std::max(shown.width(), shown.height());
    // What the converter would hold writing this picture at the shown size,
    // and the picture itself twice over (its sRGB pixels and the canvas).
    const qint64 need = ImageConversion(ImageConversion::Format::png, 1, longest, false).memoryNeed(*source)
        + 2 * qint64(shown.width()) * shown.height() * 4;
    const qint64 spare = ProcessMemory::defaultBatchBudget();
    // Compared before thumbnail() is called, so a picture that would not fit is refused without
    // its pixels being asked for.
    if (need > spare) {
        throw Failure(Failure::Kind::tooLarge,
            QStringLiteral("Reading it takes about %1; %2 can be spared.").arg(formatByteCount(need), formatByteCount(spare)));
    }
    const CodecImage picture = source->thumbnail(longest);
    if (picture.isNull())
        throw Failure(Failure::Kind::unreadable, picture.failureReason());
    std::shared_ptr<const render::Canvas> made = render::canvasOf(picture);
    if (!made)
        throw Failure(Failure::Kind::unreadable);
    return made;
}

} // namespace orlentis::BackgroundPicture
