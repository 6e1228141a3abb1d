#include "RecorderUI/RecorderModel.h"

#include "OrlentisCore/Cancellation.h"
#include "OrlentisCore/Error.h"
#include "RecorderKit/RecorderError.h"
#include "RecorderKit/session/RecordingSession.h"
#include "RecordingBundle/BundleFile.h"
#include "RecordingBundle/BundlePath.h"
#include "UnfinishedRecordings.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <utility>

namespace orlentis {

RecorderModel::RecorderModel(Environment environment, QObject* parent)
    : QObject(parent)
    , m_environment(std::move(environment))
    , m_choices(new RecorderChoices(m_environment.settings, m_environment.capture, this))
    , m_sources(new RecorderSources(
          m_environment.capture, *m_choices, m_environment.screens, [this] { return m_phase.is(Phase::Kind::idle); },
          [this] { return isBusy(); }, this))
    , m_pauses(new RecordingPauses(this))
{
    connect(m_sources, &RecorderSources::failed, this, [this](const QString& message) { setErrorMessage(message); });
    // Said unless the page says something already: a recording that stopped
    // because its display went away has told why.
    connect(m_sources, &RecorderSources::displayGone, this, [this](const QString& message) {
        if (!m_errorMessage)
            setChoiceMessage(message);
    });
    // What was said of a display or window no longer there is past once
    // another is chosen (or the lists dropped it).
    const auto choiceChanged = [this] {
        if (m_errorAboutChoice)
            setErrorMessage(std::nullopt);
    };
    connect(m_choices, &RecorderChoices::modeChanged, this, choiceChanged);
    for (auto signal : {&RecorderSources::displayIDChanged, &RecorderSources::windowIDChanged, &RecorderSources::areaChanged})
        connect(m_sources, signal, this, choiceChanged);
}

RecorderModel::~RecorderModel() = default;

void RecorderModel::setChoiceMessage(const QString& message)
{
    setErrorMessage(message);
    m_errorAboutChoice = true;
}

void RecorderModel::setErrorMessage(const std::optional<QString>& message, bool offersRecordingWithoutSound)
{
    m_errorAboutChoice = false;
    offersRecordingWithoutSound = offersRecordingWithoutSound && message;
    if (m_errorMessage != message || m_offersWithoutSound != offersRecordingWithoutSound) {
        m_errorMessage = message;
        m_offersWithoutSound = offersRecordingWithoutSound;
        emit errorMessageChanged();
    }
}

void RecorderModel::setPhase(const Phase& phase)
{
    if (m_phase == phase)
        return;
    const bool wasBusy = isBusy();
    m_phase = phase;
    emit phaseChanged();
    if (wasBusy != isBusy())
        emit busyChanged();
}

void RecorderModel::setStarting(bool starting)
{
    if (m_starting == starting)
        return;
    const bool wasBusy = isBusy();
    m_starting = starting;
    if (wasBusy != isBusy())
        emit busyChanged();
}

void RecorderModel::setUnattendedBundle(const std::optional<QString>& bundle)
{
    if (m_unattendedBundle == bundle)
        return;
    const bool wasBusy = isBusy();
    m_unattendedBundle = bundle;
    if (wasBusy != isBusy())
        emit busyChanged();
}

bool RecorderModel::isRecordingInto(const QString& bundle) const
{
    const QString wanted = QDir::cleanPath(QFileInfo(bundle).absoluteFilePath());
    const auto same = [&](const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()) == wanted; };
    return (m_session && same(m_session->bundlePath())) || (m_unattendedBundle && same(*m_unattendedBundle));
}

bool RecorderModel::hasRecording() const
{
    // Between the stop and the end of the finish the session is gone but the
    // phase is not idle yet: the report is still to be written.
    return m_session || m_unattendedBundle || m_phase.is(Phase::Kind::recording) || m_phase.is(Phase::Kind::stopping);
}

