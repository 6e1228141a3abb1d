// The inspector's Transcript panel: the transcription language, starting,
// following and cancelling the transcription, and once there is a
// transcript: burned-in captions (shown, size), caption files (SRT, WebVTT)
// and the caption lines, each of which moves the playhead to its moment.
#pragma once

#include "OrlentisUI/PageParts.h"
#include "inspector/InspectorForm.h"

#include <QPointer>

class QComboBox;
class QProgressBar;

namespace orlentis {

class CommitSlider;
class Job;

class TranscriptPanel : public InspectorForm {
    Q_OBJECT

public:
    explicit TranscriptPanel(EditorModel& model, QWidget* parent = nullptr);

    // The language to use when `current` is not among `locales`: the first
    // of the user's language, else en-US, else the first offered, else
    // `current`; none when `current` is offered and stays.
    static std::optional<QString> replacementLocale(const QStringList& locales, const QString& current, const QString& userLocale);
    // Fills the language list from what the transcriber supports and
    // replaces a stored language it cannot use (stored as a setting).
    void loadLocales(const QStringList& locales, const QString& userLocale);

    void setCaptionsShown(bool shown);
    void setCaptionScale(double scale);
    void seekToLine(const Transcript::Line& line);

    QComboBox* languagePicker() const { return m_language; }
    QPushButton* transcribeButton() const { return m_transcribe; }
    QPushButton* cancelButton() const { return m_cancel; }
    QString transcriptionStatus() const;
    bool transcriptionFailed() const;
    // "No speech was found in this recording." while the transcript has no word; else empty.
    QString noSpeechText() const;
    FormSection* captionsSection() const { return m_captions; }
    QCheckBox* showCaptionsToggle() const { return m_show; }
    CommitSlider* sizeSlider() const { return m_size; }
    QList<QPushButton*> saveButtons() const { return m_save; }
    // Why the save buttons are disabled, while they are; else empty.
    QString noCaptionsText() const;
    QString captionFileStatus() const;
    FormSection* captionFileSection() const { return m_file; }
    QPushButton* captionFileLink() const { return m_fileLink; }
    QList<QWidget*> lineRows() const { return m_lineRows; }

private:
    void refresh();
    void followJobs();
    void rebuildLines();
    void refreshCurrentLine();

    QComboBox* m_language;
    QStringList m_locales;
    QProgressBar* m_progress;
    QLabel* m_progressLabel;
    QPushButton* m_cancel;
    QPushButton* m_transcribe;
    QLabel* m_failure;
    QLabel* m_noSpeech;
    FormSection* m_captions;
    QCheckBox* m_show;
    CommitSlider* m_size;
    FormSection* m_file;
    QList<QPushButton*> m_save;
    QLabel* m_noCaptions;
    ElidedLinkButton* m_fileLink;
    QLabel* m_fileFailure;
    FormSection* m_lines;
    QWidget* m_linesHolder;
    QList<QWidget*> m_lineRows;
    QList<Transcript::Line> m_shownLines;
    QList<std::optional<Transcript::Line>> m_keptLines; // as the captions have m_shownLines
    EditModel m_linesEdit;
    QPointer<Job> m_transcribeJob;
    QPointer<Job> m_subtitleJob;
    QList<QMetaObject::Connection> m_jobConnections;
};

} // namespace orlentis
