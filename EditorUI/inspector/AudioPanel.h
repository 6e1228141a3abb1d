// The inspector's Audio panel: the volume of the recorded sound, audio
// presets, music or narration added at the playhead with their volumes, and
// the muted parts of the recorded sound with unmute and unmute-all.
#pragma once

#include "inspector/InspectorForm.h"

#include <QList>
#include <QUuid>

namespace orlentis {

class CommitSlider;

class AudioPanel : public InspectorForm {
    Q_OBJECT

public:
    // Shows the open dialog for one file; returns its path, or empty when cancelled.
    using FileChooser = std::function<QString(QWidget* owner, const QString& message)>;

    explicit AudioPanel(EditorModel& model, QWidget* parent = nullptr);

    // "00:05.0 – 00:07.5" where the mute first plays, else "In a cut part".
    static QString muteText(const EditModel& edit, const SourceRange& mute);

    void setVolume(double volume);
    void removeClip(const QUuid& clip);
    void setClipVolume(double volume, const QUuid& clip);
    // A position no longer in the list changes nothing.
    void unmute(qsizetype position);
    void unmuteAll();
    // Moves the playhead to where the mute first plays, as `edit` had it.
    void seekToMute(const EditModel& edit, const SourceRange& mute);
    void addAudioAtPlayhead();

    void setFileChooser(FileChooser chooser) { m_chooser = std::move(chooser); }

    CommitSlider* volumeSlider() const { return m_volume; }
    FormSection* recordingSection() const { return m_recording; }
    QPushButton* addButton() const { return m_add; }
    QList<QWidget*> clipRows() const { return m_clipRows; }
    QList<QWidget*> muteRows() const { return m_muteRows; }
    QLabel* muteHint() const { return m_muteHint; }
    QPushButton* unmuteAllButton() const { return m_unmuteAll; }

private:
    void refresh();
    void rebuildClipRows();
    void rebuildMuteRows();
    void changeAudio(const std::function<void(AudioEdit&)>& change, const QString& actionName);

    FileChooser m_chooser;
    FormSection* m_recording;
    CommitSlider* m_volume;
    QPushButton* m_add;
    QWidget* m_clipsHolder;
    QList<QWidget*> m_clipRows;
    QList<QUuid> m_clipIDs;
    QWidget* m_mutesHolder;
    QList<QWidget*> m_muteRows;
    QLabel* m_muteHint;
    QPushButton* m_unmuteAll;
};

} // namespace orlentis
