// The recorder's side panel: which microphone and whether the system's sound
// is recorded, which camera and whether it is mirrored, the countdown, frame
// rate and pointer; the last recording; the ways to all recordings. Each
// control writes the recorder model, which saves it. The whole panel is
// disabled unless the recorder is idle.
#pragma once

#include "OrlentisCore/ToolManifest.h"

#include <QWidget>
#include <functional>

class QCheckBox;
class QComboBox;
class QPushButton;
class QScrollArea;

namespace orlentis {

class FormSection;
class LastRecordingCard;
class RecorderModel;

class RecorderInspector : public QWidget {
    Q_OBJECT

public:
    struct Actions {
        // Asks for a permission; the answer is not waited for.
        std::function<void(Permission)> requestPermission;
        std::function<void(const QString& folder)> openLibrary;
        std::function<void(const QString& bundle)> openEditor;
        std::function<void(const QString& bundle)> reveal;

        static Actions system();
    };

    explicit RecorderInspector(RecorderModel& model, Actions actions = Actions::system(), QWidget* parent = nullptr);

    QComboBox* microphoneBox() const { return m_microphone; }
    QCheckBox* systemAudioToggle() const { return m_systemAudio; }
    QComboBox* cameraBox() const { return m_camera; }
    QCheckBox* mirrorToggle() const { return m_mirror; }
    QComboBox* countdownBox() const { return m_countdown; }
    QComboBox* fpsBox() const { return m_fps; }
    QCheckBox* pointerToggle() const { return m_pointer; }
    FormSection* recordingSection() const { return m_recordingSection; }
    FormSection* lastRecordingSection() const { return m_lastSection; }
    LastRecordingCard* lastRecordingCard() const { return m_card; }
    QPushButton* allRecordingsButton() const { return m_all; }
    QPushButton* showFolderButton() const { return m_folder; }
    QWidget* form() const { return m_form; }
    // The scroll area the form lives in; the form is never wider than its viewport.
    QScrollArea* scrollArea() const { return m_scroll; }

    // What the page says about windows in the recording and how to stop:
    // with a tray or without one, with the recorder's shortcut (empty when
    // it has none) or without, on a desktop that minimises windows or not,
    // promising Escape for the countdown only where it hears it.
    static QString stopHint(bool hasTray, const QString& shortcut, bool minimisesWindows, bool escapeCancels);
    // What the page says a recording keeps apart: the pointer too, or, where
    // the desktop draws it into the screen's picture, not the pointer.
    static QString libraryNote(bool pointerSeparate);
    FormSection* librarySection() const { return m_library; }

    // The column's ideal width, 300; the page keeps it within 260…380.
    QSize sizeHint() const override;

private:
    void syncDevices();
    void syncChoices();
    void syncLastRecording();
    void syncEnabled();
    void syncStopHint();

    RecorderModel& m_model;
    Actions m_actions;
    QWidget* m_form;
    QScrollArea* m_scroll;
    QComboBox* m_microphone;
    QCheckBox* m_systemAudio;
    QComboBox* m_camera;
    QCheckBox* m_mirror;
    QComboBox* m_countdown;
    QComboBox* m_fps;
    QCheckBox* m_pointer;
    FormSection* m_recordingSection;
    FormSection* m_lastSection;
    LastRecordingCard* m_card;
    QPushButton* m_all;
    QPushButton* m_folder;
    FormSection* m_library;
};

} // namespace orlentis
