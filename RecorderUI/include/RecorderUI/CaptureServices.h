// The capture engine as the recorder uses it: sources and devices,
// previews, recording runs, the inspections of a finished bundle (those the
// recordings library uses too) and the recovery of unfinished ones. `system()` is the
// engine itself; tests stand in fakes.
#pragma once

#include "OrlentisPlatform/PermissionCenter.h"
#include "RecorderKit/CaptureSources.h"
#include "RecorderKit/RecordingOptions.h"
#include "RecordingLibrary/RecordingInspections.h"

#include <QFuture>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orlentis {

// One recording session as the recorder drives it.
class RecordingRun {
public:
    virtual ~RecordingRun() = default;

    // The bundle folder the run writes (known before it starts).
    virtual QString bundlePath() const = 0;
    // Fails with the user's sentence in the exception; the bundle is then gone.
    virtual QFuture<void> start() = 0;
    // Finishes the bundle; its manifest is not needed here. Fails with the
    // user's sentence when the bundle could not be completed, or when the
    // screen got no picture (the bundle then keeps the other tracks, and is
    // gone when they recorded nothing either).
    virtual QFuture<void> stop() = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;

    // Called on the main thread after the capture stopped by itself and the
    // run completed its bundle, with the sentence the user is told
    // ("Recording stopped: the disk is full."), which the bundle's manifest
    // keeps as its stopReason.
    std::function<void(const QString& message)> onUnexpectedStop;
    // Called on the main thread while it records, with what the user must
    // know at once (RecordingSession::onNotice).
    std::function<void(const QString& message)> onNotice;
};

// The display or window the desktop's dialog chose for one recording, held
// open (the desktop keeps sharing it) until a run records it or it is dropped.
class ChosenSource {
public:
    virtual ~ChosenSource() = default;
    // The screen (QScreen::name()) the desktop chose, where what it told of
    // the choice tells that screen alone; empty otherwise.
    virtual QString screenName() const { return {}; }
    // What the choice records, in the desktop's global points: the
    // display's frame, or the area on it.
    virtual QRectF captureRect() const { return {}; }
};

// Virtually a RecordingInspections, so that a fake of the capture engine
// can take its inspections from the library's fake.
class CaptureServices : public virtual RecordingInspections {
public:
    virtual ~CaptureServices() = default;

    // On Wayland the desktop asks in its own dialog which display or window
    // to record; the source lists then hold that one choice.
    virtual bool choosesInSystemDialog() = 0;
    // A picture of the display the desktop shares for area recordings (its
    // dialog may ask first); fails with CancellationError when the user
    // cancels it, otherwise with the user's sentence. Only where the system
    // dialog chooses.
    virtual QFuture<QImage> displayPicture() = 0;
    // Where the system dialog chooses: asks the desktop for the source of
    // `options` (its dialog, or the last choice restored without one), for
    // a run to record. Fails with CancellationError when the user cancels
    // the dialog, otherwise with the user's sentence. Elsewhere nothing
    // (null): the run finds its source itself.
    virtual QFuture<std::shared_ptr<ChosenSource>> chooseSource(const RecordingOptions& options) = 0;
    // Where the system dialog chooses and keeps the display chosen last time
    // (CaptureSources::Lists::displayKept): asks the desktop's dialog again
    // which display to record from now on. Fails with CancellationError when
    // the user cancels it (the earlier choice stays), otherwise with the
    // user's sentence. Elsewhere there is nothing to ask.
    virtual QFuture<void> chooseAnotherDisplay() = 0;

    virtual PermissionStatus screenRecordingStatus() = 0;
    virtual QFuture<bool> requestScreenRecording() = 0;
    // The user's sentence when screen recording is refused, saying how this
    // desktop allows it.
    virtual QString screenRecordingDenied() = 0;

    // Fails with the user's sentence when the displays cannot be listed.
    virtual QFuture<CaptureSources::Lists> loadSources() = 0;
    // Calls `changed` on the main thread whenever a display comes or goes or
    // changes its size or place, or a window opens, closes, is minimised or
    // restored, until the returned watch is dropped; none where the sources
    // are not followed.
    virtual std::unique_ptr<QObject> watchSources(std::function<void()> changed)
    {
        (void)changed;
        return nullptr;
    }
    // Calls `changed` on the main thread, at most about once a second, when
    // the preview of `source` may have changed, until the returned watch is
    // dropped; none where changes are not told.
    virtual std::unique_ptr<QObject> watchPicture(const RecordingOptions::Source& source, std::function<void()> changed)
    {
        (void)source;
        (void)changed;
        return nullptr;
    }
    // The id of the listed display that is the screen Qt names `screenName`.
    virtual std::optional<uint32_t> displayID(const QString& screenName) = 0;
    // Throws the user's sentence when the sound `options` ask for cannot be
    // recorded (no sound server runs); asked before a countdown.
    virtual void checkSound(const RecordingOptions& options) = 0;
    virtual std::vector<DeviceInfo> microphones() = 0;
    virtual std::vector<DeviceInfo> cameras() = 0;
    virtual std::optional<QString> defaultMicrophoneID() = 0;
    virtual std::optional<QString> defaultCameraID() = 0;

    // A screenshot of the source at most `maxWidth` pixels wide; may fail.
    virtual QFuture<QImage> previewImage(const RecordingOptions::Source& source, int maxWidth) = 0;
    virtual QFuture<QHash<uint32_t, QImage>> windowThumbnails(const std::vector<uint32_t>& windowIDs, int maxWidth) = 0;

    // A run whose bundle will be a new folder inside `directory`. It records
    // `chosen` when given (the desktop is not asked again), else it asks
    // the desktop itself where the system dialog chooses.
    virtual std::unique_ptr<RecordingRun> makeRun(
        const RecordingOptions& options, const QString& directory, std::shared_ptr<ChosenSource> chosen)
        = 0;

    virtual QStringList unfinished(const QString& folder) = 0;
    // Throws when the bundle cannot be completed.
    virtual void recover(const QString& bundle) = 0;

    // The capture engine of this system (shared, stateless).
    static std::shared_ptr<CaptureServices> system();
};

} // namespace orlentis