bool RecorderModel::writeReport(const QString& bundle, const QString& report)
{
    try {
        BundleFile::write(BundlePath::of(bundle, QStringLiteral("report.txt")), report.toUtf8());
        return true;
    } catch (const FileError&) {
        return false;
    }
}

bool RecorderModel::isBusy() const
{
    return !m_phase.is(Phase::Kind::idle) || m_starting || m_unattendedBundle.has_value();
}

void RecorderModel::setLastRecording(std::optional<LastRecording> last)
{
    m_lastRecording = std::move(last);
    emit lastRecordingChanged();
}

MainTask RecorderModel::chooseArea(std::shared_ptr<bool> unavailable)
{
    if (!m_phase.is(Phase::Kind::idle) || isBusy())
        co_return;
    setPhase(Phase::selectingArea());
    hideOwnWindows();
    std::optional<AreaSelection> selection;
    // Where the desktop chooses, the area is drawn on the picture of the
    // display it shares; where it gives none, areas need X11.
    QImage display;
    bool choosing = !m_environment.screens().isEmpty();
    if (choosing && choosesInSystemDialog()) {
        try {
            auto taking = m_environment.capture->displayPicture();
            display = co_await awaitFuture(this, std::move(taking));
        } catch (const CancellationError&) {
            choosing = false;
        } catch (const std::exception& error) {
            choosing = false;
            setErrorMessage(tr("Area needs X11 here: the desktop gave no picture of the display. %1").arg(localizedDescription(error)));
            if (unavailable)
                *unavailable = true;
        }
    }
    // Without a screen to drag on the selection ends as cancelled.
    if (choosing) {
        m_areaSelector = display.isNull() ? m_environment.makeAreaSelector() : m_environment.makePictureAreaSelector(display);
        if (m_areaSelector) {
            try {
                auto selecting = m_areaSelector->run();
                selection = co_await awaitFuture(this, std::move(selecting));
            } catch (const std::exception&) {
                selection.reset();
            }
            m_areaSelector.reset();
        }
    }
    if (selection) {
        m_sources->setArea(selection);
        m_sources->setDisplayID(selection->displayID);
    }
    restoreHiddenWindows();
    setPhase(Phase::idle());
    // The display the desktop shared is listed with its frame from now on.
    if (!display.isNull()) {
        auto listing = m_sources->refreshSources().future();
        co_await awaitFuture(this, std::move(listing));
    }
    auto previewing = m_sources->refreshPreview().future();
    co_await awaitFuture(this, std::move(previewing));
}

MainTask RecorderModel::chooseAnotherDisplay()
{
    if (!m_phase.is(Phase::Kind::idle) || isBusy() || m_choosingDisplay)
        co_return;
    m_choosingDisplay = true;
    std::optional<QString> failure;
    bool chosen = true;
    try {
        auto asking = m_environment.capture->chooseAnotherDisplay();
        co_await awaitFuture(this, std::move(asking));
    } catch (const CancellationError&) {
        chosen = false;
    } catch (const std::exception& error) {
        chosen = false;
        failure = localizedDescription(error);
    }
    m_choosingDisplay = false;
    if (failure)
        setErrorMessage(failure);
    if (!chosen)
        co_return;
    // The display the desktop keeps now is listed by its name.
    auto listing = m_sources->refreshSources().future();
    co_await awaitFuture(this, std::move(listing));
    auto previewing = m_sources->refreshPreview().future();
    co_await awaitFuture(this, std::move(previewing));
}

QString RecorderModel::recordingsFolder() const
{
    return m_environment.recordingsFolder();
}

void RecorderModel::openRecordingsFolder()
{
    const QString folder = recordingsFolder();
    QDir().mkpath(folder);
    m_environment.openFolder(folder);
}

// --- The recording ----------------------------------------------------------

