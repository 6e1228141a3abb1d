// The screen recorder's state on the main thread: what to record and with
// which devices (eight of the choices persisted under "record."), the
// capturable displays, windows, microphones and cameras, the previews, and
// the recording in progress from the start through the countdown, recording,
// pause and stop to the finished bundle. One model per application, shared
// by the recorder page, the shortcut and launch automation.
#pragma once

#include "OrlentisPlatform/GlobalHotKey.h"
#include "RecorderKit/CaptureSources.h"
#include "RecorderKit/RecordingOptions.h"
#include "RecordingTool/MainTask.h"
#include "recorder/AreaSelector.h"
#include "recorder/CaptureServices.h"
#include "recorder/CountdownOverlay.h"
#include "recorder/RecordingStatusItem.h"

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSettings>
#include <QRect>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QScreen;
class QWidget;

namespace orlentis {

class RecorderModel : public QObject {
    Q_OBJECT

public:
    enum class Mode { display,
        window,
        area };

    // Where the recorder is in its life cycle; equal when kind and payload are.
    struct Phase {
        enum class Kind { countdown,
            recording,
            idle,
            selectingArea,
            stopping };
        Kind kind = Kind::idle;
        int number = 0; // countdown: the number shown
        QDateTime started; // recording: the wall-clock start

        static Phase idle() { return {}; }
        static Phase selectingArea() { return {Kind::selectingArea, 0, {}}; }
        static Phase countdown(int number) { return {Kind::countdown, number, {}}; }
        static Phase recording(const QDateTime& start) { return {Kind::recording, 0, start}; }
        static Phase stopping() { return {Kind::stopping, 0, {}}; }
        bool operator==(const Phase& other) const;
        bool is(Kind k) const { return kind == k; }
    };

    struct LastRecording {
        QString bundlePath;
        std::optional<QImage> thumbnail;
        std::optional<double> duration;
    };

    // Everything the model reaches outside itself; system() is the real one.
    struct Environment {
        std::shared_ptr<CaptureServices> capture;
        std::shared_ptr<QSettings> settings;
        std::function<QDateTime()> now;
        AreaSelector::Factory makeAreaSelector;
        // Where the desktop chooses the display (Wayland): an area selector
        // on the picture of the display it shared.
        std::function<std::unique_ptr<AreaSelector>(const QImage& display)> makePictureAreaSelector;
        CountdownOverlay::Factory makeCountdown;
        RecordingStatusItem::Factory makeStatusItem;
        std::function<std::unique_ptr<GlobalHotKey>(const GlobalHotKey::Shortcut&, std::function<void()>)> registerHotKey;
        // The application's own top-level windows that may be hidden while recording.
        std::function<QList<QWidget*>()> ownWindows;
        std::function<void()> activateApplication;
        std::function<void(const QString& bundle)> openEditor;
        std::function<void(const QString& folder)> openFolder;
        std::function<QString()> recordingsFolder;
        // The screens an area can be selected on or a countdown shown on.
        std::function<QList<QScreen*>()> screens;
        // Whether the desktop has a system tray for the recording's item;
        // without one the recording's controls are a minimised window.
        std::function<bool()> hasTray;
        // Whether the desktop minimises windows; without a tray on a desktop
        // that does not, no controls show while recording. Absent: it does.
        std::function<bool()> minimisesWindows;

        static Environment system();
    };

    explicit RecorderModel(Environment environment, QObject* parent = nullptr);
    ~RecorderModel() override;

    static QString rawValue(Mode mode);
    // Exact matches only: "Display", "Window", "Area".
    static std::optional<Mode> modeFromRawValue(const QString& raw);

    // Settings keys and their values when absent or unusable.
    static constexpr int defaultFps = 60;
    static constexpr int defaultCountdown = 3;
    // The frame rates and countdowns the recorder accepts; others count as absent.
    static bool isUsableFps(double fps) { return fps >= 1 && fps <= 240; }
    static bool isUsableCountdown(double seconds) { return seconds >= 0 && seconds <= 60; }

