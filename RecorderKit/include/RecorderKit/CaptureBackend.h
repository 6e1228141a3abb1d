// What the desktop this process shows on lets a recording capture, and how:
// the X server's grab (x11/X11CaptureBackend.h), where a client lists and
// grabs the displays and windows itself, or the desktop portal's PipeWire
// stream (wayland/PortalCaptureBackend.h), where the desktop's own dialog
// chooses them. Everything above the back-ends asks here what the desktop can
// do, never which platform it is. forThisDesktop() picks the one of the
// running session; a holder picks it once (a recording session when it is
// made, the recorder's capture services when they are first used).
#pragma once

#include "RecorderKit/CaptureSources.h"
#include "RecorderKit/RecorderError.h"
#include "RecorderKit/RecordingOptions.h"
#include "RecorderKit/ScreenCapture.h"

#include <QFuture>
#include <QHash>
#include <QImage>
#include <QString>
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orlentis {

class CaptureBackend {
public:
    virtual ~CaptureBackend() = default;

    // The back-end of this process's desktop session, as it is now.
    static std::shared_ptr<CaptureBackend> forThisDesktop();

    // The desktop asks in its own dialog which display or window to record;
    // no client may list them, so the source lists hold that one choice.
    virtual bool choosesInSystemDialog() const = 0;

    // Every call below is made on the main thread; the futures end there or
    // on a worker. The capture's own failures are CaptureErrors, each
    // back-end's of its own kind.

    // The displays and windows that can be recorded: the X server's (fails
    // with CaptureError without one), or the system dialog's choices
    // (CaptureSources::systemDialogLists), its display named as the one the
    // desktop shares again without asking and lying where the last picture
    // of it (displayPicture) showed it.
    virtual QFuture<CaptureSources::Lists> loadSources() = 0;
    // A picture of the source now, at most `maxWidth` pixels wide (an area
    // as its whole display), for choosing it. Where the system takes the
    // pictures, only an area has one (asking the desktop every second would
    // show its dialog or its sharing sign): the picture it was drawn on,
    // which is no preview of the display as it is now.
    virtual QFuture<QImage> previewImage(const RecordingOptions::Source& source, int maxWidth) = 0;
    // One picture per window that could be captured; none where the system
    // takes the pictures. Never fails.
    virtual QFuture<QHash<uint32_t, QImage>> windowThumbnails(const std::vector<uint32_t>& windowIDs, int maxWidth) = 0;
    // Where the system dialog chooses: one picture of the display the
    // desktop shares (its dialog may ask first), for drawing an area on;
    // fails with CancellationError when the user cancels it. Elsewhere an
    // area is drawn on the screen itself and this fails.
    virtual QFuture<QImage> displayPicture() = 0;
    // Where the system dialog chooses and keeps the display chosen last
    // time: asks it again which display to record from now on; fails with
    // CancellationError when the user cancels (the earlier choice stays).
    // Elsewhere there is nothing to ask.
    virtual QFuture<void> chooseAnotherDisplay() = 0;

    // The screen of a recording of `options`, found now, ready to be given
    // its writer and started; fails with the reason (the source is gone,
    // the user cancelled the desktop's dialog: CancellationError, …).
    virtual QFuture<std::shared_ptr<ScreenCapture>> openScreen(const RecordingOptions& options) = 0;
    // The screen to record chosen before a countdown: where the system
    // dialog chooses, it asks now (openScreen), so that the countdown counts
    // down to what the user chose; elsewhere nothing (null), and the
    // recording finds its source when it starts.
    virtual QFuture<std::shared_ptr<ScreenCapture>> chooseScreen(const RecordingOptions& options) = 0;

    // Calls `changed` on the main thread whenever a display comes or goes or
    // changes its size or place, or a window opens, closes, is minimised or
    // restored, until the returned watch is dropped (on the main thread).
    // None where the desktop's dialog chooses (its one choice does not
    // follow the monitors) or nothing can be watched.
    virtual std::unique_ptr<QObject> watchSources(std::function<void()> changed)
    {
        (void)changed;
        return nullptr;
    }
    // Calls `changed` on the main thread, at most about once a second, when
    // the picture previewImage() would give of `source` may have changed
    // (something was drawn on its display, outside this process's windows),
    // until the returned watch is dropped. None where changes are not told:
    // a preview is then taken again every second.
    virtual std::unique_ptr<QObject> watchPicture(const RecordingOptions::Source& source, std::function<void()> changed)
    {
        (void)source;
        (void)changed;
        return nullptr;
    }

    // The display id of the screen Qt names `screenName` (QScreen::name());
    // none when no listed display is that screen.
    virtual std::optional<uint32_t> displayID(const QString& screenName) const = 0;
    // The refusal of screen recording, saying how this desktop allows it.
    virtual RecorderError screenRecordingDenied() const = 0;
};

namespace CaptureSources {

// The source lists of this desktop's back-end, waited for.
Lists load();

} // namespace CaptureSources

} // namespace orlentis
