#include "RecorderKit/wayland/PortalCaptureBackend.h"

#include "OrlentisCore/Error.h"
#include "OrlentisCore/MainTask.h"
#include "RecorderKit/SourcePreview.h"
#include "RecorderKit/wayland/PortalScreenRecorder.h"
#include "RecorderKit/wayland/ScreenCastPortal.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cmath>

namespace orlentis {

std::optional<double> PortalCaptureBackend::pixelScale(const Screen& screen, QSize pixels)
{
    const QSize points = screen.geometry.size();
    if (points.isEmpty() || pixels.isEmpty())
        return std::nullopt;
    if (pixels == points)
        return 1.0;
    // A fractional scale reaches Qt rounded up to a whole one (1.5 as 2),
    // and the logical size is the pixels divided by the true scale, rounded:
    // the pixels are that size times one scale from 1 to Qt's, to within a
    // pixel of rounding per point. Desktops set scales in 120ths.
    const double scale = std::round(double(pixels.height()) / points.height() * 120) / 120;
    if (scale < 1 || scale > std::max(1.0, screen.scale))
        return std::nullopt;
    const double slack = std::max(1.0, scale);
    if (std::abs(points.width() * scale - pixels.width()) > slack || std::abs(points.height() * scale - pixels.height()) > slack)
        return std::nullopt;
    return scale;
}

std::optional<size_t> PortalCaptureBackend::screenOfStream(const std::vector<Screen>& screens, const ScreenCastStream& stream)
{
    if (!stream.size)
        return std::nullopt;
    // A portal tells the logical size; one may tell the pixels.
    std::vector<size_t> sized;
    for (size_t i = 0; i < screens.size(); ++i) {
        if (pixelScale(screens[i], *stream.size))
            sized.push_back(i);
    }
    if (sized.size() == 1)
        return sized.front();
    // Among screens of one size only the place tells them apart. A portal
    // that knows no layout says (0, 0) of every output, so the origin names
    // none of them; another place names the screen there, if one is.
    if (sized.size() < 2 || !stream.position || stream.position->isNull())
        return std::nullopt;
    std::optional<size_t> placed;
    for (size_t i : sized) {
        if (screens[i].geometry.topLeft() != *stream.position)
            continue;
        if (placed)
            return std::nullopt;
        placed = i;
    }
    return placed;
}

CaptureSources::KeptDisplay PortalCaptureBackend::keptDisplay(const std::vector<Screen>& screens, const ScreenCastStream& stream)
{
    CaptureSources::KeptDisplay kept;
    kept.name = QCoreApplication::translate("CaptureBackend", "The display chosen last time");
    const std::optional<size_t> index = screenOfStream(screens, stream);
    if (!index) {
        // Its size alone, where the portal told it: where it lies is not known.
        if (stream.size)
            kept.frame = QRectF(QPointF(), QSizeF(*stream.size));
        return kept;
    }
    // Named as the desktop's screens name it: its model and its connector.
    const Screen& screen = screens[*index];
    const QString model = screen.model.trimmed();
    kept.name = model.isEmpty() || model == screen.name ? screen.name : QStringLiteral("%1 (%2)").arg(model, screen.name);
    kept.frame = QRectF(screen.geometry);
    kept.scale = screen.scale;
    // Where the portal told the pixels, their scale, which a fractional one
    // has and Qt's whole one has not; the frame is then those pixels in
    // points, to the fraction that Qt's whole points round away.
    const double told = pixelScale(screen, *stream.size).value_or(1.0);
    if (told > 1) {
        kept.scale = told;
        kept.frame.setSize(QSizeF(*stream.size) / told);
    }
    return kept;
}

std::vector<PortalCaptureBackend::Screen> PortalCaptureBackend::screens()
{
    std::vector<Screen> found;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return found;
    for (QScreen* screen : QGuiApplication::screens())
        found.push_back({screen->name(), screen->model(), screen->geometry(), screen->devicePixelRatio()});
    return found;
}

std::optional<CaptureSources::KeptDisplay> PortalCaptureBackend::keptDisplay()
{
    const std::optional<ScreenCastStream> kept = ScreenCastPortal::savedChoice(ScreenCastPortal::monitor);
    if (!kept)
        return std::nullopt;
    return keptDisplay(screens(), *kept);
}

QFuture<CaptureSources::Lists> PortalCaptureBackend::loadSources()
{
    // The kept display is named by the screens, here on the main thread; the
    // portal is asked what it shares on a worker.
    return onWorker([shared = QRectF(m_displayFrame), kept = keptDisplay()] {
        const auto offered = ScreenCastPortal::capabilities();
        CaptureSources::Lists lists
            = CaptureSources::systemDialogLists(offered && (offered->sourceTypes & ScreenCastPortal::window), shared, kept);
        // Without the cursor as metadata the desktop draws it into the picture.
        lists.pointerSeparate = offered && (offered->cursorModes & ScreenCastPortal::metadata);
        return lists;
    });
}

QFuture<QImage> PortalCaptureBackend::previewImage(const RecordingOptions::Source& source, int maxWidth)
{
    // The one picture there is shows the display as it was when an area was
    // drawn on it: it stands for where that area lies, never for the display
    // as it is now (a display's preview would stay that old picture).
    if (m_displayPicture.isNull() || source.kind() != RecordingOptions::Source::Kind::area)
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

std::optional<PortalScreenRecorder::Place> PortalCaptureBackend::placeOfStream(
    const std::vector<Screen>& screens, const ScreenCastStream& stream, QSize picture)
{
    // The picture's own size tells the screen and its scale better than
    // what the portal said, which may be either size.
    ScreenCastStream seen = stream;
    seen.size = picture;
    std::optional<size_t> index = screenOfStream(screens, seen);
    if (!index)
        index = screenOfStream(screens, stream);
    if (!index)
        return std::nullopt;
    const Screen& screen = screens[*index];
    const std::optional<double> scale = pixelScale(screen, picture);
    if (!scale)
        return std::nullopt;
    return PortalScreenRecorder::Place {screen.name, QPointF(screen.geometry.topLeft()), *scale};
}

QFuture<std::shared_ptr<ScreenCapture>> PortalCaptureBackend::openScreen(const RecordingOptions& options)
{
    // The screens as they are when the stream's picture size is known.
    const auto locate = [](const ScreenCastStream& stream, QSize picture) { return placeOfStream(screens(), stream, picture); };
    return PortalScreenRecorder::open(options, locate).then([](std::shared_ptr<PortalScreenRecorder> portal) { return std::shared_ptr<ScreenCapture>(std::move(portal)); });
}

QFuture<std::shared_ptr<ScreenCapture>> PortalCaptureBackend::chooseScreen(const RecordingOptions& options)
{
    return openScreen(options);
}

std::optional<uint32_t> PortalCaptureBackend::displayID(const QString& screenName) const
{
    const std::optional<ScreenCastStream> kept = ScreenCastPortal::savedChoice(ScreenCastPortal::monitor);
    if (!kept)
        return std::nullopt;
    const std::vector<Screen> all = screens();
    const std::optional<size_t> index = screenOfStream(all, *kept);
    if (!index || all[*index].name != screenName)
        return std::nullopt;
    return CaptureSources::systemDialogID;
}

RecorderError PortalCaptureBackend::screenRecordingDenied() const
{
    return RecorderError::screenRecordingDenied(
        QStringLiteral("Screen recording on Wayland goes through the desktop's screen sharing portal, which this "
                       "session does not offer. Install xdg-desktop-portal with your desktop's backend, then relaunch."));
}

} // namespace orlentis