MainTask RecorderModel::start(StartedFrom from, bool withSound)
{
    // One start at a time: a second start while the first waits for its
    // permission, countdown or session is refused, as is one beside an
    // unattended recording.
    if (!m_phase.is(Phase::Kind::idle) || m_starting || m_unattendedBundle)
        co_return;
    std::optional<RecordingOptions> options = m_sources->makeOptions();
    if (!options)
        co_return;
    if (!withSound) {
        options->systemAudio = false;
        options->microphoneID.reset();
    }
    setStarting(true);
    m_startWithdrawn = false;
    setErrorMessage(std::nullopt);
    // A folder that cannot take the recording, or sound that cannot be
    // recorded, is said now, not after the permission, the desktop's dialog
    // and the countdown.
    try {
        RecordingSession::checkFolder(recordingsFolder());
    } catch (const std::exception& error) {
        abandonStart(error, from);
        co_return;
    }
    try {
        m_environment.capture->checkSound(*options);
    } catch (const std::exception& error) {
        abandonStart(error, from, true);
        co_return;
    }

    bool granted = false;
    try {
        auto asking = m_environment.capture->requestScreenRecording();
        granted = co_await awaitFuture(this, std::move(asking));
    } catch (const std::exception&) {
        granted = false;
    }
    // The shortcut was pressed again meanwhile: nothing was hidden yet.
    if (m_startWithdrawn) {
        setStarting(false);
        co_return;
    }
    if (!granted) {
        setStarting(false);
        setErrorMessage(m_environment.capture->screenRecordingDenied());
        if (from == StartedFrom::shortcut && !m_quitting)
            m_environment.showRecorderPage();
        co_return;
    }

    hideOwnWindows();
    // Where the desktop asks in its own dialog which display or window to
    // record, it asks now, so that the countdown counts down to what the
    // user chose; the run then records that choice without asking again.
    std::shared_ptr<ChosenSource> chosen;
    if (choosesInSystemDialog()) {
        try {
            auto choosing = m_environment.capture->chooseSource(*options);
            chosen = co_await awaitFuture(this, std::move(choosing));
        } catch (const std::exception& error) {
            abandonStart(error, from);
            co_return;
        }
        // Pressed again while the dialog was up: the desktop's choice goes unused.
        if (m_startWithdrawn) {
            abandonStart(CancellationError(), from);
            co_return;
        }
    }
    if (m_choices->countdown() > 0) {
        // On the display the desktop's dialog has just chosen, where it did.
        QScreen* screen = m_sources->countdownScreen(*options, chosen.get());
        m_countdownOverlay = m_environment.makeCountdown(m_choices->countdown(), screen);
        m_countdownOverlay->setCentre(m_sources->countdownCentre(*options, screen, chosen.get()));
        emit countdownOverlayChanged();
        QPointer<RecorderModel> self(this);
        // Named first: the compiler destroys temporaries of an awaited
        // expression that hold lambdas twice.
        CountdownOverlay::ShowNumber show = [self](int number) {
            if (self)
                self->showCountdownNumber(number);
        };
        QFuture<bool> counting = m_countdownOverlay->run(std::move(show));
        bool completed = false;
        try {
            completed = co_await awaitFuture(this, std::move(counting));
        } catch (const std::exception&) {
            completed = false;
        }
        m_countdownOverlay.reset();
        emit countdownOverlayChanged();
        if (!completed) {
            setStarting(false);
            setPhase(Phase::idle());
            restoreHiddenWindows();
            co_return;
        }
    }

    // A window of Orlentis brought back during the countdown (a launch)
    // leaves the screen before the first picture, as at a resume.
    if (hideOwnWindows())
        co_await sleepFor(this, windowsGoneMilliseconds);
    if (m_startWithdrawn) {
        abandonStart(CancellationError(), from);
        co_return;
    }

    // The application began to quit while the source was chosen: nothing is recorded.
    if (m_quitting) {
        setStarting(false);
        setPhase(Phase::idle());
        co_return;
    }
    const QString folder = recordingsFolder();
    m_session = m_environment.capture->makeRun(*options, folder, std::move(chosen));
    RecordingRun* run = m_session.get();
    QPointer<RecorderModel> self(this);
    run->onUnexpectedStop = [self, run](const QString& message) {
        if (self)
            self->handleUnexpectedStop(run, message);
    };
    run->onNotice = [self](const QString& message) {
        if (self)
            self->setErrorMessage(message);
    };
    emit sessionChanged();

    try {
        auto starting = run->start();
        co_await awaitFuture(this, std::move(starting));
    } catch (const std::exception& error) {
        // The run removed what it had begun of its bundle; it goes when this task ends.
        std::shared_ptr<RecordingRun> failed;
        if (m_session.get() == run) {
            failed = std::move(m_session);
            emit sessionChanged();
        }
        abandonStart(error, from);
        co_return;
    }
    if (m_session.get() != run) {
        setStarting(false);
        co_return; // finished meanwhile (the capture ended while starting)
    }
    if (m_startWithdrawn) {
        // The press reached the run only once its capture had begun: it
        // stops, and what it took goes, as if it had never started.
        const std::shared_ptr<RecordingRun> withdrawn(std::move(m_session));
        emit sessionChanged();
        try {
            auto stopping = withdrawn->stop();
            co_await awaitFuture(this, std::move(stopping));
        } catch (const std::exception&) {
            // A run that took no picture has already removed its bundle.
        }
        QDir(withdrawn->bundlePath()).removeRecursively();
        abandonStart(CancellationError(), from);
        co_return;
    }
    setStarting(false);

    const QDateTime start = m_environment.now();
    m_pauses->reset();
    setPhase(Phase::recording(start));
    RecordingStatusItem::Actions actions;
    actions.elapsed = [self] { return self ? self->elapsedNow() : 0.0; };
    actions.stopShortcut = stopShortcut();
    actions.showsControls = hasTray() || minimisesWindows();
    actions.onPause = [self] {
        if (self)
            self->togglePause();
    };
    actions.onStop = [self] {
        if (self) {
            QTimer::singleShot(0, self.data(), [self] {
                if (self)
                    self->stopRecording();
            });
        }
    };
    m_statusItem = m_environment.makeStatusItem(std::move(actions));
    emit statusItemChanged();
}

