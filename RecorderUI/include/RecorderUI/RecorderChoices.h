// The recorder's choices that outlive the application: what to record
// (display, window or area), with which sound and devices, at which frame
// rate, after which countdown, and whether the pointer and a mirrored camera
// show. Eight values under "record." in the settings store, read once when
// made; every setter stores, notifies on change, then saves.
#pragma once

#include "RecorderUI/CaptureServices.h"

#include <QObject>
#include <QSettings>
#include <QString>
#include <memory>
#include <optional>

namespace orlentis {

class RecorderChoices : public QObject {
    Q_OBJECT

public:
    enum class Mode { display,
        window,
        area };

    // Reads the stored choices; an absent microphone is the capture
    // engine's default one.
    RecorderChoices(std::shared_ptr<QSettings> settings, std::shared_ptr<CaptureServices> capture,
        QObject* parent = nullptr);

    static QString rawValue(Mode mode);
    // Exact matches only: "Display", "Window", "Area".
    static std::optional<Mode> modeFromRawValue(const QString& raw);

    // Values when absent or unusable.
    static constexpr int defaultFps = 60;
    static constexpr int defaultCountdown = 3;
    // The frame rates and countdowns the recorder accepts; others count as absent.
    static bool isUsableFps(double fps) { return fps >= 1 && fps <= 240; }
    static bool isUsableCountdown(double seconds) { return seconds >= 0 && seconds <= 60; }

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

    // Writes every choice (nothing before they have been read).
    void save();

signals:
    void modeChanged();
    void systemAudioChanged();
    void microphoneIDChanged();
    void cameraIDChanged();
    void mirrorsCameraChanged();
    void fpsChanged();
    void countdownChanged();
    void showsPointerChanged();

private:
    void load();

    std::shared_ptr<QSettings> m_settings;
    std::shared_ptr<CaptureServices> m_capture;
    Mode m_mode = Mode::display;
    bool m_systemAudio = true;
    QString m_microphoneID;
    QString m_cameraID;
    bool m_mirrorsCamera = true;
    int m_fps = defaultFps;
    int m_countdown = defaultCountdown;
    bool m_showsPointer = true;
    bool m_loaded = false;
};

} // namespace orlentis
