// Launch automation: the frame rate and paths it takes, and the unattended recording with
// a fake capture engine and stand-ins for the process's exits.
#include "RecorderUI/testing/FakeCapture.h"

#include "RecordingTool/LaunchAutomation.h"
#include "RecorderKit/RecorderError.h"
#include "testsupport/TestSupport.h"

#include <QFile>
#include <QWidget>
#include <gtest/gtest.h>
#include <limits>

using namespace orlentis;
using namespace orlentis::testing;

namespace {

// Gives pending events and coroutine steps 10 ms to run; the fake engine then waits for the test
// to finish or fail its start and stop.
void settle()
{
    orlentis::testing::processEvents(10);
}

// Records what the automation would do to the process, so a test can check an exit or a kill and
// still go on running.
struct ExitLog {
    QStringList errors;
    QList<int> statuses;
    int kills = 0;

    // The callbacks hold this, so the log has to stay in place for as long as a run may call them.
    LaunchAutomation::Exits exits()
    {
        LaunchAutomation::Exits e;
        e.writeError = [this](const QString& line) { errors.append(line); };
        e.terminate = [this](int status) { statuses.append(status); };
        e.kill = [this] { ++kills; };
        return e;
    }
};

} // namespace

TEST(LaunchAutomationArguments, FrameRateAndEditedPaths)
{
    using LaunchAutomation::Arguments;
    // Without an fps argument the rate is 60; a fraction is cut off, not rounded, so 30.9 gives 30
    // and not 31.
    EXPECT_EQ(Arguments {}.frameRate(), 60);
    EXPECT_EQ(Arguments {.fps = 30.9}.frameRate(), 30);

    EXPECT_EQ(LaunchAutomation::expandedPath("~/A.orrec", "/w"), QDir::homePath() + "/A.orrec");
    // A tilde stands for the home folder when a slash follows it; "~other" is taken as an ordinary
    // relative name under the working folder.
    EXPECT_EQ(LaunchAutomation::expandedPath("~other/A.orrec", "/w"), "/w/~other/A.orrec");
    EXPECT_EQ(LaunchAutomation::expandedPath("B.orrec", "/w"), "/w/B.orrec");
    // An absolute path comes back unchanged, with its trailing slash.
    EXPECT_EQ(LaunchAutomation::expandedPath("/x/C.orrec/", "/w"), "/x/C.orrec/");
}

// Walks one unattended recording through its stages by hand: start asked, start finished, stop
// asked, stop finished. Between them it checks what the model reports and that the exit comes
// after the last stage.
TEST(LaunchAutomationRecording, RecordsTheFirstDisplayWritesTheReportAndQuits)
{
    Rig rig;
    // Two displays, so that taking the first one (4) is a choice the test can see.
    rig.capture->sources.displays = {display(4), display(5)};
    rig.capture->defaultMic = QStringLiteral("mic");
    // The main window that a launch shows: it stays out of the recording.
    QWidget main;
    main.show();
    rig.windows = {&main};
    auto model = rig.makeModel();
    ExitLog log;
    auto task = LaunchAutomation::run(*model, {.autorecord = 0.05, .fps = 24.7, .noSystemAudio = true}, "/", log.exits());
    ASSERT_TRUE(task);
    settle();
    EXPECT_FALSE(main.isVisible());
    ASSERT_EQ(rig.capture->runs.size(), 1u);
    const RecordingOptions& options = rig.capture->madeOptions[0];
    EXPECT_EQ(options.source, RecordingOptions::Source::display(4));
    EXPECT_FALSE(options.systemAudio);
    EXPECT_EQ(options.microphoneID, "mic");
    EXPECT_EQ(options.cameraID, std::nullopt);
    EXPECT_EQ(options.fps, 24);
    // The engine has been asked to start but has not answered: the model is already busy while its
    // phase still reads idle, so the phase alone does not tell whether a recording is under way.
    EXPECT_TRUE(model->isBusy());
    EXPECT_TRUE(model->phase().is(RecorderModel::Phase::Kind::idle));
    FakeRun* run = rig.capture->runs[0]; // lives until the recording ends
    // Copied now, because the report is looked for after the run has ended.
    const QString bundle = run->bundlePath();
    run->finishStart();
    orlentis::testing::waitUntil([&] { return run->stops == 1; }, 3000);
    // A stop that was asked for but has not finished still counts as recording into the bundle.
    EXPECT_TRUE(model->isRecordingInto(bundle));
    run->finishStop();
    orlentis::testing::waitUntil([&] { return !log.statuses.isEmpty(); }, 3000);
    EXPECT_EQ(log.statuses, QList<int> {0});
    EXPECT_FALSE(main.isVisible()); // the process ends with it hidden
    EXPECT_TRUE(log.errors.isEmpty());
    EXPECT_TRUE(QFile::exists(bundle + "/report.txt"));
    EXPECT_FALSE(model->isBusy());
    EXPECT_EQ(log.kills, 0);
}

