// The recorder's page: what to record (a display, a window or an area), the
// preview of it, the sound, camera and recording choices, and the controls
// of the recording by phase (Record; Cancel during the countdown; Pause or
// Resume and Stop with the elapsed time; "Saving…" while stopping), with the
// last recording and the way to all recordings.
#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTimer;

namespace orlentis {

class RecorderModel;

class RecorderPage : public QWidget {
    Q_OBJECT

public:
    explicit RecorderPage(RecorderModel& model, QWidget* parent = nullptr);

    QPushButton* recordButton() const { return m_record; }
    QPushButton* pauseButton() const { return m_pause; }
    QLabel* statusLabel() const { return m_status; }
    QComboBox* modeBox() const { return m_mode; }
    QComboBox* sourceBox() const { return m_source; }

    // " m:ss" of the elapsed time as the page shows it.
    static QString elapsedText(double seconds);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void syncSources();
    void syncDevices();
    void syncChoices();
    void syncPhase();
    void syncPreview();
    void syncLastRecording();
    void chooseSource(int index);
    void refreshAll();

    RecorderModel& m_model;
    QLabel* m_error;
    QComboBox* m_mode;
    QComboBox* m_source;
    QPushButton* m_selectArea;
    QLabel* m_sourceLine;
    QLabel* m_preview;
    QComboBox* m_microphone;
    QCheckBox* m_systemAudio;
    QComboBox* m_camera;
    QCheckBox* m_mirror;
    QComboBox* m_countdown;
    QComboBox* m_fps;
    QCheckBox* m_pointer;
    QPushButton* m_record;
    QPushButton* m_pause;
    QLabel* m_status;
    QLabel* m_last;
    QTimer* m_tick;
    QWidget* m_choices;
};

} // namespace orlentis