    // --- Persisted choices: every setter stores, notifies on change, then saves.
    Mode mode() const { return m_mode; }
    void setMode(Mode mode);
    bool systemAudio() const { return m_systemAudio; }
    void setSystemAudio(bool on);
    const QString& microphoneID() const { return m_microphoneID; }
    void setMicrophoneID(const QString& id);
    const QString& cameraID() const { return m_cameraID; }
    void setCameraID(const QString& id);
    bool mirrorsCamera() const { return m_mirrorsCamera; }
    void setMirrorsCamera(bool on);
    int fps() const { return m_fps; }
    // A rate outside 1…240 stores the default instead.
    void setFps(int fps);
    int countdown() const { return m_countdown; }
    // A countdown outside 0…60 stores the default instead.
    void setCountdown(int seconds);
    bool showsPointer() const { return m_showsPointer; }
    void setShowsPointer(bool on);

    // --- Sources and devices.
    // Whether the desktop asks in its own dialog which display or window to
    // record (Wayland); the lists then hold that one choice.
    bool choosesInSystemDialog() const { return m_environment.capture->choosesInSystemDialog(); }
    const std::vector<DisplayInfo>& displays() const { return m_displays; }
    const std::vector<WindowInfo>& windows() const { return m_windows; }
    const std::vector<DeviceInfo>& microphones() const { return m_microphones; }
    const std::vector<DeviceInfo>& cameras() const { return m_cameras; }
    std::optional<uint32_t> displayID() const { return m_displayID; }
    void setDisplayID(std::optional<uint32_t> id);
    std::optional<uint32_t> windowID() const { return m_windowID; }
    void setWindowID(std::optional<uint32_t> id);
    const std::optional<AreaSelection>& area() const { return m_area; }
    void setArea(const std::optional<AreaSelection>& area);
    const QImage& preview() const { return m_preview; }
    const QHash<uint32_t, QImage>& windowThumbnails() const { return m_windowThumbnails; }

