#include "RecorderKit/x11/X11SourcePreview.h"

#include "RecorderKit/x11/X11ScreenRecorder.h"
#include "RecorderKit/x11/X11Sources.h"

namespace orlentis::SourcePreview {

namespace {

QImage capture(const RecordingOptions::Source& source, int maxWidth, const ShareableContent& content)
{
    // The options a recording of this source would have, without sound.
    const RecordingOptions options(source, false, std::nullopt, std::nullopt, 60, true, true);
    const CaptureSetup setup = makeCaptureSetup(options, content);
    const auto picture = X11ScreenRecorder::grabStill(setup);
    if (!picture)
        throw X11Error(QStringLiteral("The X server gave no picture."));
    const QImage grabbed(picture->bytes(), picture->width, picture->height, picture->strides[0], QImage::Format_RGB32);
    const QSize size = scaledSize(picture->width, picture->height, maxWidth);
    if (size == grabbed.size())
        return grabbed.copy();
    return grabbed.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

QImage image(const RecordingOptions::Source& source, int maxWidth)
{
    const auto shown = source.kind() == RecordingOptions::Source::Kind::area ? RecordingOptions::Source::display(source.id()) : source;
    // A display needs no list of the windows.
    const bool window = shown.kind() == RecordingOptions::Source::Kind::window;
    return capture(shown, maxWidth, ShareableContent::read(*X11Connection::open(), window));
}

QHash<uint32_t, QImage> thumbnails(const std::vector<uint32_t>& windowIDs, int maxWidth)
{
    QHash<uint32_t, QImage> result;
    ShareableContent content;
    try {
        content = ShareableContent::current();
    } catch (const Error&) {
        return result;
    }
    for (uint32_t id : windowIDs) {
        try {
            result.insert(id, capture(RecordingOptions::Source::window(id), maxWidth, content));
        } catch (const Error&) {
            result.remove(id);
        }
    }
    return result;
}

} // namespace orlentis::SourcePreview
