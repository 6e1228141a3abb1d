#include "RecorderKit/session/RecordingSession.h"

#include "OrlentisCore/MainThread.h"

#include "OrlentisCore/Cancellation.h"
#include "OrlentisCore/WorkerPool.h"
#include "OrlentisPlatform/PermissionCenter.h"
#include "RecordingBundle/EventsFile.h"
#include "OrlentisCore/NumberText.h"

#include <QCoreApplication>
#include <QDir>
#include <QFutureWatcher>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QPromise>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <future>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace orlentis {

RecordingSession::RecordingSession(
    RecordingOptions options, const QString& directory, QObject* parent, std::shared_ptr<CaptureBackend> backend)
    : QObject(parent)
    , m_options(std::move(options))
    , m_backend(std::move(backend))
    , m_bundlePath(QDir(directory).filePath(bundleName(QDateTime::currentDateTime())))
{
}

RecordingSession::~RecordingSession()
{
    tearDown();
    // The writers must outlive their finishing.
    if (m_finishing.valid())
        m_finishing.wait();
}

QString RecordingSession::bundleName(const QDateTime& localTime)
{
    return QStringLiteral("Recording ") + localTime.toString(QStringLiteral("yyyy-MM-dd 'at' HH.mm.ss"))
        + QStringLiteral(".orrec");
}

void RecordingSession::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged(state);
}

QFuture<void> RecordingSession::start()
{
    if (m_state != State::idle) {
        QPromise<void> refused;
        refused.start();
        refused.setException(std::make_exception_ptr(RecorderError::alreadyStarted()));
        refused.finish();
        return refused.future();
    }
    setState(State::starting);
    m_startPromise = std::make_shared<QPromise<void>>();
    m_startPromise->start();
    m_permissions = {{Permission::screenRecording, [backend = m_backend] { return backend->screenRecordingDenied(); }}};
    if (m_options.microphoneID)
        m_permissions.push_back({Permission::microphone, &RecorderError::microphoneDenied});
    if (m_options.cameraID)
        m_permissions.push_back({Permission::camera, &RecorderError::cameraDenied});
    const QFuture<void> future = m_startPromise->future();
    requestPermission(0);
    return future;
}

void RecordingSession::requestPermission(size_t index)
{
    if (index == m_permissions.size()) {
        continueStart();
        return;
    }
    PermissionCenter::request(m_permissions[index].first, this, [this, index](bool granted) {
        if (m_state != State::starting)
            return; // the start was cancelled meanwhile
        if (!granted) {
            failStart(std::make_exception_ptr(m_permissions[index].second()));
            return;
        }
        requestPermission(index + 1);
    });
}

void RecordingSession::writingBundle(const std::function<void()>& write) const
{
    try {
        write();
    } catch (const std::exception& error) {
        throw writeFailure(m_bundlePath, error);
    }
}

TrackWriter* RecordingSession::makeWriter(const QString& name, TrackWriter::Kind kind)
{
    auto writer = std::make_unique<TrackWriter>(name, QDir(m_bundlePath).filePath(TrackName::fileName(name)), kind, m_trackOutput);
    writer->pauseClock = m_pauseClock;
    QPointer<RecordingSession> self(this);
    writer->onFirstSample = [self](const QString& track, double hostStart) {
        postToMainThread(self, [track, hostStart](RecordingSession& session) { session.noteFirstSample(track, hostStart); });
    };
    writer->onFailure = [self](const QString&, std::exception_ptr error) {
        postToMainThread(self, [error](RecordingSession& session) { session.handleTrackFailure(error); });
    };
    writer->onLoss = [self](const QString& track, const TrackWriter::Loss& loss) {
        postToMainThread(self, [track, loss](RecordingSession& session) {
            session.noteIncident(track, loss.from, lossIncident(track, loss));
        });
    };
    m_writers.push_back(std::move(writer));
    return m_writers.back().get();
}

void RecordingSession::continueStart()
{
    if (auto chosen = std::exchange(m_chosen, nullptr)) {
        // Chosen before a countdown: the desktop may have stopped sharing meanwhile.
        if (const std::exception_ptr ended = chosen->endedBeforeStart()) {
            failStart(ended);
            return;
        }
        startCapture(std::move(chosen));
        return;
    }
    // The back-end finds the source (a desktop's dialog may ask the user, or
    // restore the last choice); nothing is on disk until it has answered.
    QFuture<std::shared_ptr<ScreenCapture>> opening = m_backend->openScreen(m_options);
    if (opening.isFinished()) {
        takeOpenedScreen(opening);
        return;
    }
    QPointer<RecordingSession> self(this);
    opening.then(this, [self](QFuture<std::shared_ptr<ScreenCapture>> opened) {
        if (self)
            self->takeOpenedScreen(opened);
    });
}