    // --- The recording.
    const Phase& phase() const { return m_phase; }
    const std::optional<LastRecording>& lastRecording() const { return m_lastRecording; }
    bool isPaused() const { return m_isPaused; }
    double pausedTotal() const { return m_pausedTotal; }
    const std::optional<QDateTime>& pausedSince() const { return m_pausedSince; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    void setErrorMessage(const std::optional<QString>& message);
    RecordingRun* session() const { return m_session.get(); }
    RecordingStatusItem* statusItem() const { return m_statusItem.get(); }
    CountdownOverlay* countdownOverlay() const { return m_countdownOverlay.get(); }
    GlobalHotKey* hotKey() const { return m_hotKey.get(); }
    // The windows hidden for an area selection or a recording, with where
    // each was, so that each comes back to its place.
    struct HiddenWindow {
        QPointer<QWidget> window;
        QRect geometry; // without the window manager's frame
    };
    const QList<HiddenWindow>& hiddenWindows() const { return m_hiddenWindows; }
    // Whether the recording's controls show in a tray (else in a window of their own).
    bool hasTray() const { return m_environment.hasTray && m_environment.hasTray(); }
    bool minimisesWindows() const { return !m_environment.minimisesWindows || m_environment.minimisesWindows(); }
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

    // --- Operations (main thread).
    void save();
    MainTask refreshSources();
    void refreshDevices();
    bool hasSource() const;
    MainTask refreshPreview();
    MainTask refreshWindowThumbnails();
    MainTask selectArea();
    void hideOwnWindows();
    void restoreHiddenWindows();
    std::optional<RecordingOptions> makeOptions() const;
    std::optional<uint32_t> displayID(const WindowInfo& window) const;
    void openRecordingsFolder();
    QString recordingsFolder() const;

    MainTask startRecording();
    MainTask stopRecording();
    void togglePause();
    double elapsed(const QDateTime& at) const;
    double elapsedNow() const { return elapsed(m_environment.now()); }
    MainTask toggleRecording();
    // Sets the running countdown's cancelled flag.
    void cancelCountdown();
    void installHotKey();
    void recoverUnfinished();
    // The screen the countdown is shown on for `options`.
    QScreen* countdownScreen(const RecordingOptions& options) const;

    // Writes "report.txt" into the bundle atomically as UTF-8; false when it could not.
    static bool writeReport(const QString& bundle, const QString& report);

    // The countdown shows its numbers through this.
    void showCountdownNumber(int number);

    const Environment& environment() const { return m_environment; }

signals:
    void modeChanged();
    void systemAudioChanged();
    void microphoneIDChanged();
    void cameraIDChanged();
    void mirrorsCameraChanged();
    void fpsChanged();
    void countdownChanged();
    void showsPointerChanged();
    void displaysChanged();
    void windowsChanged();
    void microphonesChanged();
    void camerasChanged();
    void displayIDChanged();
    void windowIDChanged();
    void areaChanged();
    void previewChanged();
    void windowThumbnailsChanged();
    void phaseChanged();
    void lastRecordingChanged();
    void isPausedChanged();
    void pausedTotalChanged();
    void pausedSinceChanged();
    void errorMessageChanged();
    void sessionChanged();
    void statusItemChanged();
    void countdownOverlayChanged();
    void hotKeyChanged();
    void busyChanged();

private:
    // What the chosen mode names: for a recording the area itself, for the
    // preview the whole display around it (or the chosen display before an
    // area is drawn).
    enum class SourceUse { recording, preview };
    std::optional<RecordingOptions::Source> chosenSource(SourceUse use) const;

    void load();
    void setPhase(const Phase& phase);
    void setLastRecording(std::optional<LastRecording> last);
    void setIsPaused(bool paused);
    void setPausedTotal(double total);
    void setPausedSince(const std::optional<QDateTime>& since);
    void setPreview(const QImage& image);
    MainTask finish(RecordingRun* run);
    void handleUnexpectedStop(RecordingRun* run, const QString& message);
    void setStarting(bool starting);
    // Back to idle after a start that could not go on, with the windows
    // back and the error's message (none for a cancelled source dialog).
    void abandonStart(const std::exception& error);

    Environment m_environment;

    Mode m_mode = Mode::display;
    bool m_systemAudio = true;
    QString m_microphoneID;
    QString m_cameraID;
    bool m_mirrorsCamera = true;
    int m_fps = defaultFps;
    int m_countdown = defaultCountdown;
    bool m_showsPointer = true;

    std::vector<DisplayInfo> m_displays;
    std::vector<WindowInfo> m_windows;
    std::vector<DeviceInfo> m_microphones;
    std::vector<DeviceInfo> m_cameras;
    std::optional<uint32_t> m_displayID;
    std::optional<uint32_t> m_windowID;
    std::optional<AreaSelection> m_area;
    QImage m_preview;
    QHash<uint32_t, QImage> m_windowThumbnails;

    Phase m_phase;
    std::optional<LastRecording> m_lastRecording;
    bool m_isPaused = false;
    double m_pausedTotal = 0;
    std::optional<QDateTime> m_pausedSince;
    std::optional<QString> m_errorMessage;
    std::unique_ptr<RecordingRun> m_session;
    std::unique_ptr<RecordingStatusItem> m_statusItem;
    std::unique_ptr<CountdownOverlay> m_countdownOverlay;
    QList<HiddenWindow> m_hiddenWindows;
    bool m_loaded = false;
    std::unique_ptr<GlobalHotKey> m_hotKey;
    std::unique_ptr<AreaSelector> m_areaSelector;
    bool m_starting = false;
    std::optional<QString> m_unattendedBundle;
};

} // namespace orlentis
