// The capture back-end of the desktop this process shows on, picked from its
// session: the X server's grab (x11/) where a client may list and grab the
// displays and windows itself, the desktop portal's PipeWire stream
// (wayland/) where the desktop's own dialog chooses them. Everything above
// the back-ends asks here what the desktop can do, never which platform it
// is; a holder picks it once (a recording session when it is made, the
// recorder's capture services when they are first used).
#pragma once

#include "RecorderKit/CaptureSources.h"
#include "RecorderKit/RecorderError.h"
#include "RecorderKit/RecordingOptions.h"
#include "RecorderKit/ScreenCapture.h"

#include <QFuture>
#include <QHash>
#include <QImage>
#include <QRectF>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace orlentis {

class PortalScreenRecorder;
class RecordingSession;

// The display or window the desktop's dialog chose for one recording, held
// open (the desktop keeps sharing it) until a recording session records it
// or the last copy is dropped. Only the session looks inside.
class ChosenScreen {
public:
    ChosenScreen() = default;
    // What the portal opened (tests and benchmarks open it themselves).
    ChosenScreen(std::shared_ptr<PortalScreenRecorder> portal)
        : m_portal(std::move(portal))
    {
    }
    explicit operator bool() const { return bool(m_portal); }

private:
    friend class RecordingSession;
    std::shared_ptr<PortalScreenRecorder> m_portal;
};

class CaptureBackend {
public:
    // The back-end of this process's desktop session, as it is now.
    static CaptureBackend forThisDesktop();

    // The desktop asks in its own dialog which display or window to record;
    // no client may list them, so the source lists hold that one choice.
    bool choosesInSystemDialog() const { return m_portal; }
    // Pictures of the screen come only through the system (its dialog or its
    // sharing sign shows each time): none is grabbed for a preview, and an
    // area is drawn on a picture of its display (takeDisplayPicture).
    bool takesPicturesThroughSystem() const { return m_portal; }

    // The displays and windows that can be recorded: the X server's (throws
    // X11Error without one), or the system dialog's choices, its display
    // with `sharedFrame` and as `kept` (CaptureSources::systemDialogLists).
    CaptureSources::Lists loadSources(
        const QRectF& sharedFrame = {}, const std::optional<CaptureSources::KeptDisplay>& kept = {}) const;
    // Where the system dialog chooses: the display the desktop shares again
    // without asking, as this desktop's screens name it; none while it asks.
    // Main thread.
    std::optional<CaptureSources::KeptDisplay> keptDisplay() const;
    // Where the system dialog chooses: asks it again which display to
    // record, whatever was chosen last time; the desktop keeps the answer
    // for the recordings that follow (keptDisplay). Fails with
    // CancellationError when the user cancels the dialog, which keeps the
    // earlier choice. Main thread.
    QFuture<void> chooseDisplay() const;
    // One picture of the display the desktop shares (its dialog may ask
    // first); fails with CancellationError when the user cancels it.
    // Where the system takes the pictures. Main thread.
    QFuture<DisplayPicture> takeDisplayPicture(bool showsPointer) const;
    // Asks the desktop for the source of `options` (its dialog, or the last
    // choice restored), for a session to record (RecordingSession::
    // setChosenSource). Fails with CancellationError when the user cancels
    // the dialog. Where the system dialog chooses. Main thread.
    QFuture<ChosenScreen> chooseScreen(const RecordingOptions& options) const;
    // A picture of the source grabbed now, at most `maxWidth` pixels wide,
    // and thumbnails of windows (SourcePreview); where the pictures are not
    // taken through the system.
    QImage previewImage(const RecordingOptions::Source& source, int maxWidth) const;
    QHash<uint32_t, QImage> windowThumbnails(const std::vector<uint32_t>& windowIDs, int maxWidth) const;

    // The refusal of screen recording, saying how this desktop allows it.
    RecorderError screenRecordingDenied() const;

private:
    explicit CaptureBackend(bool portal)
        : m_portal(portal)
    {
    }
    bool m_portal;
};

namespace CaptureSources {

// The source lists of this desktop's back-end (CaptureBackend::loadSources).
Lists load(const QRectF& sharedFrame = {});

} // namespace CaptureSources

} // namespace orlentis
