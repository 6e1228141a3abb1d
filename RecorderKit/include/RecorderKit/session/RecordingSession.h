// One recording, from the recorder's request until its bundle is complete:
// asks for the permissions its options need, has its capture back-end find
// the screen to record, makes one track writer per track, starts the camera,
// the pointer event recorder, the sound streams and the screen capture,
// pauses and resumes, and on stop finishes every track at one common end
// time. The bundle on disk is its keeper's (BundleKeeper): the folder (never
// reusing one), marked as being recorded for every process of the user until
// it is complete, recovery.json while recording, the room kept so that a
// recording stopped by a full disk still gets its project.json saying why it
// stopped, and project.json, after which recovery.json goes. Lives on the
// main thread.
#pragma once

#include "OrlentisCore/ToolManifest.h"
#include "RecorderKit/CameraRecorder.h"
#include "RecorderKit/CaptureBackend.h"
#include "RecorderKit/CaptureSetup.h"
#include "RecorderKit/EventRecorder.h"
#include "RecorderKit/PauseClock.h"
#include "RecorderKit/RecorderError.h"
#include "RecordingBundle/BundleKeeper.h"
#include "RecordingBundle/RecordingManifest.h"
#include "RecorderKit/RecordingOptions.h"
#include "RecorderKit/ScreenCapture.h"
#include "RecorderKit/SoundCaptures.h"
#include "RecorderKit/TrackWriter.h"

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <exception>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <vector>

template <typename T>
class QPromise;

namespace orlentis {

class RecordingSession : public QObject {
    Q_OBJECT
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
public:
    enum class State { idle,
        starting,
        recording,
        stopping,
        finished };
    Q_ENUM(State)

    // Nothing is created on disk until start(). The back-end is this
    // desktop's unless another is given.
    RecordingSession(RecordingOptions options, const QString& directory, QObject* parent = nullptr,
        std::shared_ptr<CaptureBackend> backend = CaptureBackend::forThisDesktop());
    ~RecordingSession() override;

    const RecordingOptions& options() const { return m_options; }
    // The bundle folder; gets " (1)", " (2)", … when start() finds the name taken.
    const QString& bundlePath() const { return m_bundlePath; }
    State state() const { return m_state; }
    const std::optional<RecordingManifest>& manifest() const { return m_manifest; }
    const std::vector<std::unique_ptr<TrackWriter>>& writers() const { return m_writers; }
    const std::shared_ptr<PauseClock>& pauseClock() const { return m_pauseClock; }
    // The running screen capture, while recording.
    const ScreenCapture* screenRecorder() const { return m_screen.get(); }

    // Called on the main thread after the capture stopped by itself, or a
    // track could not be written (the session then stops at once), and the
    // bundle was completed as far as it could be, with the cause.
    std::function<void(const std::exception& error)> onUnexpectedStop;
    // Called on the main thread, while it records, with what the user must
    // know at once: a track's file moved or deleted by another program, or
    // a recording other programs cannot see being made.
    std::function<void(const QString& message)> onNotice;

    // Finishes with the state recording, or fails with the state finished and
    // nothing of the bundle left behind (RecorderError::alreadyStarted leaves
    // the state as it was). A stop() during the start cancels it: the start
    // then fails with CancellationError.
    QFuture<void> start();
    // The completed manifest, or the current one when there is nothing to
    // stop. Fails (with the state finished) when project.json could not be
    // written or did not read back, and recovery.json then stays so that the
    // bundle can be recovered; and with RecorderError::noPicture when the
    // screen got no picture: the completed bundle then keeps what the other
    // tracks recorded, and is gone when they recorded nothing either.
    QFuture<std::optional<RecordingManifest>> stop();
    void pause();
    void resume();
    bool isPaused() const { return m_pauseClock->isPaused(); }

    // "Recording 2026-03-14 at 09.05.07.orrec" for that local time.
    static QString bundleName(const QDateTime& localTime);
    // What the user is told when the files of the bundle at `bundlePath`
    // could not be written: that the recording couldn't be written to its
    // folder and why (writeFailureMessage: a full disk, no permission, …),
    // with the error's own text as details.
    static FileError writeFailure(const QString& bundlePath, const std::exception& error);
    // The sentence the user is told when `error` stopped a recording the
    // user did not stop ("Recording stopped: the disk is full."), kept as
    // the manifest's stopReason.
    static QString stopReason(const std::exception& error);
    // The same from the cause's own sentence ("The display was
    // disconnected."); a sentence that is one already stays as it is.
    static QString stopReason(const QString& cause);
    // What can be known of `directory` before a recording into it starts:
    // that it can be made, written into, and has room for the start of a
    // recording (minimumFreeBytes). Throws writeFailure()'s error, as the
    // start would fail later.
    static void checkFolder(const QString& directory);
    // Whether the sound `options` ask for can be recorded: a sound server
    // answers (pulse::checkServer(), whose errors it throws). Nothing to
    // check without sound.
    static void checkSound(const RecordingOptions& options);
    static constexpr qint64 minimumFreeBytes = qint64(8) << 20;
    // The manifest a recording of these tracks starts with (its first
    // recovery.json), and the one it ends with once its writers have
    // finished (its project.json).
    static RecordingManifest startingManifest(
        const RecordingOptions& options, const RecordingManifest::Source& source, const QStringList& tracks);
    static RecordingManifest completedManifest(RecordingManifest manifest, const std::vector<TrackWriter::Summary>& summaries);
    // What a track's manifest tells of media its writer dropped.
    static QString lossIncident(const QString& track, const TrackWriter::Loss& loss);

