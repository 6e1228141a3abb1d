#include "RecorderKit/session/CaptureBackend.h"

#include "OrlentisPlatform/DesktopSession.h"
#include "RecorderKit/wayland/PortalScreenRecorder.h"
#include "RecorderKit/wayland/ScreenCastPortal.h"
#include "RecorderKit/x11/X11SourcePreview.h"
#include "RecorderKit/x11/X11Sources.h"

#include <QCoreApplication>

namespace orlentis {

CaptureBackend CaptureBackend::forThisDesktop()
{
    return CaptureBackend(DesktopSession::isWayland());
}

CaptureSources::Lists CaptureBackend::loadSources(const QRectF& sharedFrame) const
{
    if (m_portal) {
        const auto offered = ScreenCastPortal::capabilities();
        return CaptureSources::systemDialogLists(offered && (offered->sourceTypes & ScreenCastPortal::window), sharedFrame);
    }
    return CaptureSources::fromContent(ShareableContent::current(), QCoreApplication::applicationPid());
}

QFuture<DisplayPicture> CaptureBackend::takeDisplayPicture(bool showsPointer) const
{
    return PortalScreenRecorder::takePicture(showsPointer);
}

QFuture<ChosenScreen> CaptureBackend::chooseScreen(const RecordingOptions& options) const
{
    return PortalScreenRecorder::open(options).then(
        [](std::shared_ptr<PortalScreenRecorder> portal) { return ChosenScreen(std::move(portal)); });
}

QImage CaptureBackend::previewImage(const RecordingOptions::Source& source, int maxWidth) const
{
    return SourcePreview::image(source, maxWidth);
}

QHash<uint32_t, QImage> CaptureBackend::windowThumbnails(const std::vector<uint32_t>& windowIDs, int maxWidth) const
{
    return SourcePreview::thumbnails(windowIDs, maxWidth);
}

RecorderError CaptureBackend::screenRecordingDenied() const
{
    if (m_portal)
        return RecorderError::screenRecordingDenied(
            QStringLiteral("Screen recording on Wayland goes through the desktop's screen sharing portal, which this "
                           "session does not offer. Install xdg-desktop-portal with your desktop's backend, then relaunch."));
    return RecorderError::screenRecordingDenied(
        QStringLiteral("Screen Recording permission is off. Turn it on for Orlentis by logging in to an X11 (Xorg) session, then relaunch."));
}

namespace CaptureSources {

Lists load(const QRectF& sharedFrame)
{
    return CaptureBackend::forThisDesktop().loadSources(sharedFrame);
}

} // namespace CaptureSources

} // namespace orlentis