QString RecorderModel::stopShortcut() const
{
    return m_hotKey && m_hotKey->isRegistered() ? GlobalHotKey::recorderShortcut().display : QString();
}

void RecorderModel::abandonStart(const std::exception& error, StartedFrom from, bool offersWithoutSound)
{
    setStarting(false);
    setPhase(Phase::idle());
    restoreHiddenWindows();
    // A source dialog the user cancelled is no failure to report.
    if (dynamic_cast<const CancellationError*>(&error))
        return;
    const auto* recorderError = dynamic_cast<const RecorderError*>(&error);
    if (recorderError && recorderError->errorCase() == RecorderError::Case::sourceNotFound)
        setChoiceMessage(localizedDescription(error));
    else
        setErrorMessage(localizedDescription(error), offersWithoutSound);
    // The shortcut may have been pressed with another page shown or the
    // window closed: the reason goes where the user sees it.
    if (from == StartedFrom::shortcut && !m_quitting)
        m_environment.showRecorderPage();
}

void RecorderModel::showCountdownNumber(int number)
{
    setPhase(Phase::countdown(number));
}

void RecorderModel::togglePause()
{
    if (!m_session || !m_phase.is(Phase::Kind::recording) || m_resuming)
        return;
    if (m_pauses->isPaused()) {
        resume();
        return;
    }
    m_session->pause();
    m_pauses->pause(m_environment.now());
    if (m_statusItem)
        m_statusItem->setPaused(true);
}

