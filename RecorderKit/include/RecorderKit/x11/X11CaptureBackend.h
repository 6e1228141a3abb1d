// The capture back-end of an X11 session: the displays and windows are the X
// server's, listed and grabbed by this client itself (X11Sources,
// X11SourcePreview), a recording's screen is the grab (X11ScreenRecorder) and
// its pointer the X server's (X11PointerSource).
#pragma once

#include "RecorderKit/CaptureBackend.h"

#include <memory>

namespace orlentis {

class X11Previewer;
class X11Thumbnailer;

class X11CaptureBackend : public CaptureBackend {
public:
    bool choosesInSystemDialog() const override { return false; }
    // Read from the X server on a worker.
    QFuture<CaptureSources::Lists> loadSources() override;
    // While a picture watch lives, its previews keep their X connection and
    // grab buffer between pictures (X11Previewer).
    QFuture<QImage> previewImage(const RecordingOptions::Source& source, int maxWidth) override;
    QFuture<QHash<uint32_t, QImage>> windowThumbnails(const std::vector<uint32_t>& windowIDs, int maxWidth) override;
    QFuture<QImage> displayPicture() override;
    QFuture<void> chooseAnotherDisplay() override;
    // The source as the X server shows it now; a recording found when it
    // starts also sees where its window has moved meanwhile.
    QFuture<std::shared_ptr<ScreenCapture>> openScreen(const RecordingOptions& options) override;
    QFuture<std::shared_ptr<ScreenCapture>> chooseScreen(const RecordingOptions& options) override;
    // Told by the X server (X11DisplayWatch); none without one.
    std::unique_ptr<QObject> watchSources(std::function<void()> changed) override;
    std::unique_ptr<QObject> watchPicture(const RecordingOptions::Source& source, std::function<void()> changed) override;
    std::optional<uint32_t> displayID(const QString& screenName) const override;
    RecorderError screenRecordingDenied() const override;

private:
    // Held by the live picture watch: dropped with it when the page hides or
    // shows another source.
    std::weak_ptr<X11Previewer> m_previewer;
    // Held by the live sources watch: the windows' thumbnails are kept
    // while the page shows.
    std::weak_ptr<X11Thumbnailer> m_thumbnailer;
};

} // namespace orlentis
