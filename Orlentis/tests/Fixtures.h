// Shared pieces of the shell's tests: a tool module with fixed answers, jobs
// brought into a chosen state through a real engine, and the application's
// own recorder made ready to record.
#pragma once

#include "OrlentisCore/JobEngine.h"
#include "OrlentisUI/ToolModule.h"
#include "RecorderUI/RecorderModel.h"
#include "RecordingTool/RecordScreenTool.h"
#include "ToolCatalog.h"
#include "testsupport/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>

namespace orlentis::testing {

class FakeTool : public ToolModule {
public:
    explicit FakeTool(QString id, bool accepts = false, QStringList* log = nullptr)
        : m_log(log)
        , m_accepts(accepts)
    {
        m_manifest.id = std::move(id);
        m_manifest.title = m_manifest.id;
    }
    const ToolManifest& manifest() const override { return m_manifest; }
    bool isBusy() const override { return busy; }
    QWidget* makeView(const QStringList& files) override
    {
        ++views;
        lastFiles = files;
        return new QLabel(m_manifest.id);
    }
    void applicationDidLaunch() override
    {
        if (m_log)
            m_log->append("launch " + m_manifest.id);
    }
    bool open(const QStringList& files) override
    {
        if (m_log)
            m_log->append("open " + m_manifest.id);
        return m_accepts;
    }

    bool busy = false;
    int views = 0;
    QStringList lastFiles;

private:
    ToolManifest m_manifest;
    QStringList* m_log;
    bool m_accepts;
};

// Makes a file (with its folder) and returns its path.
inline QString touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("x");
    return path;
}

inline OutputPolicy anyPolicy()
{
    return OutputPolicy(OutputPolicy::Destination::nextToInput(), QDir::tempPath());
}

// A job that ends succeeded with the given output files.
inline Job* succeededJob(JobEngine& engine, const QStringList& outputs, const QString& title = "Convert",
    const QString& toolID = "images.convert")
{
    Job* job = engine.submit(title, toolID, std::nullopt, [outputs](const JobContext&) {
        Artifacts artifacts;
        for (const QString& path : outputs)
            artifacts.append(Artifact::file(path, ArtifactKind::image));
        return artifacts;
    });
    EXPECT_TRUE(waitUntil([job] { return job->state().kind() == Job::State::Kind::succeeded; }));
    return job;
}

inline Job* failedJob(JobEngine& engine, const QString& title = "Convert", const QString& toolID = "images.convert")
{
    Job* job = engine.submit(title, toolID, std::nullopt, [](const JobContext&) -> Artifacts {
        throw Error("It broke.");
    });
    EXPECT_TRUE(waitUntil([job] { return job->state().kind() == Job::State::Kind::failed; }));
    return job;
}

// A job that runs until `release` is set (or it is cancelled).
inline Job* runningJob(JobEngine& engine, std::shared_ptr<std::atomic<bool>> release, const QString& toolID = "x")
{
    Job* job = engine.submit("Long", toolID, std::nullopt, [release](const JobContext& context) {
        while (!release->load()) {
            context.checkCancellation();
            QThread::msleep(2);
        }
        return Artifacts {};
    });
    EXPECT_TRUE(waitUntil([job] { return job->state().kind() == Job::State::Kind::running; }));
    return job;
}

// The catalogue's recorder, set to record the first display at once,
// without the microphone, with its sources listed; none (with the test's
// failure) when it cannot.
inline RecorderModel* readyRecorder(bool systemAudio)
{
    auto* tool = dynamic_cast<RecordScreenTool*>(ToolCatalog::module(RecordScreenTool::staticManifest().id));
    if (!tool) {
        ADD_FAILURE() << "no recorder in the catalogue";
        return nullptr;
    }
    RecorderModel& model = tool->model();
    model.choices().setCountdown(0);
    model.choices().setMicrophoneID(QString());
    model.choices().setSystemAudio(systemAudio);
    model.choices().setMode(RecorderModel::Mode::display);
    MainTask refresh = model.sources().refreshSources();
    if (!waitUntil([&] { return refresh.isFinished(); }, 10000) || !model.sources().hasSource()) {
        ADD_FAILURE() << model.errorMessage().value_or("no display").toStdString();
        return nullptr;
    }
    return &model;
}

} // namespace orlentis::testing
