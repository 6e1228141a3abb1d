// The screen recorder's state on the main thread: the recording in progress
// from the start through the countdown, recording, pause and stop to the
// finished bundle, with the windows hidden meanwhile, the shortcut and the
// recovery of unfinished bundles. What to record and with which devices
// (RecorderChoices, persisted under "record."), the capturable sources with
// their previews (RecorderSources) and the recording's pauses
// (RecordingPauses) are parts of it: the views read, change and watch them
// through choices(), sources() and pauses(). One model per application,
// shared by the recorder page, the shortcut and launch automation.
#pragma once

#include "OrlentisCore/MainTask.h"
#include "OrlentisPlatform/GlobalHotKey.h"
#include "RecorderUI/AreaSelector.h"
#include "RecorderUI/CaptureServices.h"
#include "RecorderUI/CountdownOverlay.h"
#include "RecorderUI/LastRecording.h"
#include "RecorderUI/RecorderChoices.h"
#include "RecorderUI/RecorderEnvironment.h"
#include "RecorderUI/RecorderPhase.h"
#include "RecorderUI/RecorderSources.h"
#include "RecorderUI/RecordingPauses.h"
#include "RecorderUI/RecordingStatusItem.h"
#include "RecorderUI/WindowHider.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

namespace orlentis {

class RecorderModel : public QObject {
    Q_OBJECT

public:
    using Mode = RecorderChoices::Mode;
    using Phase = RecorderPhase;
    using LastRecording = orlentis::LastRecording;
    using Environment = RecorderEnvironment;

    explicit RecorderModel(Environment environment, QObject* parent = nullptr);
    ~RecorderModel() override;

    // --- Persisted choices (see RecorderChoices).
    RecorderChoices& choices() const { return *m_choices; }

    // --- Sources and devices (see RecorderSources).
    RecorderSources& sources() const { return *m_sources; }
    // Whether the desktop asks in its own dialog which display or window to
    // record (Wayland); the lists then hold that one choice.
    bool choosesInSystemDialog() const { return m_environment.capture->choosesInSystemDialog(); }

