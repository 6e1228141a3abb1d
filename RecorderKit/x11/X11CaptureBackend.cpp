#include "RecorderKit/x11/X11CaptureBackend.h"

#include "OrlentisCore/Error.h"
#include "OrlentisCore/MainTask.h"
#include "RecorderKit/x11/X11CaptureError.h"
#include "RecorderKit/x11/X11ScreenRecorder.h"
#include "RecorderKit/x11/X11DisplayWatch.h"
#include "RecorderKit/x11/X11SourcePreview.h"
#include "RecorderKit/x11/X11Sources.h"

#include <QCoreApplication>

namespace orlentis {

QFuture<CaptureSources::Lists> X11CaptureBackend::loadSources()
{
    return onWorker([] {
        return X11CaptureError::translating(
            [] { return CaptureSources::fromContent(ShareableContent::current(), QCoreApplication::applicationPid()); });
    });
}

QFuture<QImage> X11CaptureBackend::previewImage(const RecordingOptions::Source& source, int maxWidth)
{
    return onWorker(
        [source, maxWidth] { return X11CaptureError::translating([&] { return SourcePreview::image(source, maxWidth); }); });
}

QFuture<QHash<uint32_t, QImage>> X11CaptureBackend::windowThumbnails(const std::vector<uint32_t>& windowIDs, int maxWidth)
{
    return onWorker([windowIDs, maxWidth] { return SourcePreview::thumbnails(windowIDs, maxWidth); });
}

QFuture<QImage> X11CaptureBackend::displayPicture()
{
    // An area is dragged on the screen itself (the recorder's area selector).
    return QtFuture::makeExceptionalFuture<QImage>(
        std::make_exception_ptr(X11CaptureError(QStringLiteral("The X server's displays are not pictured for drawing an area."))));
}

QFuture<void> X11CaptureBackend::chooseAnotherDisplay()
{
    // Every display is listed: there is nothing to ask.
    return QtFuture::makeReadyFuture();
}

QFuture<std::shared_ptr<ScreenCapture>> X11CaptureBackend::openScreen(const RecordingOptions& options)
{
    try {
        const CaptureSetup setup = makeCaptureSetup(options, ShareableContent::current());
        return QtFuture::makeReadyFuture(std::shared_ptr<ScreenCapture>(std::make_shared<X11ScreenRecorder>(setup)));
    } catch (...) {
        return QtFuture::makeExceptionalFuture<std::shared_ptr<ScreenCapture>>(
            X11CaptureError::translated(std::current_exception()));
    }
}

QFuture<std::shared_ptr<ScreenCapture>> X11CaptureBackend::chooseScreen(const RecordingOptions&)
{
    return QtFuture::makeReadyFuture(std::shared_ptr<ScreenCapture>());
}

namespace {

// On the main thread: the watch's thread hands it each change.
class DisplaysFollower : public QObject {
public:
    explicit DisplaysFollower(std::function<void()> changed)
        : m_changed(std::move(changed))
    {
        m_watch = std::make_unique<X11DisplayWatch>(std::chrono::seconds(1), [this](const DisplayLayout&) {
            QMetaObject::invokeMethod(
                this, [this] { m_changed(); }, Qt::QueuedConnection);
        });
    }
    // The thread ends before the object: a change it posted meanwhile is
    // dropped with the object.
    ~DisplaysFollower() override { m_watch.reset(); }

private:
    std::function<void()> m_changed;
    std::unique_ptr<X11DisplayWatch> m_watch;
};

} // namespace

std::unique_ptr<QObject> X11CaptureBackend::watchDisplays(std::function<void()> changed)
{
    try {
        return std::make_unique<DisplaysFollower>(std::move(changed));
    } catch (const X11Error&) {
        return nullptr; // no X server: no display to follow
    }
}

std::optional<uint32_t> X11CaptureBackend::displayID(const QString& screenName) const
{
    return CaptureSources::displayID(screenName);
}

RecorderError X11CaptureBackend::screenRecordingDenied() const
{
    return RecorderError::screenRecordingDenied(
        QStringLiteral("Screen Recording permission is off. Turn it on for Orlentis by logging in to an X11 (Xorg) session, then relaunch."));
}

} // namespace orlentis
