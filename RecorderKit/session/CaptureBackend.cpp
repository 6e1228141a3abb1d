/*
 * Answers what can be recorded, previews it and opens the chosen screen, through either the
 * desktop's screen sharing portal or the X server. Listing sources, recalling the last display and
 * wording the refusal branch on m_portal. The choosing calls and the display picture go straight
 * to the portal, the preview and thumbnails straight to X11. Portal calls return futures because a
 * dialog may wait for the user, while the X11 calls block until they have their answer.
 */
#include "RecorderKit/session/CaptureBackend.h"

#include "OrlentisPlatform/DesktopSession.h"
#include "RecorderKit/wayland/PortalScreenRecorder.h"
#include "RecorderKit/wayland/ScreenCastPortal.h"
#include "RecorderKit/x11/X11SourcePreview.h"
#include "RecorderKit/x11/X11Sources.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

namespace orlentis {

CaptureBackend CaptureBackend::forThisDesktop()
{
    return CaptureBackend(DesktopSession::isWayland());
}

CaptureSources::Lists CaptureBackend::loadSources(const QRectF& sharedFrame, const std::optional<CaptureSources::KeptDisplay>& kept) const
{
    if (m_portal) {
        // With no capabilities reported, the lists are still made, only without windows on offer.
        const auto offered = ScreenCastPortal::capabilities();
        return CaptureSources::systemDialogLists(offered && (offered->sourceTypes & ScreenCastPortal::window), sharedFrame, kept);
    }
    // Both parameters go unused here. An X11Error from an unreachable server passes to the caller,
    // and the process id keeps this program's own windows out of the list.
    return CaptureSources::fromContent(ShareableContent::current(), QCoreApplication::applicationPid());
}

std::optional<CaptureSources::KeptDisplay> CaptureBackend::keptDisplay() const
{
    // Without a saved token there is no earlier choice to restore, so nothing is returned.
    if (!m_portal || !ScreenCastPortal::savedRestoreToken(ScreenCastPortal::monitor))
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
        // The whole rectangle must match: a screen since moved or resized keeps the general name
        // and the default scale.
        if (screen->geometry() != *frame)
            continue;
        const QString model = screen->model().trimmed();
        // Model "U2720Q" on "DP-1" gives "U2720Q (DP-1)"; an empty model, or one equal to the
        // name, gives "DP-1" alone.
        kept.name = model.isEmpty() || model == screen->name() ? screen->name()
                                                               : QStringLiteral("%1 (%2)").arg(model, screen->name());
        kept.scale = screen->devicePixelRatio();
        break;
    }
    return kept;
}

QFuture<void> CaptureBackend::chooseDisplay() const
{
    ScreenCastPortal::Request request;
    request.type = ScreenCastPortal::monitor;
    request.showsPointer = false;
    // No restore token: the dialog asks. The desktop's answer is kept (its
    // new token) when the portal hands over the stream, which is not wanted
    // now: the sharing ends at once.
    return ScreenCastPortal::open(request).then(
        QCoreApplication::instance(), [](std::shared_ptr<ScreenCastSession> session) { session->close(); });
}

QFuture<DisplayPicture> CaptureBackend::takeDisplayPicture(bool showsPointer) const
{
    return PortalScreenRecorder::takePicture(showsPointer);
}

QFuture<ChosenScreen> CaptureBackend::chooseScreen(const RecordingOptions& options) const
{
    // If opening fails, the continuation is skipped and the returned future carries the error.
    return PortalScreenRecorder::open(options).then(
        [](std::shared_ptr<PortalScreenRecorder> portal) { return ChosenScreen(std::move(portal)); });
}

QImage CaptureBackend::previewImage(const RecordingOptions::Source& source, int maxWidth) const
{
    // Throws when the X server cannot be read or the source is gone.
    return SourcePreview::image(source, maxWidth);
}

QHash<uint32_t, QImage> CaptureBackend::windowThumbnails(const std::vector<uint32_t>& windowIDs, int maxWidth) const
{
    return SourcePreview::thumbnails(windowIDs, maxWidth);
}

RecorderError CaptureBackend::screenRecordingDenied() const
{
    // Returned, not thrown: RecordingSession asks for it once the permission is refused and fails
    // its start with it.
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
