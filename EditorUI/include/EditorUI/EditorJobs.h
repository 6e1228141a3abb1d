// The editor's long work as jobs of the job engine, for one editor model:
// transcribing the recording, exporting captions, exporting the edited movie
// or GIF, and estimating an export's size. Each job runs on in the engine
// when its model closes; the model only forgets it.
#pragma once

#include "EditorKit/Subtitles.h"
#include "EditorKit/export/ExportSettings.h"
#include "OrlentisCore/Cancellation.h"
#include "OrlentisCore/Job.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

namespace orlentis {

class EditorModel;

class EditorJobs : public QObject {
    Q_OBJECT

public:
    // A child of `model`.
    explicit EditorJobs(EditorModel& model);

    Job* exportJob() const { return m_exportJob; }
    Job* transcribeJob() const { return m_transcribeJob; }
    Job* subtitleJob() const { return m_subtitleJob; }

    // Transcribes the recording. The job's result is the transcript's text,
    // or noSpeechText() when it found no word.
    void transcribe();
    static QString noSpeechText(); // "No speech was found in this recording."
    // Why the edit as it is now has no captions to save, in the user's
    // words; empty when it has some. A caption file without one caption
    // would be empty: exportCaptions() writes none then.
    QString noCaptionsReason() const;
    void exportCaptions(Subtitles::Format format);
    // Exports the edit as the settings say; an edit of 0 seconds, which has
    // not one frame, starts no job.
    void exportMovie();
    // How many bytes an export of the edit as it is now with `settings`
    // would take, measured off the main thread on a sample of it; `done`
    // (main thread) gets the bytes, or none when they cannot be measured.
    // Nothing comes once `token` is cancelled.
    void estimateExportSize(const ExportSettings& settings, const CancellationToken& token,
        std::function<void(std::optional<double> bytes)> done);

signals:
    void exportJobChanged();
    void transcribeJobChanged();
    void subtitleJobChanged();

private:
    EditorModel& m_model;
    QPointer<Job> m_exportJob;
    QPointer<Job> m_transcribeJob;
    QPointer<Job> m_subtitleJob;
};

} // namespace orlentis