void RecorderModel::pauseForOwnWindow()
{
    // While a resume waits for the windows to go, it looks again for shown ones.
    if (m_session && m_phase.is(Phase::Kind::recording) && !m_pauses->isPaused() && !m_resuming)
        togglePause();
}

MainTask RecorderModel::resume()
{
    // While paused the user may have brought a window of Orlentis back
    // (launching it again, which pauses first): it leaves the
    // screen as at the start, and the recording goes on only once the
    // desktop has drawn the screen without it, also when one showed again
    // meanwhile.
    while (hideOwnWindows()) {
        RecordingRun* run = m_session.get();
        m_resuming = true;
        co_await sleepFor(this, windowsGoneMilliseconds);
        m_resuming = false;
        if (m_session.get() != run || !m_phase.is(Phase::Kind::recording) || !m_pauses->isPaused())
            co_return; // stopped meanwhile
    }
    m_session->resume();
    m_pauses->resume(m_environment.now());
    if (m_statusItem)
        m_statusItem->setPaused(false);
}

double RecorderModel::elapsed(const QDateTime& at) const
{
    return m_phase.is(Phase::Kind::recording) ? m_pauses->elapsed(m_phase.started, at) : 0;
}

MainTask RecorderModel::stopRecording()
{
    if (!m_session || !m_phase.is(Phase::Kind::recording))
        co_return;
    setPhase(Phase::stopping());
    RecordingRun* run = m_session.get();
    try {
        auto stopping = run->stop();
        co_await awaitFuture(this, std::move(stopping));
    } catch (const std::exception& error) {
        // The finish runs the same way whether or not the run wrote its
        // manifest; the user learns why it could not (a full disk).
        setErrorMessage(localizedDescription(error));
    }
    auto finishing = finish(run).future();
    co_await awaitFuture(this, std::move(finishing));
}

MainTask RecorderModel::finish(RecordingRun* run)
{
    // Each run is finished once, by whichever of the stop and the unexpected
    // stop comes first: the session is cleared before anything is awaited.
    if (!run || m_session.get() != run)
        co_return;
    // The run lives on in this task until the finish is done.
    const std::shared_ptr<RecordingRun> ended(std::move(m_session));
    emit sessionChanged();
    if (m_statusItem) {
        m_statusItem->remove();
        m_statusItem.reset();
        emit statusItemChanged();
    }
    m_pauses->end();

    const QString bundle = ended->bundlePath();
    // A run that recorded nothing leaves no bundle (RecordingRun::stop):
    // there is no report, card or editor, only the reason on the page.
    if (!QFileInfo::exists(bundle)) {
        setPhase(Phase::idle());
        if (m_quitting)
            co_return;
        restoreHiddenWindows();
        m_environment.showRecorderPage();
        co_return;
    }
    auto reporting = m_environment.capture->report(bundle);
    const QString report = co_await awaitFuture(this, std::move(reporting));
    writeReport(bundle, report); // a failed write is not worth more than the recording
    auto picturing = m_environment.capture->thumbnail(bundle, QSizeF(640, 640));
    const std::optional<QImage> thumbnail
        = co_await awaitFuture(this, std::move(picturing));
    auto measuring = m_environment.capture->duration(bundle);
    const std::optional<double> duration = co_await awaitFuture(this, std::move(measuring));
    setLastRecording(LastRecording {bundle, thumbnail, duration});
    setPhase(Phase::idle());
    // The application ends right after: nothing to show any more.
    if (m_quitting)
        co_return;
    restoreHiddenWindows();
    m_environment.activateApplication();
    m_environment.openEditor(bundle);
}

void RecorderModel::handleUnexpectedStop(RecordingRun* run, const QString& message)
{
    // The bundle's manifest keeps the same sentence: the editor opened on
    // it says it too, where the page may never be seen.
    setErrorMessage(RecordingSession::stopReason(message));
    QPointer<RecorderModel> self(this);
    QTimer::singleShot(0, this, [self, run] {
        if (self)
            self->finish(run);
    });
}

