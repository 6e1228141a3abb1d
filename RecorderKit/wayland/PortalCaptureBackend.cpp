#include "RecorderKit/wayland/PortalCaptureBackend.h"

#include "OrlentisCore/Error.h"
#include "OrlentisCore/MainTask.h"
#include "RecorderKit/SourcePreview.h"
#include "RecorderKit/wayland/PortalScreenRecorder.h"
#include "RecorderKit/wayland/ScreenCastPortal.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

namespace orlentis {

std::optional<CaptureSources::KeptDisplay> PortalCaptureBackend::keptDisplay()
{
    if (!ScreenCastPortal::savedRestoreToken(ScreenCastPortal::monitor))
        return std::nullopt;
    CaptureSources::KeptDisplay kept;
    kept.name = QCoreApplication::translate("CaptureBackend", "The display chosen last time");
    const std::optional<QRect> frame = ScreenCastPortal::savedChoiceFrame(ScreenCastPortal::monitor);
    if (!frame)
        return kept;
    kept.frame = QRectF(*frame);
    // The screen at that place names it: its model and its connector.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return kept;
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->geometry() != *frame)
            continue;
        const QString model = screen->model().trimmed();
        kept.name = model.isEmpty() || model == screen->name() ? screen->name()
                                                               : QStringLiteral("%1 (%2)").arg(model, screen->name());
        kept.scale = screen->devicePixelRatio();
        break;
    }
    return kept;
}

QFuture<CaptureSources::Lists> PortalCaptureBackend::loadSources()
{
    // The kept display is named by the screens, here on the main thread; the
    // portal is asked what it shares on a worker.
    return onWorker([shared = QRectF(m_displayFrame), kept = keptDisplay()] {
        const auto offered = ScreenCastPortal::capabilities();
        return CaptureSources::systemDialogLists(offered && (offered->sourceTypes & ScreenCastPortal::window), shared, kept);
    });
}

QFuture<QImage> PortalCaptureBackend::previewImage(const RecordingOptions::Source& source, int maxWidth)
{
    if (m_displayPicture.isNull() || source.kind() == RecordingOptions::Source::Kind::window)
        return QtFuture::makeExceptionalFuture<QImage>(std::make_exception_ptr(Error(QStringLiteral("no picture yet"))));
    const QSize size = SourcePreview::scaledSize(m_displayPicture.width(), m_displayPicture.height(), maxWidth);
    return QtFuture::makeReadyFuture(m_displayPicture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

QFuture<QHash<uint32_t, QImage>> PortalCaptureBackend::windowThumbnails(const std::vector<uint32_t>&, int)
{
    return QtFuture::makeReadyFuture(QHash<uint32_t, QImage>());
}

QFuture<QImage> PortalCaptureBackend::displayPicture()
{
    // Kept, before the picture is handed on, as the chosen display's
    // preview, and its frame for the source lists: an area drawn on the
    // picture is marked on the preview by that frame.
    return PortalScreenRecorder::takePicture(false).then(
        QCoreApplication::instance(), [self = weak_from_this()](const DisplayPicture& taken) {
            if (const auto backend = self.lock()) {
                backend->m_displayPicture = taken.picture;
                backend->m_displayFrame = taken.frame;
            }
            return taken.picture;
        });
}

QFuture<void> PortalCaptureBackend::chooseAnotherDisplay()
{
    ScreenCastPortal::Request request;
    request.type = ScreenCastPortal::monitor;
    request.showsPointer = false;
    // No restore token: the dialog asks. The desktop's answer is kept (its
    // new token) when the portal hands over the stream, which is not wanted
    // now: the sharing ends at once. The picture of the display chosen
    // before is not of the new one.
    return ScreenCastPortal::open(request).then(
        QCoreApplication::instance(), [self = weak_from_this()](std::shared_ptr<ScreenCastSession> session) {
            session->close();
            if (const auto backend = self.lock()) {
                backend->m_displayPicture = QImage();
                backend->m_displayFrame = QRect();
            }
        });
}

QFuture<std::shared_ptr<ScreenCapture>> PortalCaptureBackend::openScreen(const RecordingOptions& options)
{
    return PortalScreenRecorder::open(options).then(
        [](std::shared_ptr<PortalScreenRecorder> portal) { return std::shared_ptr<ScreenCapture>(std::move(portal)); });
}

QFuture<std::shared_ptr<ScreenCapture>> PortalCaptureBackend::chooseScreen(const RecordingOptions& options)
{
    return openScreen(options);
}

std::optional<uint32_t> PortalCaptureBackend::displayID(const QString&) const
{
    return std::nullopt;
}

RecorderError PortalCaptureBackend::screenRecordingDenied() const
{
    return RecorderError::screenRecordingDenied(
        QStringLiteral("Screen recording on Wayland goes through the desktop's screen sharing portal, which this "
                       "session does not offer. Install xdg-desktop-portal with your desktop's backend, then relaunch."));
}

} // namespace orlentis
