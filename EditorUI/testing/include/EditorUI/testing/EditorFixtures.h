// Fakes for the editor model's services: preview builds the test finishes by
// hand (in any order), an in-memory settings store, a bundle folder with a
// manifest and no media, and a loader that waits for the model.
#pragma once

#include "OrlentisCore/JobEngine.h"
#include "RecorderKit/testing/RecordedBundle.h"
#include "EditorUI/EditorLoader.h"
#include "EditorUI/EditorModel.h"
#include "testsupport/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUndoStack>
#include <future>
#include <mutex>
#include <gtest/gtest.h>

namespace orlentis::editortest {

struct FakeBuilds {
    struct Pending {
        PreviewBuildRequest request;
        std::function<void(PreviewBuildResult)> done;
    };
    std::vector<Pending> pending;
    bool finishAtOnce = false;

    // A timeline as long as the edit's output, without any track.
    static std::shared_ptr<const EditTimeline> timelineFor(const EditModel& edit)
    {
        auto timeline = std::make_shared<EditTimeline>();
        timeline->duration = ticks::fromSeconds(edit.outputDuration());
        timeline->videoComposition.frameRate = 30;
        return timeline;
    }

    EditorServices::Build build()
    {
        return [this](PreviewBuildRequest request, std::function<void(PreviewBuildResult)> done) {
            if (finishAtOnce) {
                done({timelineFor(request.edit), {}});
                return;
            }
            pending.push_back({std::move(request), std::move(done)});
        };
    }

    void succeed(size_t index)
    {
        pending.at(index).done({timelineFor(pending.at(index).request.edit), {}});
    }
    void fail(size_t index, const QString& message) { pending.at(index).done({nullptr, message}); }
};

// A bundle folder with a manifest of a 10-second 1920 × 1080 recording.
struct BundleFolder {
    QTemporaryDir dir;
    QString path;

    explicit BundleFolder(const QString& name = QStringLiteral("Demo.orrec"), bool withSound = true)
    {
        path = dir.filePath(name);
        QDir().mkpath(path);
        RecordingManifest manifest;
        manifest.finished = true;
        manifest.createdAt = QDateTime::currentDateTimeUtc();
        manifest.source.kind = QStringLiteral("display");
        manifest.source.pixelSize = QSizeF(1920, 1080);
        manifest.source.fps = 30;
        RecordingManifest::Track screen;
        screen.file = QStringLiteral("screen.mov");
        screen.hostStart = 1.0;
        manifest.tracks.insert(QStringLiteral("screen"), screen);
        if (withSound) {
            RecordingManifest::Track mic;
            mic.file = QStringLiteral("mic.m4a");
            mic.hostStart = 1.2;
            manifest.tracks.insert(QStringLiteral("mic"), mic);
        }
        manifest.write(path + QLatin1Char('/') + RecordingManifest::projectFile);
    }
};

// Services that touch nothing outside the bundle: fake builds, a settings
// file of the test's own, an edit of `duration` seconds for a bundle without
// edit.json, no sound device, no film strip.
struct FakeServices {
    FakeBuilds builds;
    QTemporaryDir settingsDir;
    std::shared_ptr<QSettings> settings
        = std::make_shared<QSettings>(settingsDir.filePath("settings.ini"), QSettings::IniFormat);
    double duration = 10;
    int presetCalls = 0;
    bool failSaves = false;
    int saves = 0;
    std::unique_ptr<JobEngine> engine = std::make_unique<JobEngine>(OutputPolicy());

    EditorServices make()
    {
        EditorServices services;
        services.build = builds.build();
        services.loadEdit = [this](const QString& bundle, EditOpener::Access) -> EditOpener::Opened {
            if (auto edit = EditModel::load(bundle))
                return *edit;
            return EditModel(duration, true, Background::none());
        };
        services.loadResources = [](const OpenedRecording&) { return SceneResources(); };
        services.saveEdit = [this](const EditModel& edit, const QString& bundle) {
            ++saves;
            if (failSaves)
                throw FileError(QStringLiteral("The file “edit.json” couldn’t be saved"), EROFS);
            edit.save(bundle);
        };
        services.applyPresetDefaults = [this](EditModel& edit, const QString&) -> std::optional<QString> {
            ++presetCalls;
            edit.background.padding = 0.1;
            return std::nullopt;
        };
        services.settings = settings;
        services.soundDuration = [](const QString& path) -> double {
            if (QFileInfo(path).suffix() == "bad")
                throw Error(QStringLiteral("The file isn’t a sound."));
            return 4.0;
        };
        services.jobEngine = engine.get();
        services.exportPolicy = [] { return OutputPolicy(); };
        services.speechPermission = [] { return true; };
        return services;
    }
};

// A small recording written by the recorder's own writers, without camera,
// whose edit.json holds `edit` (not an edit at all, say).
inline void writeRecordingWithEditFile(const QString& bundle, const QByteArray& edit, QSize screen = {320, 180}, double seconds = 2)
{
    orlentis::testing::writeRecordedBundle(bundle, {.seconds = seconds, .fps = 15, .screenSize = screen, .camera = false});
    QFile file(bundle + QStringLiteral("/edit.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(edit), edit.size());
}

// Loads `bundle` with `services` and waits for the model (real media may
// take `timeoutMs`); fails the test when it does not come.
inline std::unique_ptr<EditorModel> loadModel(const QString& bundle, QUndoStack* stack, EditorServices services,
    QString* error = nullptr, int timeoutMs = 10000)
{
    QObject context;
    std::optional<EditorLoader::LoadResult> result;
    EditorLoader::load(bundle, stack, std::move(services), &context, [&](EditorLoader::LoadResult r) { result = std::move(r); });
    EXPECT_TRUE(orlentis::testing::waitUntil([&] { return result.has_value(); }, timeoutMs));
    if (!result)
        return nullptr;
    if (error)
        *error = result->errorMessage;
    return std::move(result->model);
}

// The same with the fakes, whose builds then finish at once.
inline std::unique_ptr<EditorModel> loadModel(
    const QString& bundle, QUndoStack* stack, FakeServices& fakes, QString* error = nullptr)
{
    fakes.builds.finishAtOnce = true;
    std::unique_ptr<EditorModel> model = loadModel(bundle, stack, fakes.make(), error);
    fakes.builds.finishAtOnce = false;
    return model;
}

// A gate a fake's work waits at until the test opens it.
struct Gate {
    std::promise<void> promise;
    std::shared_future<void> future = promise.get_future().share();
    std::once_flag opened;
    void open()
    {
        std::call_once(opened, [this] { promise.set_value(); });
    }
};

// Opens the gate when the test leaves, also through a failed assertion, so
// the engine's workers never wait for ever.
struct OpenOnExit {
    std::shared_ptr<Gate> gate;
    ~OpenOnExit() { gate->open(); }
};

// The names of the stack's undo steps, oldest first.
inline QStringList undoSteps(const QUndoStack& stack)
{
    QStringList names;
    for (int i = 0; i < stack.count(); ++i)
        names << stack.text(i);
    return names;
}

} // namespace orlentis::editortest
