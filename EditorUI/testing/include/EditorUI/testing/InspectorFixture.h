// An editor model over a recording bundle that holds only its manifest: the
// preview build, saving and the jobs' heavy work are replaced, so inspector
// panels can be driven offscreen and their undo steps read off the stack.
#pragma once

#include "EditorUI/testing/EditorFixtures.h"
#include "OrlentisCore/JobEngine.h"
#include "OrlentisCore/OutputPolicy.h"
#include "OrlentisUI/testing/Screenshot.h"
#include "EditorUI/EditorModel.h"
#include "inspector/CommitSlider.h"

#include <QSlider>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <QUndoStack>
#include <memory>
#include <optional>

namespace orlentis::testing {

// A whole drag of the knob to `value`, released there.
inline void drag(CommitSlider* slider, double value)
{
    const ClosedRange range = slider->range();
    slider->slider()->setSliderDown(true);
    slider->slider()->setValue(int(std::lround((value - range.lower) / (range.upper - range.lower) * 1000)));
    slider->slider()->setSliderDown(false);
}

// A press, a move and a move back, released where it began.
inline void dragInPlace(CommitSlider* slider)
{
    const int position = slider->slider()->value();
    slider->slider()->setSliderDown(true);
    slider->slider()->setValue(position == 0 ? 1 : position - 1);
    slider->slider()->setValue(position);
    slider->slider()->setSliderDown(false);
}

inline void screenshot(QWidget* panel, const QString& name, QSize size = {340, 760})
{
    EXPECT_FALSE(saveScreenshot(panel, name, size).isEmpty());
}

// What the recording behind the model has.
struct InspectorRecording {
    bool camera = true;
    bool sound = true;
    int fps = 30;
    QSizeF pixels {1920, 1080};
    double seconds = 60;
    QString name = QStringLiteral("Demo"); // of the bundle, less ".orrec"
};

struct InspectorFixture {

    QTemporaryDir folder;
    editortest::FakeServices fakes;
    QString bundle;
    QUndoStack undo;
    std::unique_ptr<EditorModel> model;
    // What the fake exporter is told to do: write the file, or fail.
    QString exportFailure;
    // The fake transcriber reports 0.426, then waits until released or
    // cancelled, and fails with `transcriptionFailure` when one is set.
    std::shared_ptr<std::atomic<bool>> releaseTranscription = std::make_shared<std::atomic<bool>>(false);
    QString transcriptionFailure;
    // The fake transcriber hears no word.
    bool noSpeech = false;
    // The export folder the export policy names (the test's folder unless
    // changed); none: exports go next to the recording.
    std::shared_ptr<std::optional<QString>> exportFolder = std::make_shared<std::optional<QString>>();
    // The fake size estimate: this many bytes per second of a movie, a tenth
    // of it for a GIF, after the number of measurements so far.
    std::shared_ptr<std::atomic<int>> estimates = std::make_shared<std::atomic<int>>(0);

    explicit InspectorFixture(InspectorRecording recording = {}, std::optional<EditModel> edit = std::nullopt)
    {
        bundle = folder.filePath(recording.name + QStringLiteral(".orrec"));
        QDir().mkpath(bundle);
        RecordingManifest manifest;
        manifest.finished = true;
        manifest.source.kind = QStringLiteral("display");
        manifest.source.pixelSize = recording.pixels;
        manifest.source.fps = recording.fps;
        manifest.tracks.insert(QStringLiteral("screen"), {QStringLiteral("screen.mov"), 10.0, {}, {}, {}});
        if (recording.camera)
            manifest.tracks.insert(QStringLiteral("camera"), {QStringLiteral("camera.mov"), 10.2, {}, {}, {}});
        if (recording.sound)
            manifest.tracks.insert(QStringLiteral("mic"), {QStringLiteral("mic.mov"), 10.1, {}, {}, {}});

        // The editor model's own fakes (previews as long as the edit, built at
        // once), with jobs whose work the test steers.
        fakes.builds.finishAtOnce = true;
        EditorServices services = fakes.make();
        const QString outputs = folder.path();
        *exportFolder = outputs;
        services.exportPolicy = [outputs, chosen = exportFolder] {
            return OutputPolicy(
                *chosen ? OutputPolicy::Destination::inFolder(**chosen) : OutputPolicy::Destination::nextToInput(), outputs);
        };
        services.transcribe = [this, release = releaseTranscription](const QString&, const QString& locale,
                                  const std::function<void(double)>& progress, const CancellationToken& token) {
            progress(0.426);
            while (!release->load() && !token.isCancelled())
                QThread::msleep(5);
            token.check();
            if (!transcriptionFailure.isEmpty())
                throw std::runtime_error(transcriptionFailure.toStdString());
            Transcript transcript;
            transcript.locale = locale;
            if (!noSpeech)
                transcript.words = {{QStringLiteral("new"), 1, 1.4}, {QStringLiteral("words"), 1.5, 2}};
            return transcript;
        };
        services.exportRecording = [this](const QString&, const EditModel&, const ExportSettings&, const QString& destination,
                                       std::shared_ptr<const SceneResources>, const std::function<void(double)>& progress,
                                       const CancellationToken&) {
            progress(0.5);
            if (!exportFailure.isEmpty())
                throw std::runtime_error(exportFailure.toStdString());
            QFile file(destination);
            file.open(QIODevice::WriteOnly);
            file.write("movie");
            return destination;
        };
        services.estimateExport = [count = estimates](const QString&, const EditModel& edit, const ExportSettings& settings,
                                      std::shared_ptr<const SceneResources>, const CancellationToken&) {
            ++*count;
            return edit.outputDuration() * (settings.format == ExportSettings::Format::gif ? 13000 : 130000);
        };
        model = std::make_unique<EditorModel>(OpenedRecording {bundle, manifest},
            edit.value_or(EditModel(recording.seconds, true, Background::none())), nullptr, &undo, services);
        // The first preview, as loading makes it: the playhead can move only within one.
        bool built = false;
        model->rebuild([&](bool) { built = true; });
        EXPECT_TRUE(waitUntil([&] { return built; }));
    }

    // The playhead times the model was moved to, in order: the preview
    // player's clock moves the playhead on its own afterwards.
    QList<double> seeks;
    void recordSeeks()
    {
        QObject::connect(model.get(), &EditorModel::currentTimeChanged, model.get(), [this] {
            if (model->currentTime() != 0)
                seeks << model->currentTime();
        });
    }

    ~InspectorFixture()
    {
        releaseTranscription->store(true);
        model.reset();
    }

    // The names of the undo steps, oldest first.
    QStringList steps() const { return editortest::undoSteps(undo); }
};

} // namespace orlentis::testing