// Each block has its own rig, model and log, so no state passes from one case to the next.
TEST(LaunchAutomationRecording, FailuresAndTheCrash)
{
    {
        Rig rig; // no display
        auto model = rig.makeModel();
        ExitLog log;
        LaunchAutomation::run(*model, {.autorecord = 5}, "/", log.exits());
        settle();
        EXPECT_EQ(log.errors, QStringList {"autorecord failed: no display\n"});
        // A failure ends the process with status 1, where the finished recording above gave 0.
        EXPECT_EQ(log.statuses, QList<int> {1});
        EXPECT_FALSE(model->isBusy());
    }
    {
        Rig rig;
        rig.capture->sources.displays = {display(1)};
        QWidget main;
        main.show();
        rig.windows = {&main};
        auto model = rig.makeModel();
        ExitLog log;
        LaunchAutomation::run(*model, {.autorecord = 5, .noMic = true}, "/", log.exits());
        settle();
        EXPECT_EQ(rig.capture->madeOptions[0].microphoneID, std::nullopt);
        EXPECT_FALSE(main.isVisible());
        // Fails after the window was hidden but before the recording began, the case in which the
        // window must come back.
        rig.capture->runs[0]->failStart(RecorderError::sourceNotFound());
        settle();
        EXPECT_TRUE(main.isVisible()); // a recording that never started gives the window back
        EXPECT_EQ(log.errors, QStringList {"autorecord failed: The selected display or window is no longer available.\n"});
        EXPECT_FALSE(model->isBusy());
    }
    {
        Rig rig;
        rig.capture->sources.displays = {display(1)};
        rig.capture->defaultCam = QStringLiteral("/dev/video0");
        auto model = rig.makeModel();
        ExitLog log;
        // With camera set, the default camera is used; without it, as in the test above, cameraID
        // stays empty.
        LaunchAutomation::run(*model, {.crashAfter = 0.02, .camera = true}, "/", log.exits());
        settle();
        EXPECT_EQ(rig.capture->madeOptions[0].cameraID, "/dev/video0");
        rig.capture->runs[0]->finishStart();
        orlentis::testing::waitUntil([&] { return log.kills == 1; }, 3000);
        EXPECT_EQ(log.kills, 1);
        // The crash goes straight to the kill: no stop is asked of the engine and no exit status
        // is given, so the recording is left unfinished.
        EXPECT_EQ(rig.capture->runs[0]->stops, 0);
        EXPECT_TRUE(log.statuses.isEmpty());
    }
    {
        // The bundle could not be completed (project.json on a full disk).
        Rig rig;
        rig.capture->sources.displays = {display(1)};
        auto model = rig.makeModel();
        ExitLog log;
        LaunchAutomation::run(*model, {.autorecord = 0.02}, "/", log.exits());
        settle();
        rig.capture->runs[0]->finishStart();
        orlentis::testing::waitUntil([&] { return rig.capture->runs[0]->stops == 1; }, 3000);
        // Here the start worked and the stop fails; the error's message still reaches the error
        // line and the status is 1.
        rig.capture->runs[0]->failStop(FileError(QStringLiteral("The disk is full."), ENOSPC));
        orlentis::testing::waitUntil([&] { return !log.statuses.isEmpty(); }, 3000);
        EXPECT_EQ(log.errors, QStringList {"autorecord failed: The disk is full.\n"});
        EXPECT_EQ(log.statuses, QList<int> {1});
        EXPECT_FALSE(model->isBusy());
    }
    {
        Rig rig; // nothing to record: nothing happens
        auto model = rig.makeModel();
        ExitLog log;
        // Without autorecord or crashAfter, run() returns an empty task and does not even load the
        // sources.
        EXPECT_FALSE(LaunchAutomation::run(*model, {.library = false}, "/", log.exits()));
        EXPECT_EQ(rig.capture->sourceLoads, 0);
    }
}

TEST(LaunchAutomationToggle, AForwardedToggleStartsAndThenStopsARecording)
{
    Rig rig;
    rig.capture->sources.displays = {display(1)};
    // With no countdown, a single settle() is enough for the engine's run to exist.
    rig.store({{"record.countdown", 0}});
    auto model = rig.makeModel();
    const LaunchAutomation::Arguments toggle {.toggleRecording = true};

    LaunchAutomation::handleForwarded(*model, toggle, "/");
    settle();
    ASSERT_EQ(rig.capture->runs.size(), 1u);
    rig.capture->runs[0]->finishStart();
    settle();
    EXPECT_TRUE(model->phase().is(RecorderModel::Phase::Kind::recording));

    // The same arguments as before: the model's state decides, so a toggle while recording stops
    // it instead of starting a second run.
    LaunchAutomation::handleForwarded(*model, toggle, "/");
    settle();
    EXPECT_EQ(rig.capture->runs[0]->stops, 1);
    EXPECT_EQ(LaunchAutomation::toggleCommand(), "orlentis --toggle-recording");
}