    // --- The recording.
    const Phase& phase() const { return m_phase; }
    const std::optional<LastRecording>& lastRecording() const { return m_lastRecording; }
    // Whether the recording is paused and for how long it was (see RecordingPauses).
    RecordingPauses& pauses() const { return *m_pauses; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    // `offersRecordingWithoutSound`: the message says that the sound asked
    // for cannot be recorded, and the page offers to record without it.
    void setErrorMessage(const std::optional<QString>& message, bool offersRecordingWithoutSound = false);
    bool offersRecordingWithoutSound() const { return m_offersWithoutSound; }
    RecordingRun* session() const { return m_session.get(); }
    RecordingStatusItem* statusItem() const { return m_statusItem.get(); }
    CountdownOverlay* countdownOverlay() const { return m_countdownOverlay.get(); }
    GlobalHotKey* hotKey() const { return m_hotKey.get(); }
    // The windows hidden for an area selection or a recording (see WindowHider).
    using HiddenWindow = WindowHider::HiddenWindow;
    const QList<HiddenWindow>& hiddenWindows() const { return m_windowHider.hidden(); }
    // Whether the recording's controls show in a tray (else in a window of their own).
    bool hasTray() const { return m_environment.hasTray && m_environment.hasTray(); }
    bool minimisesWindows() const { return !m_environment.minimisesWindows || m_environment.minimisesWindows(); }
    bool escapeCancelsCountdown() const
    {
        return !m_environment.escapeCancelsCountdown || m_environment.escapeCancelsCountdown();
    }
    // How the recorder's shortcut is shown while it is registered; empty
    // while the desktop gives it none.
    QString stopShortcut() const;

    // True while anything of a recording runs: a phase other than idle, a
    // start that has not reached its first number yet, or an unattended
    // recording of launch automation.
    bool isBusy() const;
    bool isStarting() const { return m_starting; }
    // Launch automation's own recording, outside the phases.
    bool isRecordingUnattended() const { return m_unattendedBundle.has_value(); }
    // The bundle of the unattended recording while it runs (set before it starts).
    const std::optional<QString>& unattendedBundle() const { return m_unattendedBundle; }
    void setUnattendedBundle(const std::optional<QString>& bundle);
    // Whether a recording of this model writes into `bundle` right now.
    bool isRecordingInto(const QString& bundle) const;
    // Whether a recording exists that quitting would cut short: one starting,
    // running, stopping or being finished, an unattended one included.
    bool hasRecording() const;

    // --- Operations (main thread).
    MainTask selectArea() { return chooseArea(nullptr); }
    // Where the desktop keeps the display chosen last time: asks its dialog
    // again which display to record, then lists the sources anew. A
    // cancelled dialog changes nothing.
    MainTask chooseAnotherDisplay();
    // Hides the application's windows shown now (see WindowHider::hide);
    // true when one was.
    bool hideOwnWindows() { return m_windowHider.hide(m_environment.ownWindows()); }
    void restoreHiddenWindows() { m_windowHider.restore(); }
    void openRecordingsFolder();
    QString recordingsFolder() const;

    // From the page's Record button: the page shows why a start failed.
    MainTask startRecording() { return start(StartedFrom::page); }
    // The same with neither the system sound nor a microphone, this once:
    // the choices stay for the recordings after it.
    MainTask startRecordingWithoutSound() { return start(StartedFrom::page, false); }
    MainTask stopRecording();
    // Pauses, or resumes once the windows shown during the pause are off
    // the screen (isResuming() meanwhile).
    void togglePause();
    // A window of this application is about to show (a later launch brings
    // it back): a recording under way pauses first, so that none of its
    // pictures has that window; Resume hides it again.
    void pauseForOwnWindow();
    bool isResuming() const { return m_resuming; }
    // How long a resume waits for the desktop to draw the screen without
    // the windows it hid.
    static constexpr int windowsGoneMilliseconds = 300;
    double elapsed(const QDateTime& at) const;
    double elapsedNow() const { return elapsed(m_environment.now()); }
    // The shortcut's toggle: starts, cancels the countdown or stops. Pressed
    // while a start is on its way (the permission, the desktop's dialog,
    // the wait for the windows to go, the capture starting), it withdraws
    // that start: nothing is recorded and no bundle is left. Where
    // it cannot start, the recorder's page opens and says what is missing;
    // in Area mode without an area the selection opens at once and its
    // area is recorded (Escape leaves it at that). A start from it that
    // fails opens the page with the reason.
    MainTask toggleRecording();
    // Sets the running countdown's cancelled flag.
    void cancelCountdown();
    // Ends the recorder's work because the application quits: a countdown is
    // cancelled and no recording starts any more; a recording is stopped and
    // finished as by stopRecording() (its report and card), except that no
    // window comes back and no editor opens; one that is starting, stopping
    // or being finished, and an unattended one (asked through quitting()),
    // is waited for. Done once no recording is left.
    MainTask endForQuit();
    bool isQuitting() const { return m_quitting; }
    void installHotKey();
    // Finishes the recordings an earlier run left unfinished; one that cannot
    // be finished now is named in errorMessage, with what was kept of it.
    void recoverUnfinished();

    // Writes "report.txt" into the bundle atomically as UTF-8; false when it could not.
    static bool writeReport(const QString& bundle, const QString& report);

    // The countdown shows its numbers through this.
    void showCountdownNumber(int number);

    const Environment& environment() const { return m_environment; }
    // How the shell shows the recorder's page (Environment::showRecorderPage).
    void setPageOpener(std::function<void()> open) { m_environment.showRecorderPage = std::move(open); }

signals:
    void phaseChanged();
    void lastRecordingChanged();
    void errorMessageChanged();
    void sessionChanged();
    void statusItemChanged();
    void countdownOverlayChanged();
    void hotKeyChanged();
    void busyChanged();
    // The application quits: an unattended recording ends now, as when its time is up.
    void quitting();

private:
    enum class StartedFrom { page,
        shortcut };
    MainTask start(StartedFrom from, bool withSound = true);
    // Selects an area; `unavailable`, when given, is set when no selection
    // could be shown (the reason is in errorMessage).
    MainTask chooseArea(std::shared_ptr<bool> unavailable);
    void setPhase(const Phase& phase);
    void setLastRecording(std::optional<LastRecording> last);
    MainTask finish(RecordingRun* run);
    MainTask resume();
    void handleUnexpectedStop(RecordingRun* run, const QString& message);
    void setStarting(bool starting);
    // The shortcut pressed while a start is on its way (see toggleRecording).
    void withdrawStart();
    // Back to idle after a start that could not go on, with the windows
    // back and the error's message (none for a cancelled source dialog),
    // told on the recorder's page when the start did not come from there.
    void abandonStart(const std::exception& error, StartedFrom from, bool offersWithoutSound = false);
    // A message about the chosen source (it is gone): it goes when the
    // choice changes.
    void setChoiceMessage(const QString& message);

    Environment m_environment;
    RecorderChoices* m_choices; // owned as children
    RecorderSources* m_sources;
    RecordingPauses* m_pauses;

    Phase m_phase;
    std::optional<LastRecording> m_lastRecording;
    std::optional<QString> m_errorMessage;
    bool m_offersWithoutSound = false;
    bool m_errorAboutChoice = false;
    std::unique_ptr<RecordingRun> m_session;
    std::unique_ptr<RecordingStatusItem> m_statusItem;
    std::unique_ptr<CountdownOverlay> m_countdownOverlay;
    WindowHider m_windowHider;
    std::unique_ptr<GlobalHotKey> m_hotKey;
    std::unique_ptr<AreaSelector> m_areaSelector;
    bool m_starting = false;
    bool m_startWithdrawn = false; // the start on its way ends at its next step
    bool m_resuming = false;
    bool m_quitting = false;
    bool m_choosingDisplay = false; // the desktop's dialog is up
    std::optional<QString> m_unattendedBundle;
};

} // namespace orlentis