void RecordingSession::takeOpenedScreen(const QFuture<std::shared_ptr<ScreenCapture>>& opened)
{
    std::shared_ptr<ScreenCapture> screen;
    std::exception_ptr failure;
    try {
        screen = opened.result();
    } catch (...) {
        failure = std::current_exception();
    }
    // A stop meanwhile cancelled the start: the capture goes with `screen`.
    if (m_state != State::starting)
        return;
    if (failure) {
        failStart(failure);
        return;
    }
    startCapture(std::move(screen));
}

void RecordingSession::startCapture(std::shared_ptr<ScreenCapture> capture)
{
    try {
        const CaptureSetup& setup = capture->setup();
        writingBundle([this] {
            m_keeper = BundleKeeper::create(m_bundlePath);
            m_bundlePath = m_keeper->bundle();
            m_recordingMark = m_keeper->markRecording();
        });
        if (!m_recordingMark->isSeen())
            m_unseenNotice = QStringLiteral("Other programs can\u2019t see that this recording is being made (%1): "
                                            "don\u2019t move or clean up its folder until it has stopped.")
                                 .arg(m_recordingMark->unseenReason());

        TrackWriter* screen = makeWriter(TrackName::screen, TrackWriter::Kind::video(media::VideoCodec::h264, 0.08, m_options.fps));
        TrackWriter* system = m_options.systemAudio ? makeWriter(TrackName::system, TrackWriter::Kind::audio()) : nullptr;
        TrackWriter* mic = m_options.microphoneID ? makeWriter(TrackName::mic, TrackWriter::Kind::audio()) : nullptr;
        TrackWriter* camera
            = m_options.cameraID ? makeWriter(TrackName::camera, TrackWriter::Kind::video(media::VideoCodec::h264, 0.1, 30)) : nullptr;

        QStringList tracks;
        for (const auto& writer : m_writers)
            tracks.push_back(writer->name());
        const RecordingManifest manifest = startingManifest(m_options, setup.source, tracks);
        m_manifest = manifest;
        writingBundle([&] { m_keeper->writeRecovery(manifest); });
        writingBundle([this] { m_keeper->reserveRoom(); });

        capture->setWriter(screen);
        m_screen = std::move(capture);
        QPointer<RecordingSession> self(this);
        const auto stopped = [self](std::exception_ptr error) {
            postToMainThread(self, [error](RecordingSession& session) { session.handleUnexpectedStop(error); });
        };
        m_screen->onUnexpectedStop = stopped;
        const auto deviceChanged = [self, clock = m_pauseClock](const QString& track, double hostTime, const QString& what) {
            const double time = clock->timelineTime(hostTime);
            postToMainThread(self, [track, time, what](RecordingSession& session) { session.noteIncident(track, time, what); });
        };
        m_sound = std::make_unique<SoundCaptures>(setup.configuration, system, mic, stopped, deviceChanged);

        if (camera) {
            m_camera = std::make_unique<CameraRecorder>(*m_options.cameraID, camera, m_cameraBackend);
            m_camera->start();
        }

        // The capture's pointer: the X server's, or where the desktop keeps
        // it from other applications, the stream's cursor metadata (without
        // it the picture carries the pointer and the event file stays empty).
        const std::shared_ptr<PointerSource> pointer = m_pointerSource ? m_pointerSource : m_screen->pointerSource();
        m_events = std::make_unique<EventRecorder>(m_bundlePath, m_pauseClock, pointer);
        m_events->start();

        m_sound->start();
        m_screen->start();
        m_fragmentClock.setTimerType(Qt::PreciseTimer);
        m_fragmentClock.setInterval(int(TrackWriter::cutSeconds * 1000));
        m_fragmentClock.callOnTimeout(this, [this] {
            for (const auto& writer : m_writers)
                writer->cutFragment();
            watchTracks();
        });
        m_fragmentClock.start();
    } catch (...) {
        failStart(std::current_exception());
        return;
    }
    setState(State::recording);
    auto promise = std::exchange(m_startPromise, nullptr);
    promise->finish();
    if (!m_unseenNotice.isEmpty()) {
        qWarning("Orlentis: %s: %s", qUtf8Printable(m_bundlePath), qUtf8Printable(m_unseenNotice));
        if (onNotice)
            onNotice(m_unseenNotice);
    }
}