MainTask RecorderModel::toggleRecording()
{
    switch (m_phase.kind) {
    case Phase::Kind::idle: {
        if (m_starting) {
            withdrawStart();
            co_return;
        }
        // An unattended recording owns the recorder.
        if (m_unattendedBundle)
            co_return;
        if (!m_sources->hasSource()) {
            QFuture<void> refreshing = m_sources->refreshSources().future();
            co_await awaitFuture(this, std::move(refreshing));
        }
        if (!m_phase.is(Phase::Kind::idle) || m_quitting)
            co_return;
        // What is missing is the area: it is dragged at once, and recorded
        // once dragged. Escape leaves it at that; a selection that cannot
        // be shown leaves its reason on the page.
        if (!m_sources->hasSource() && m_choices->mode() == Mode::area) {
            auto unavailable = std::make_shared<bool>(false);
            QFuture<void> selecting = chooseArea(unavailable).future();
            co_await awaitFuture(this, std::move(selecting));
            if (*unavailable)
                m_environment.showRecorderPage();
            if (!m_phase.is(Phase::Kind::idle) || !m_sources->hasSource() || m_quitting)
                co_return;
        }
        if (m_sources->hasSource()) {
            QFuture<void> starting = start(StartedFrom::shortcut).future();
            co_await awaitFuture(this, std::move(starting));
        } else {
            // The page says what is missing (no display listed, no window chosen).
            m_environment.showRecorderPage();
        }
        break;
    }
    case Phase::Kind::countdown:
        // The last number stays shown while the capture starts.
        if (m_countdownOverlay)
            cancelCountdown();
        else
            withdrawStart();
        break;
    case Phase::Kind::recording: {
        QFuture<void> stopping = stopRecording().future();
        co_await awaitFuture(this, std::move(stopping));
        break;
    }
    case Phase::Kind::selectingArea:
    case Phase::Kind::stopping:
        break;
    }
}

void RecorderModel::withdrawStart()
{
    if (m_countdownOverlay) {
        cancelCountdown();
    } else if (m_session) {
        // A run that is starting ends at once and removes what it began.
        m_startWithdrawn = true;
        m_session->stop();
    } else {
        // Where the start waits for an answer (the permission, the
        // desktop's dialog) it goes back to idle once it has it; pressed
        // once more before, the start goes on with that answer.
        m_startWithdrawn = !m_startWithdrawn;
    }
}

void RecorderModel::cancelCountdown()
{
    if (m_countdownOverlay)
        m_countdownOverlay->cancel();
}

MainTask RecorderModel::endForQuit()
{
    m_quitting = true;
    cancelCountdown();
    emit quitting();
    while (hasRecording()) {
        if (m_session && m_phase.is(Phase::Kind::recording)) {
            auto stopping = stopRecording().future();
            co_await awaitFuture(this, std::move(stopping));
        } else {
            // A start, a stop or a finish under way, or the unattended
            // recording winding down: each ends by itself.
            co_await sleepFor(this, 50);
        }
    }
}

void RecorderModel::installHotKey()
{
    QPointer<RecorderModel> self(this);
    m_hotKey = m_environment.registerHotKey(GlobalHotKey::recorderShortcut(), [self] {
        if (self) {
            QTimer::singleShot(0, self.data(), [self] {
                if (self)
                    self->toggleRecording();
            });
        }
    });
    emit hotKeyChanged();
}

void RecorderModel::recoverUnfinished()
{
    // Each becomes in turn the last recording, also one that could not be
    // finished: the user can look at it.
    const UnfinishedRecordings unfinished(*m_environment.capture);
    const std::optional<QString> failures = unfinished.finish(recordingsFolder(), [this](const QString& bundle) {
        setLastRecording(LastRecording {bundle, std::nullopt, std::nullopt});
    });
    if (failures)
        setErrorMessage(*failures);
}

} // namespace orlentis
