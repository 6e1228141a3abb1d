// The real services of an editor model (see EditorServices.h).
#include "EditorUI/EditorServices.h"

#include "EditorKit/session/EditSession.h"
#include "EditorKit/export/ExportEstimate.h"
#include "EditorKit/export/RecordingExporter.h"
#include "EditorKit/speech/Transcriber.h"
#include "RecordingBundle/RecordingTracks.h"
#include "EditorKit/timeline/Waveform.h"
#include "MediaKit/MediaReader.h"
#include "OrlentisCore/Error.h"
#include "OrlentisCore/JobEngine.h"
#include "EditorUI/EditorModel.h"
#include "EditorUI/FilmStrip.h"
#include "SpeechPermission.h"
#include "EditorUI/presets/PresetDefaults.h"
#include "EditorUI/presets/SharedPresets.h"
#include "RecordingLibrary/RecordingFolders.h"
#include "OrlentisCore/WorkerPool.h"

namespace orlentis {

// Fills the editor's service table with the real implementations, so that the model, loader and
// jobs reach files, media, speech and export through replaceable functions. Most entries are thin
// forwards that run on the caller's thread; the preview build instead starts its own worker task
// and reports from there, leaving the return to the main thread to its caller. Failures of a build
// travel in its result, while other entries let exceptions through to whoever called them. The
// speech permission has to be set before the transcription entry, which captures a copy of it.
EditorServices EditorServices::standard()
{
    EditorServices services;
    services.build = [](PreviewBuildRequest request, std::function<void(PreviewBuildResult)> done) {
        WorkerPool::shared().start([request = std::move(request), done = std::move(done)] {
            PreviewBuildResult result;
            try {
                // The scene is made first because the timeline is built around it. Both work on
                // the request moved into this task, so later changes to the model's edit do not
                // reach a running build.
                auto scene = std::make_shared<const RenderScene>(
                    request.recording, request.edit, *request.resources, request.transcript);
                result.timeline = std::make_shared<const EditTimeline>(EditTimeline::build(
                    request.recording, request.edit, request.renderSize, scene, std::nullopt));
            } catch (const std::exception& error) {
                // The timeline stays null here, and that is how the model tells a failure from a
                // preview.
                result.errorMessage = localizedDescription(error);
            }
            // Called after success and failure alike; otherwise the model's rebuild would wait for
            // an answer that never comes.
            done(std::move(result));
        });
    };
    services.loadEdit = [](const QString& bundle, EditSession::Access access) { return EditSession::loadEdit(bundle, access); };
    services.checkTracks = [](const OpenedRecording& recording) { return RecordingTracks::check(recording); };
    services.loadResources = [](const OpenedRecording& recording) { return SceneResources(recording); };
    services.saveEdit = [](const EditModel& edit, const QString& bundle) { edit.save(bundle); };
    services.applyPresetDefaults = [](EditModel& edit, const QString& bundle) {
        // The importer is passed in, so a default picture is copied into this bundle when the
        // presets ask for it. The loader then compares the background's path before and after to
        // decide whether the edit must be saved.
        return PresetDefaults::apply(edit, bundle, [bundle](const QString& image) {
            return EditorImports::importFileNow(bundle, image, QStringLiteral("backgrounds"));
        });
    };
    services.defaultTranscriptLocale = []() -> std::optional<QString> {
        if (const std::optional<TranscriptPreset> preset = transcriptPresets().defaultValue())
            return preset->localeID;
        // Without a default preset the model keeps the language it read from the settings.
        return std::nullopt;
    };
    // Copies of this table share the one store through the pointer.
    services.settings = std::make_shared<QSettings>();
    services.thumbnails = &FilmStrip::pictures;
    services.waveform = &Waveform::peaks;
    services.soundDuration = [](const QString& path) {
        const media::MediaInfo info = media::MediaReader::probe(path);
        // A file can be readable media and still have no audio; it is refused here rather than
        // given a duration as if it were a sound.
        if (!info.audio)
            throw MediaError(QObject::tr("The file has no sound."));
        return info.duration;
    };
    services.soundOutput = [] { return SoundOutput::system(); };
    services.jobEngine = &JobEngine::shared();
    services.exportPolicy = [] { return RecordingFolders::exportPolicy(); };
    services.speechPermission = systemSpeechPermission();
    // Replacing the permission entry later would not change the copy held here.
    services.transcribe = [permitted = services.speechPermission](const QString& bundle, const QString& locale,
                              const std::function<void(double)>& progress, const CancellationToken& token) {
        // Only the transcript is passed on from the transcriber's result.
        return Transcriber::transcribe(bundle, locale, progress, token, permitted).transcript;
    };
    services.exportRecording = [](const QString& bundle, const EditModel& edit, const ExportSettings& settings,
                                   const QString& destination, std::shared_ptr<const SceneResources> resources,
                                   const std::function<void(double)>& progress, const CancellationToken& token) {
        return RecordingExporter::exportRecording(bundle, edit, settings, destination, std::move(resources), progress, token);
    };
    services.estimateExport = &ExportEstimate::measure;
    return services;
}

} // namespace orlentis