RecordingManifest RecordingSession::startingManifest(
    const RecordingOptions& options, const RecordingManifest::Source& source, const QStringList& tracks)
{
    RecordingManifest manifest;
    manifest.schema = 1;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    manifest.createdAt = QDateTime::fromSecsSinceEpoch(now.toSecsSinceEpoch(), Qt::UTC);
    manifest.finished = false;
    manifest.source = source;
    for (const QString& track : tracks)
        manifest.tracks.insert(track, {TrackName::fileName(track), {}, {}, {}, {}});
    manifest.events = EventsFile::fileName;
    manifest.showsPointer = options.showsPointer;
    manifest.mirrorsCamera = options.mirrorsCamera;
    return manifest;
}

RecordingManifest RecordingSession::completedManifest(
    RecordingManifest manifest, const std::vector<TrackWriter::Summary>& summaries)
{
    for (const auto& summary : summaries) {
        auto it = manifest.tracks.find(summary.name);
        if (it == manifest.tracks.end())
            continue;
        it->appended = summary.appended;
        it->dropped = summary.dropped;
        it->error = summary.error;
    }
    manifest.finished = true;
    return manifest;
}

void RecordingSession::failStart(std::exception_ptr error)
{
    tearDown();
    // Only a folder this session made goes; a name that was taken is never
    // touched. Its mark goes last: until the folder is gone, with its
    // recovery.json, nobody takes it for an unfinished recording.
    // The tracks' own marks go first: the folder's keeps everyone else away
    // until all of it is gone.
    m_trackWatches.clear();
    if (m_keeper)
        m_keeper->removeAll(m_recordingMark.get());
    dropMarks();
    setState(State::finished);
    if (auto promise = std::exchange(m_startPromise, nullptr)) {
        promise->setException(error);
        promise->finish();
    }
}

void RecordingSession::noteFirstSample(const QString& track, double hostStart)
{
    if (!m_manifest)
        return;
    auto it = m_manifest->tracks.find(track);
    if (it != m_manifest->tracks.end())
        it->hostStart = hostStart;
    writeRecoveryFile();
}

void RecordingSession::noteIncident(const QString& track, double time, const QString& what)
{
    if (!m_manifest)
        return;
    auto it = m_manifest->tracks.find(track);
    if (it == m_manifest->tracks.end())
        return;
    // The recording's timeline starts with its screen track; before the
    // screen's first picture is its start.
    const auto screenStart = m_manifest->tracks.value(TrackName::screen).hostStart;
    const double at = screenStart ? std::max(0.0, std::round((time - *screenStart) * 1000) / 1000) : 0.0;
    it->incidents.append({at, what});
    writeRecoveryFile();
}

