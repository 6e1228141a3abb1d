// The capture back-end of a Wayland session: the desktop portal's dialog
// chooses the display or window (ScreenCastPortal, which keeps the choice for
// the recordings that follow), a recording's screen is its PipeWire stream
// (PortalScreenRecorder) and its pointer the stream's cursor metadata.
// Pictures come only through the desktop (its dialog or its sharing sign
// shows each time): none is taken for a preview, and an area is drawn on one
// picture of the shared display, kept here as that display's preview and
// frame.
#pragma once

#include "RecorderKit/CaptureBackend.h"
#include "RecorderKit/wayland/PortalScreenRecorder.h"
#include "RecorderKit/wayland/ScreenCastPortal.h"

#include <QRect>
#include <vector>

namespace orlentis {

class PortalCaptureBackend : public CaptureBackend, public std::enable_shared_from_this<PortalCaptureBackend> {
public:
    bool choosesInSystemDialog() const override { return true; }
    QFuture<CaptureSources::Lists> loadSources() override;
    QFuture<QImage> previewImage(const RecordingOptions::Source& source, int maxWidth) override;
    QFuture<QHash<uint32_t, QImage>> windowThumbnails(const std::vector<uint32_t>& windowIDs, int maxWidth) override;
    QFuture<QImage> displayPicture() override;
    QFuture<void> chooseAnotherDisplay() override;
    // The desktop's dialog, or the last choice restored without it; the
    // stream is open, its picture size known.
    QFuture<std::shared_ptr<ScreenCapture>> openScreen(const RecordingOptions& options) override;
    QFuture<std::shared_ptr<ScreenCapture>> chooseScreen(const RecordingOptions& options) override;
    // The dialog's display (CaptureSources::systemDialogID) for the screen
    // the display chosen last time is, when what the portal said of it
    // tells that screen alone (screenOfStream); none for any other.
    std::optional<uint32_t> displayID(const QString& screenName) const override;
    RecorderError screenRecordingDenied() const override;

    // A screen of this desktop as Qt sees it.
    struct Screen {
        QString name; // the connector: QScreen::name()
        QString model;
        QRect geometry; // logical
        double scale = 1.0;
    };
    // The screen a stream the portal shared is, told by its size (logical,
    // or in pixels) and, among screens of that size, by its place when the
    // portal said one other than the origin; none when that leaves no
    // screen or more than one.
    static std::optional<size_t> screenOfStream(const std::vector<Screen>& screens, const ScreenCastStream& stream);
    // The scale at which `screen` shows a picture of `pixels` (its logical
    // size: 1), also a fractional one Qt rounds up; none when the picture
    // is not of that screen's size.
    static std::optional<double> pixelScale(const Screen& screen, QSize pixels);
    // The screen of a stream whose pictures are `picture` pixels, its place
    // and its scale; none when no screen alone fits.
    static std::optional<PortalScreenRecorder::Place> placeOfStream(
        const std::vector<Screen>& screens, const ScreenCastStream& stream, QSize picture);
    // The display chosen last time (`stream`, as the portal told of it)
    // named by its screen, or plainly as the one chosen last time when no
    // screen alone fits it.
    static CaptureSources::KeptDisplay keptDisplay(const std::vector<Screen>& screens, const ScreenCastStream& stream);

private:
    // The display the desktop shares again without asking, as this
    // desktop's screens name it; none while it asks.
    static std::optional<CaptureSources::KeptDisplay> keptDisplay();
    static std::vector<Screen> screens();

    QImage m_displayPicture; // main thread only
    QRect m_displayFrame; // of the display in m_displayPicture
};

} // namespace orlentis
