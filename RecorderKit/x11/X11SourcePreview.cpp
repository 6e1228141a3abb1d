#include "RecorderKit/x11/X11SourcePreview.h"

#include "RecorderKit/x11/X11Sources.h"

namespace orlentis {

namespace {

// The setup a recording of `source` would have, without sound.
CaptureSetup setupOf(const RecordingOptions::Source& source, const ShareableContent& content)
{
    const RecordingOptions options(source, false, std::nullopt, std::nullopt, 60, true, true);
    return makeCaptureSetup(options, content);
}

// Whether two setups grab the same pixels into buffers of the same size.
bool grabsAlike(const CaptureSetup& a, const CaptureSetup& b)
{
    return a.filter.kind == b.filter.kind && a.filter.displayFrame == b.filter.displayFrame
        && a.filter.windowID == b.filter.windowID && a.configuration.width == b.configuration.width
        && a.configuration.height == b.configuration.height && a.configuration.sourceRect == b.configuration.sourceRect;
}

// The stills' picture now, at most `maxWidth` pixels wide, in an image of
// its own (the grab buffer is let go on return).
QImage capture(X11ScreenRecorder::Stills& stills, int maxWidth)
{
    const auto picture = stills.grab();
    const QImage grabbed(picture->bytes(), picture->width, picture->height, picture->strides[0], QImage::Format_RGB32);
    const QSize size = SourcePreview::scaledSize(picture->width, picture->height, maxWidth);
    if (size == grabbed.size())
        return grabbed.copy();
    return grabbed.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

X11Previewer::X11Previewer() = default;
X11Previewer::~X11Previewer() = default;

QImage X11Previewer::image(const RecordingOptions::Source& source, int maxWidth)
{
    const std::lock_guard lock(m_mutex);
    const auto shown = source.kind() == RecordingOptions::Source::Kind::area ? RecordingOptions::Source::display(source.id()) : source;
    try {
        if (m_connection && !m_connection->answers()) {
            m_stills.reset();
            m_connection.reset();
        }
        if (!m_connection)
            m_connection = X11Connection::open();
        // A display needs no list of the windows.
        const bool window = shown.kind() == RecordingOptions::Source::Kind::window;
        const CaptureSetup setup = setupOf(shown, ShareableContent::read(*m_connection, window));
        if (!m_stills || !grabsAlike(m_stills->setup(), setup)) {
            m_stills.reset(); // its buffer goes before the next one is made
            m_stills = std::make_unique<X11ScreenRecorder::Stills>(setup, m_connection);
        }
        return capture(*m_stills, maxWidth);
    } catch (const Error&) {
        // Nothing half-made is kept for the next picture.
        m_stills.reset();
        m_connection.reset();
        throw;
    }
}

namespace SourcePreview {

QImage image(const RecordingOptions::Source& source, int maxWidth)
{
    return X11Previewer().image(source, maxWidth);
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
            X11ScreenRecorder::Stills stills(setupOf(RecordingOptions::Source::window(id), content));
            result.insert(id, capture(stills, maxWidth));
        } catch (const Error&) {
            result.remove(id);
        }
    }
    return result;
}

} // namespace SourcePreview

} // namespace orlentis