void RecordingSession::watchTracks()
{
    for (const auto& writer : m_writers) {
        TrackWatch& watch = m_trackWatches[writer->name()];
        const QByteArray file = QFile::encodeName(writer->url());
        if (!watch.mark) {
            try {
                watch.mark = std::make_unique<WritingMark>(writer->url());
            } catch (const FileError&) {
                // Not made yet: its folder's mark covers it meanwhile.
            }
            continue;
        }
        struct stat held { };
        struct stat named { };
        const bool inPlace = ::fstat(watch.mark->descriptor(), &held) == 0 && held.st_nlink > 0
            && ::lstat(file.constData(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino;
        if (inPlace || watch.told)
            continue;
        watch.told = true;
        const QString what = held.st_nlink == 0
            ? QStringLiteral("Its file was deleted by another program while it was being recorded; it will be missing from the recording.")
            : QStringLiteral("Its file was moved out of the recording by another program while it was being recorded; it will be missing from the recording.");
        qWarning("Orlentis: %s: %s", file.constData(), qUtf8Printable(what));
        noteIncident(writer->name(), m_pauseClock->timelineTime(PauseClock::hostNow()), what);
        if (onNotice)
            onNotice(QStringLiteral("%1: %2").arg(TrackName::fileName(writer->name()), what));
    }
}

void RecordingSession::dropMarks()
{
    m_trackWatches.clear();
    m_recordingMark.reset();
}

void RecordingSession::writeRecoveryFile()
{
    if (m_state != State::starting && m_state != State::recording)
        return;
    try {
        m_keeper->writeRecovery(*m_manifest);
    } catch (const Error&) {
        // The earlier recovery.json stays; the next note writes again.
    }
}

QString RecordingSession::lossIncident(const QString& track, const TrackWriter::Loss& loss)
{
    if (track == TrackName::screen || track == TrackName::camera) {
        const QString of = track == TrackName::screen ? QStringLiteral("the screen") : QStringLiteral("the camera");
        return (loss.samples == 1 ? QStringLiteral("%1 picture of %2 was dropped.") : QStringLiteral("%1 pictures of %2 were dropped."))
            .arg(wholeText(loss.samples), of);
    }
    const QString of = track == TrackName::mic ? QStringLiteral("the microphone\u2019s sound") : QStringLiteral("the system sound");
    return QStringLiteral("%1 s of %2 was dropped.").arg(decimalText(loss.seconds, 2), of);
}

void RecordingSession::pause()
{
    if (m_state == State::recording)
        m_pauseClock->pause(PauseClock::hostNow());
}

void RecordingSession::resume()
{
    if (m_state == State::recording)
        m_pauseClock->resume(PauseClock::hostNow());
}

void RecordingSession::tearDown()
{
    m_fragmentClock.stop();
    m_chosen.reset();
    if (m_screen) {
        m_screen->stop();
        m_screen.reset();
    }
    if (m_sound) {
        m_sound->stop();
        m_sound.reset();
    }
    if (m_camera) {
        m_camera->stop();
        m_camera.reset();
    }
    if (m_events) {
        m_events->stop();
        m_events.reset();
    }
}

QFuture<std::optional<RecordingManifest>> RecordingSession::stop()
{
    if (m_state == State::starting) {
        // Cancel the start: it runs its failure path now, and its pending
        // permission answer finds the session no longer starting.
        failStart(std::make_exception_ptr(CancellationError()));
        return QtFuture::makeReadyFuture(m_manifest);
    }
    if (m_state == State::stopping)
        return m_stopFuture;
    if (m_state != State::recording)
        return QtFuture::makeReadyFuture(m_manifest);
    setState(State::stopping);
    m_pauseClock->resume(PauseClock::hostNow());
    const double endTime = std::round((PauseClock::hostNow() - m_pauseClock->totalPaused()) * 1e9) / 1e9;
    // Whatever the sources still deliver while they stop lies past the end.
    for (const auto& writer : m_writers)
        writer->endAt(endTime);
    // Pictures the desktop delivered that never reached the writer are
    // missing from the file as much as those the writer dropped.
    const std::shared_ptr<ScreenCapture> screen = m_screen;
    // The sound stops off the main thread: a device that delivers in bursts
    // hands over its last moments with its next burst, waited for there.
    std::shared_ptr<SoundCaptures> sound = std::move(m_sound);
    const double stoppedAt = PauseClock::hostNow();
    tearDown();
    const int64_t lost = screen ? screen->picturesLost() : 0;

    auto promise = std::make_shared<QPromise<std::optional<RecordingManifest>>>();
    promise->start();
    m_stopFuture = promise->future();
    std::vector<TrackWriter*> writers;
    for (const auto& writer : m_writers)
        writers.push_back(writer.get());
    QPointer<RecordingSession> self(this);
    auto finishing = std::make_shared<std::promise<void>>();
    m_finishing = finishing->get_future().share();
    // Finishing encodes what is still queued: off the main thread.
    WorkerPool::shared().start([self, writers, endTime, promise, finishing, lost, sound, stoppedAt] {
        if (sound)
            sound->stop(stoppedAt);
        std::vector<TrackWriter::Summary> summaries;
        for (TrackWriter* writer : writers) {
            summaries.push_back(writer->finish(endTime));
            if (summaries.back().name == TrackName::screen)
                summaries.back().dropped += lost;
        }
        finishing->set_value();
        postToMainThread([self, summaries = std::move(summaries), promise] {
            if (self) {
                self->completeStop(summaries, promise);
            } else {
                promise->addResult(std::nullopt);
                promise->finish();
            }
        });
    });
    return m_stopFuture;
}

void RecordingSession::completeStop(
    std::vector<TrackWriter::Summary> summaries, std::shared_ptr<QPromise<std::optional<RecordingManifest>>> promise)
{
    // A recording whose screen got no picture (stopped before the first one
    // reached its file, or a desktop that sends none while the screen stays
    // still) has nothing to play: its stop fails. What its other tracks
    // recorded is kept in the completed bundle; when they recorded nothing
    // either, the bundle goes, as a failed start's does.
    const auto screen = std::find_if(
        summaries.begin(), summaries.end(), [](const TrackWriter::Summary& s) { return s.name == TrackName::screen; });
    const bool hasPicture = screen != summaries.end() && screen->appended > 0;
    const std::exception_ptr noPicture = hasPicture ? nullptr
                                                    : std::make_exception_ptr(RecorderError::noPicture(
                                                        screen == summaries.end() ? QString() : screen->error.value_or(QString())));
    if (!hasPicture
        && std::none_of(summaries.begin(), summaries.end(), [](const TrackWriter::Summary& s) { return s.appended > 0; })) {
        m_trackWatches.clear();
        if (m_keeper)
            m_keeper->removeAll(m_recordingMark.get());
        dropMarks();
        setState(State::finished);
        promise->setException(noPicture);
        promise->finish();
        return;
    }
    const RecordingManifest manifest = completedManifest(*m_manifest, summaries);
    m_manifest = manifest;
    std::exception_ptr failure;
    // The tracks are done writing: their room is the manifest's now.
    m_keeper->releaseRoom();
    try {
        m_keeper->writeProject(manifest);
    } catch (const std::exception& error) {
        failure = std::make_exception_ptr(writeFailure(m_bundlePath, error));
    }
    // Recorded: from now on it is any other recording's peer (and, where
    // project.json could not be written, an unfinished one to recover).
    dropMarks();
    setState(State::finished);
    if (failure) {
        promise->setException(failure);
    } else if (noPicture) {
        promise->setException(noPicture);
    } else {
        promise->addResult(manifest);
    }
    promise->finish();
}

FileError RecordingSession::writeFailure(const QString& bundlePath, const std::exception& error)
{
    const QString folder = QDir::toNativeSeparators(QFileInfo(bundlePath).absolutePath());
    return orlentis::writeFailure(QStringLiteral("The recording couldn\u2019t be written to \u201C%1\u201D.").arg(folder), error);
}

void RecordingSession::handleTrackFailure(std::exception_ptr error)
{
    if (m_state != State::recording)
        return; // a stop is on its way; the track's summary keeps the error
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        handleUnexpectedStop(std::make_exception_ptr(writeFailure(m_bundlePath, failure)));
    }
}

void RecordingSession::checkFolder(const QString& directory)
{
    const QString bundle = QDir(directory).filePath(bundleName(QDateTime::currentDateTime()));
    const auto refuse = [&](const QString& what, int code) {
        throw writeFailure(bundle, FileError::fromErrno(what.arg(directory), code));
    };
    errno = 0;
    if (!QDir().mkpath(directory))
        refuse(QStringLiteral("Could not create %1"), errno ? errno : EACCES);
    const QByteArray path = QFile::encodeName(directory);
    if (::access(path.constData(), W_OK | X_OK) != 0)
        refuse(QStringLiteral("Could not write into %1"), errno);
    struct statvfs room { };
    if (::statvfs(path.constData(), &room) == 0 && qint64(room.f_bavail) * qint64(room.f_frsize) < minimumFreeBytes)
        refuse(QStringLiteral("Too little room in %1"), ENOSPC);
}

void RecordingSession::checkSound(const RecordingOptions& options)
{
    if (options.systemAudio || options.microphoneID)
        pulse::checkServer();
}

QString RecordingSession::stopReason(const std::exception& error)
{
    // A write that failed is told by its cause alone (the disk is full),
    // not by the folder it was written to.
    const QString cause = writeFailureReason(systemErrorNumber(error));
    return stopReason(cause.isEmpty() ? localizedDescription(error) : cause);
}

QString RecordingSession::stopReason(const QString& sentence)
{
    static const QString prefix = QStringLiteral("Recording stopped: ");
    QString cause = sentence.trimmed();
    if (cause.startsWith(prefix.trimmed(), Qt::CaseInsensitive))
        return cause;
    // "The disk is full." goes on the sentence as "the disk is full."; a
    // name that begins it ("PipeWire", "X") keeps its capitals.
    const QString first = cause.section(QLatin1Char(' '), 0, 0);
    if (first.size() > 1 && first.mid(1) == first.mid(1).toLower())
        cause[0] = cause[0].toLower();
    if (!cause.isEmpty() && !cause.endsWith(QLatin1Char('.')))
        cause += QLatin1Char('.');
    return prefix + cause;
}

void RecordingSession::handleUnexpectedStop(std::exception_ptr error)
{
    if (m_state != State::recording)
        return;
    // Kept in the manifest the stop writes: the editor says it.
    if (m_manifest) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            m_manifest->stopReason = stopReason(e);
        }
    }
    // After the bundle is complete, whether or not project.json could be written.
    auto* watcher = new QFutureWatcher<std::optional<RecordingManifest>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, error] {
        watcher->deleteLater();
        if (!onUnexpectedStop)
            return;
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            onUnexpectedStop(e);
        }
    });
    watcher->setFuture(stop());
}

} // namespace orlentis
