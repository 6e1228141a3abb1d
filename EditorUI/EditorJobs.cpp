// The editor's long work as jobs of the job engine: transcribing the
// recording, exporting captions and exporting the edited movie or GIF.
#include "EditorUI/EditorJobs.h"

#include "EditorUI/EditorModel.h"

#include "EditorKit/speech/Transcriber.h"
#include "OrlentisCore/Artifact.h"
#include "OrlentisCore/FileWriting.h"
#include "OrlentisCore/Job.h"
#include "OrlentisCore/JobEngine.h"
#include "OrlentisCore/MainThread.h"
#include "OrlentisCore/WorkerPool.h"

#include <QFile>
#include <QScopeGuard>
#include <future>

namespace orlentis {
namespace {

bool isActive(const Job* job)
{
    return job && !job->state().isFinished();
}

// Fires once when the last copy goes, whether the main thread ran the step
// it stands for or dropped it (its model gone): the job's thread waits on it.
class Signal {
public:
    Signal() = default;
    ~Signal() { m_promise.set_value(); }
    std::future<void> future() { return m_promise.get_future(); }

private:
    std::promise<void> m_promise;
};

} // namespace

EditorJobs::EditorJobs(EditorModel& model)
    : QObject(&model)
    , m_model(model)
{
}

void EditorJobs::transcribe()
{
    // The transcript is written into the bundle.
    if (isActive(m_transcribeJob) || m_model.refusedAsReadOnly())
        return;
    QPointer<EditorModel> self(&m_model);
    auto work = [self, bundle = m_model.bundlePath(), locale = m_model.transcriptLocale(), services = m_model.services()](
                    const JobContext& context) -> Artifacts {
        if (!services.speechPermission())
            throw Transcriber::Failure::notAuthorized();
        Transcript transcript = services.transcribe(
            bundle, locale, [&context](double fraction) { context.progress(fraction); }, context.cancellation);
        context.checkCancellation();
        transcript.save(bundle);
        // The job ends only after its window's preview shows the new captions.
        auto signal = std::make_shared<Signal>();
        std::future<void> shown = signal->future();
        postToMainThread([self, transcript, signal = std::move(signal)]() mutable {
            if (!self)
                return;
            self->setTranscript(transcript);
            self->rebuild([self, signal](bool) {
                if (self)
                    self->seek(self->currentTime());
            });
            signal.reset();
        });
        shown.wait();
        Artifact artifact;
        artifact.kind = ArtifactKind::text;
        // Finding nothing is said as such, never left to read as a result.
        artifact.text = transcript.words.isEmpty() ? noSpeechText() : transcript.text();
        return {artifact};
    };
    m_transcribeJob = m_model.services().jobEngine->submit(
        tr("Transcribe %1").arg(m_model.bundleName()), EditorModel::jobToolID, std::nullopt, std::move(work));
    emit transcribeJobChanged();
}

QString EditorJobs::noSpeechText()
{
    return tr("No speech was found in this recording.");
}

QString EditorJobs::noCaptionsReason() const
{
    const std::optional<Transcript>& transcript = m_model.transcript();
    if (!transcript || transcript->words.isEmpty())
        return tr("No speech was found, so there are no captions to save.");
    if (Subtitles::cues(*transcript, m_model.edit()).isEmpty())
        return tr("The edit cuts every spoken word, so there are no captions to save.");
    return {};
}

void EditorJobs::exportCaptions(Subtitles::Format format)
{
    if (!noCaptionsReason().isEmpty())
        return;
    // The file holds the captions of the edit as it is now.
    const QString text = Subtitles::text(Subtitles::cues(*m_model.transcript(), m_model.edit()), format);
    const QString extension = rawValue(format);
    auto work = [bundle = m_model.bundlePath(), text, extension](const JobContext& context) -> Artifacts {
        const QString target = context.output.availablePath(bundle, std::nullopt, QString(), extension);
        const QString final = context.write(target, [&text](const QString& temporary) {
            // The system's own reason (a full disk) reaches the message.
            try {
                writeWholeFile(temporary, text.toUtf8());
            } catch (const FileError& error) {
                throw writeFailure(tr("The captions couldn’t be written."), error);
            }
        });
        return {Artifact::file(final, ArtifactKind::text)};
    };
    m_subtitleJob = m_model.services().jobEngine->submit(tr("Export captions of %1").arg(m_model.bundleName()),
        EditorModel::jobToolID, m_model.services().exportPolicy(), std::move(work));
    emit subtitleJobChanged();
}

void EditorJobs::exportMovie()
{
    // Nothing to export in an edit of 0 seconds: no job, no file.
    if (isActive(m_exportJob) || !(m_model.edit().outputDuration() > 0))
        return;
    const ExportSettings settings = m_model.settings();
    // The export runs on after its window closes and opens the edit's
    // pictures and sounds as it reaches them: they are held until it ends,
    // queued and running, so that nobody removes them meanwhile.
    std::shared_ptr<const BundleKeeper::Hold> hold
        = BundleKeeper(m_model.bundlePath()).hold(BundleKeeper::Holder::exporting, m_model.edit().files());
    auto work = [bundle = m_model.bundlePath(), edit = m_model.edit(), settings, resources = m_model.resources(),
                    exporter = m_model.services().exportRecording, hold](const JobContext& context) -> Artifacts {
        const QString target = context.output.availablePath(bundle, std::nullopt, QString(), rawValue(settings.format));
        // The name is given up however the export ends, also when it stops
        // before writing (an unreadable recording, nothing to export).
        const auto releaseName = qScopeGuard([&target] { OutputPolicy::releaseClaim(target); });
        const QString final = exporter(
            bundle, edit, settings, target, resources,
            [&context](double fraction) { context.progress(fraction); }, context.cancellation);
        return {Artifact::file(
            final, settings.format == ExportSettings::Format::gif ? ArtifactKind::image : ArtifactKind::video)};
    };
    m_exportJob = m_model.services().jobEngine->submit(tr("Export %1").arg(m_model.bundleName()),
        EditorModel::jobToolID, m_model.services().exportPolicy(), std::move(work));
    emit exportJobChanged();
}

void EditorJobs::estimateExportSize(const ExportSettings& settings, const CancellationToken& token,
    std::function<void(std::optional<double> bytes)> done)
{
    QPointer<EditorModel> self(&m_model);
    WorkerPool::shared().start([self, estimate = m_model.services().estimateExport, bundle = m_model.bundlePath(),
                                   edit = m_model.edit(), settings, resources = m_model.resources(), token,
                                   done = std::move(done)] {
        std::optional<double> bytes;
        try {
            if (estimate)
                bytes = estimate(bundle, edit, settings, resources, token);
        } catch (const CancellationError&) {
            return;
        } catch (const std::exception&) {
            // Unknown: the export itself will say what is wrong.
        }
        postToMainThread([self, token, bytes, done] {
            if (self && !token.isCancelled())
                done(bytes);
        });
    });
}

} // namespace orlentis
