#include "RecorderKit/x11/X11CaptureBackend.h"

#include "OrlentisCore/Error.h"
#include "OrlentisCore/MainTask.h"
#include "RecorderKit/x11/X11CaptureError.h"
#include "RecorderKit/x11/X11ScreenRecorder.h"
#include "RecorderKit/x11/X11DisplayWatch.h"
#include "RecorderKit/x11/X11SourcePreview.h"
#include "RecorderKit/x11/X11Sources.h"

#include <QCoreApplication>
#include <atomic>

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
    // Taken through the kept grab while a page watches the picture.
    std::shared_ptr<X11Previewer> previewer = m_previewer.lock();
    return onWorker([source, maxWidth, previewer] {
        return X11CaptureError::translating(
            [&] { return previewer ? previewer->image(source, maxWidth) : SourcePreview::image(source, maxWidth); });
    });
}

QFuture<QHash<uint32_t, QImage>> X11CaptureBackend::windowThumbnails(const std::vector<uint32_t>& windowIDs, int maxWidth)
{
    // Taken through the kept windows while a page watches the sources.
    std::shared_ptr<X11Thumbnailer> thumbnailer = m_thumbnailer.lock();
    return onWorker([windowIDs, maxWidth, thumbnailer] {
        return thumbnailer ? thumbnailer->images(windowIDs, maxWidth) : SourcePreview::thumbnails(windowIDs, maxWidth);
    });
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

// Hands what the watch's thread tells to the main thread; told again before
// that call ran, it is called once.
class WatchFollower : public QObject {
public:
    explicit WatchFollower(std::function<void()> changed)
        : m_changed(std::move(changed))
    {
    }
    // The following ends before the object: a call posted meanwhile is
    // dropped with the object.
    ~WatchFollower() override { m_following.reset(); }

    void follow(X11DisplayWatch::Follower follower) { m_following = X11DisplayWatch::follow(std::move(follower)); }
    // What the watch keeps for the previews taken while it lives.
    void keep(std::shared_ptr<X11Previewer> previewer) { m_previewer = std::move(previewer); }
    // What the watch keeps for the thumbnails taken while it lives.
    void keep(std::shared_ptr<X11Thumbnailer> thumbnailer) { m_thumbnailer = std::move(thumbnailer); }
    // From the watch's thread.
    void post()
    {
        if (m_posted.exchange(true))
            return;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_posted = false;
                m_changed();
            },
            Qt::QueuedConnection);
    }

private:
    std::function<void()> m_changed;
    std::atomic<bool> m_posted {false};
    std::unique_ptr<X11DisplayWatch::Following> m_following;
    std::shared_ptr<X11Previewer> m_previewer;
    std::shared_ptr<X11Thumbnailer> m_thumbnailer;
};

} // namespace

std::unique_ptr<QObject> X11CaptureBackend::watchSources(std::function<void()> changed)
{
    try {
        auto follower = std::make_unique<WatchFollower>(std::move(changed));
        X11DisplayWatch::Follower what;
        what.layout = [target = follower.get()](const DisplayLayout&) { target->post(); };
        what.windows = [target = follower.get()] { target->post(); };
        follower->follow(std::move(what));
        auto thumbnailer = std::make_shared<X11Thumbnailer>();
        m_thumbnailer = thumbnailer;
        follower->keep(std::move(thumbnailer));
        return follower;
    } catch (const X11Error&) {
        return nullptr; // no X server: nothing to follow
    }
}

std::unique_ptr<QObject> X11CaptureBackend::watchPicture(const RecordingOptions::Source& source, std::function<void()> changed)
{
    try {
        // Without damage reports nothing tells of a change.
        const std::shared_ptr<X11Connection> connection = X11Connection::open();
        if (!connection->hasExtension("DAMAGE") || !connection->hasExtension("XFIXES"))
            return nullptr;
        X11DisplayWatch::Follower what;
        // A display, or the display around an area, where it lies on the
        // screen; a window wherever it is.
        if (source.kind() != RecordingOptions::Source::Kind::window) {
            for (const XMonitor& monitor : xMonitors(*connection)) {
                if (monitor.id == source.id())
                    what.pictureArea = monitor.frame;
            }
            if (what.pictureArea.isNull())
                return nullptr; // gone: the lists follow
        }
        auto follower = std::make_unique<WatchFollower>(std::move(changed));
        what.picture = [target = follower.get()] { target->post(); };
        follower->follow(std::move(what));
        auto previewer = std::make_shared<X11Previewer>();
        m_previewer = previewer;
        follower->keep(std::move(previewer));
        return follower;
    } catch (const X11Error&) {
        return nullptr;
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
