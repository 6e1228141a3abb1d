// What an editor model asks of the rest of the system, gathered in one value
// so that tests can replace any piece: preview building, the edit's file, the
// settings store, the film strip and waveform, the sound of the player, the
// presets for new edits and the work of the editor's jobs. standard() gives
// the real ones.
#pragma once

#include "EditorKit/EditModel.h"
#include "EditorKit/session/EditOpener.h"
#include "EditorKit/Transcript.h"
#include "EditorKit/export/ExportSettings.h"
#include "EditorKit/render/RenderScene.h"
#include "EditorKit/render/SceneResources.h"
#include "EditorKit/timeline/EditTimeline.h"
#include "OrlentisCore/Cancellation.h"
#include "OrlentisCore/OutputPolicy.h"
#include "RecordingBundle/OpenedRecording.h"
#include "MediaKit/SoundOutput.h"

#include <QImage>
#include <QList>
#include <QSettings>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orlentis {

class JobEngine;

// One picture of the film strip at a source time.
struct EditorThumbnail {
    double time = 0; // source seconds
    QImage image;
};

// What one preview build is made from; copies, so later edits do not reach
// it. The builder makes the render scene from them off the main thread.
struct PreviewBuildRequest {
    OpenedRecording recording;
    EditModel edit;
    QSize renderSize;
    std::shared_ptr<const SceneResources> resources;
    std::optional<Transcript> transcript;
};

// The result of a build: the timeline, or the user's sentence of its failure.
struct PreviewBuildResult {
    std::shared_ptr<const EditTimeline> timeline;
    QString errorMessage;
};

struct EditorServices {
    // Builds the preview off the main thread and calls `done` once, from any thread.
    using Build = std::function<void(PreviewBuildRequest request, std::function<void(PreviewBuildResult)> done)>;
    Build build;

    // The edit of a bundle (edit.json, else a new one) and where an
    // unreadable edit.json was set aside (never when read-only); blocks, runs
    // off the main thread. Throws when the bundle cannot be opened.
    std::function<EditOpener::Opened(const QString& bundlePath, EditOpener::Access access)> loadEdit;
    // The condition of the bundle's tracks, read once at opening: the
    // recording's length as the timeline plays it (none when nothing of it
    // can be read), to which a stored edit's times are kept, and what the
    // user is told about its damaged tracks (which, and how much of each is
    // left). Blocks, runs off the main thread. Empty function: nothing is
    // checked, and times in an edit file are kept to its own source duration only.
    std::function<RecordingTracks(const OpenedRecording& recording)> checkTracks;
    // The bundle's scene resources; blocks, runs off the main thread.
    std::function<SceneResources(const OpenedRecording& recording)> loadResources;
    // Writes edit.json; throws the error to show.
    std::function<void(const EditModel& edit, const QString& bundlePath)> saveEdit;

    // The default presets for a new edit of the bundle (one without
    // edit.json); empty: none. Gives the message to show when a default
    // could not be applied whole.
    std::function<std::optional<QString>(EditModel& edit, const QString& bundlePath)> applyPresetDefaults;
    // The language of the default transcript preset, if there is one; empty: none.
    std::function<std::optional<QString>()> defaultTranscriptLocale;

    // Where export.* and transcript.locale live.
    std::shared_ptr<QSettings> settings;

    // Film-strip pictures (at most 320 × 320) for source times, off the main
    // thread; a time without a picture is left out.
    std::function<QList<EditorThumbnail>(const OpenedRecording& recording, const QList<double>& times)> thumbnails;
    // Peak levels of the recorded sound, off the main thread.
    std::function<std::vector<float>(const OpenedRecording& recording, double duration, double bucket)> waveform;
    // The length in seconds of a sound file; throws when it does not play.
    std::function<double(const QString& path)> soundDuration;
    // The player's sound stream; may give null (no sound device).
    std::function<std::unique_ptr<SoundOutput>()> soundOutput;

    // --- Jobs -----------------------------------------------------------
    JobEngine* jobEngine = nullptr;
    std::function<OutputPolicy()> exportPolicy;
    // Blocks on the job's thread.
    std::function<bool()> speechPermission;
    std::function<Transcript(const QString& bundlePath, const QString& locale,
        const std::function<void(double)>& progress, const CancellationToken& token)>
        transcribe;
    std::function<QString(const QString& bundlePath, const EditModel& edit, const ExportSettings& settings,
        const QString& destination, std::shared_ptr<const SceneResources> resources,
        const std::function<void(double)>& progress, const CancellationToken& token)>
        exportRecording;

    // The bytes an export of the edit with the settings will take; blocks,
    // off the main thread; throws when it cannot be measured. Empty: unknown.
    std::function<double(const QString& bundlePath, const EditModel& edit, const ExportSettings& settings,
        std::shared_ptr<const SceneResources> resources, const CancellationToken& token)>
        estimateExport;

    // The real services (the shared job engine, the user's settings, PulseAudio).
    static EditorServices standard();
};

} // namespace orlentis