    // The screen chosen before the start (CaptureBackend::chooseScreen):
    // start() records it instead of asking the desktop again. Set before
    // start().
    void setChosenSource(std::shared_ptr<ScreenCapture> chosen) { m_chosen = std::move(chosen); }

    // Stand-ins for the camera and the pointer (tests, machines without them).
    void setCameraBackend(CameraBackend backend) { m_cameraBackend = std::move(backend); }
    void setPointerSource(std::shared_ptr<PointerSource> source) { m_pointerSource = std::move(source); }
    // The movie files of the tracks (tests may stand in slow ones).
    void setTrackOutput(TrackOutput::Factory factory) { m_trackOutput = std::move(factory); }

signals:
    void stateChanged(orlentis::RecordingSession::State state);

private:
    void setState(State state);
    void requestPermission(size_t index);
    void continueStart();
    void takeOpenedScreen(const QFuture<std::shared_ptr<ScreenCapture>>& opened);
    void startCapture(std::shared_ptr<ScreenCapture> screen);
    void failStart(std::exception_ptr error);
    // Runs a step that writes the bundle: its failure is told as writeFailure().
    void writingBundle(const std::function<void()>& write) const;
    TrackWriter* makeWriter(const QString& name, TrackWriter::Kind kind);
    void noteFirstSample(const QString& track, double hostStart);
    // Something happened to `track` at `time` (host seconds less pauses):
    // kept in the manifest, seconds after the screen track's start.
    void noteIncident(const QString& track, double time, const QString& what);
    void writeRecoveryFile();
    // Marks each track's file once it is there, so that it stays a part of
    // a recording being made wherever another program moves it, and says at
    // once when one was moved or deleted meanwhile.
    void watchTracks();
    // The marks go once the recording is finished or removed.
    void dropMarks();
    void tearDown();
    void handleUnexpectedStop(std::exception_ptr error);
    void handleTrackFailure(std::exception_ptr error);
    void completeStop(std::vector<TrackWriter::Summary> summaries, std::shared_ptr<QPromise<std::optional<RecordingManifest>>> promise);

    RecordingOptions m_options;
    const std::shared_ptr<CaptureBackend> m_backend;
    QString m_bundlePath;
    // The bundle's files on disk, once start() made its folder.
    std::optional<BundleKeeper> m_keeper;
    // Held from the bundle's making until its project.json is written.
    std::unique_ptr<WritingMark> m_recordingMark;
    struct TrackWatch {
        std::unique_ptr<WritingMark> mark; // from the file's making on
        bool told = false; // its move or removal is an incident already
    };
    std::map<QString, TrackWatch> m_trackWatches;
    // Where the system keeps no locks: told once the recording runs.
    QString m_unseenNotice;
    State m_state = State::idle;
    std::optional<RecordingManifest> m_manifest;
    std::vector<std::unique_ptr<TrackWriter>> m_writers;
    std::shared_ptr<ScreenCapture> m_screen;
    std::shared_ptr<ScreenCapture> m_chosen; // until the start takes it
    std::unique_ptr<SoundCaptures> m_sound;
    std::unique_ptr<CameraRecorder> m_camera;
    std::unique_ptr<EventRecorder> m_events;
    std::shared_ptr<PauseClock> m_pauseClock = std::make_shared<PauseClock>();
    std::shared_ptr<QPromise<void>> m_startPromise;
    // The permissions to ask for, in order, each with its refusal.
    std::vector<std::pair<Permission, std::function<RecorderError()>>> m_permissions;
    CameraBackend m_cameraBackend = CameraBackend::v4l2();
    std::shared_ptr<PointerSource> m_pointerSource;
    TrackOutput::Factory m_trackOutput = TrackOutput::movie();
    QFuture<std::optional<RecordingManifest>> m_stopFuture;
    std::shared_future<void> m_finishing;
    // Every track cuts a fragment on this one cadence while recording, so
    // that no track of a recording whose process dies loses more than the
    // last fragment's worth.
    QTimer m_fragmentClock;
};

} // namespace orlentis
