// Quitting while a recording runs, with the real recorder: a confirmed quit
// (the menu's or the tray's Exit) in this process, and a termination signal
// sent to the orlentis program. Each stops the recording as Stop does before
// the application ends, and leaves a finished bundle that the editor opens
// at the whole length that was recorded.
#include "Fixtures.h"
#include "OrlentisApp.h"
#include "ProgramHome.h"

#include "EditorKit/session/EditSession.h"
#include "EditorUI/EditorWindows.h"
#include "RecordingBundle/RecordingManifest.h"
#include "RecordingBundle/RecordingTracks.h"
#include "RecorderKit/testing/RecordingTestSupport.h"
#include "testsupport/TestSupport.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <csignal>
#include <gtest/gtest.h>

using namespace orlentis;
using namespace orlentis::testing;

namespace {

// What the editor finds in a bundle that was recording for about `seconds`
// when the application was asked to end: finished, with its report, every
// track (the system sound's too) closed whole, and none of its end missing.
void expectFinishedAtFullLength(const QString& bundle, double seconds)
{
    EXPECT_TRUE(QFileInfo::exists(bundle + "/project.json"));
    EXPECT_FALSE(QFileInfo::exists(bundle + "/recovery.json"));
    EXPECT_GT(QFileInfo(bundle + "/report.txt").size(), 0);
    const RecordingManifest manifest = RecordingManifest::read(bundle);
    EXPECT_TRUE(manifest.finished);
    EXPECT_FALSE(manifest.recovered.value_or(false));
    const RecordingTracks tracks = RecordingTracks::check({bundle, manifest});
    EXPECT_NE(tracks.track("system"), nullptr);
    EXPECT_TRUE(tracks.isIntact()) << tracks.notice().toStdString();
    const EditSession::Opened opened = EditSession::loadEdit(bundle, EditSession::Access::readOnly);
    // A loaded machine may start the capture a moment late; the stop comes
    // after the request, so the length is never much below what was asked.
    EXPECT_GT(opened.edit.sourceDuration, seconds - 1.5);
    EXPECT_LT(opened.edit.sourceDuration, seconds + 4.0);
}

} // namespace

TEST(QuitWhileRecording, AConfirmedQuitStopsAndSavesTheRecordingBeforeTheApplicationEnds)
{
    if (!haveDisplayAndSound())
        GTEST_SKIP() << "needs the test X server and sound server";
    PermissionGuard permissions(std::make_shared<FixedPermissions>());
    ChangingWindow changing(QRect(200, 200, 500, 300));
    OrlentisApp app;
    RecorderModel* recorder = readyRecorder(true);
    ASSERT_NE(recorder, nullptr);
    RecorderModel& model = *recorder;

    model.startRecording();
    ASSERT_TRUE(waitUntil([&] { return model.phase().is(RecorderPhase::Kind::recording) || model.errorMessage(); }, 20000));
    ASSERT_FALSE(model.errorMessage()) << model.errorMessage()->toStdString();
    QElapsedTimer recording;
    recording.start();
    const QString bundle = model.session()->bundlePath();
    processEvents(3000);

    QString asked;
    app.setQuitConfirmation([&](const QuitGuard::BusyState& busy) {
        asked = QuitGuard::explanation(busy);
        return true;
    });
    // The application ends only once the bundle is finished.
    std::optional<bool> finishedAtTheEnd;
    app.setQuitAction([&] {
        finishedAtTheEnd = QFileInfo::exists(bundle + "/project.json") && QFileInfo::exists(bundle + "/report.txt")
            && !QFileInfo::exists(bundle + "/recovery.json");
    });
    const double seconds = recording.elapsed() / 1000.0;
    app.requestQuit();
    ASSERT_TRUE(waitUntil([&] { return finishedAtTheEnd.has_value(); }, 30000));
    EXPECT_EQ(asked, "Record Screen is busy. The recording will be stopped and saved.");
    EXPECT_TRUE(*finishedAtTheEnd);
    EXPECT_TRUE(model.phase().is(RecorderPhase::Kind::idle));
    EXPECT_FALSE(EditorWindows::isOpen(bundle)) << "nothing opens as the application ends";
    expectFinishedAtFullLength(bundle, seconds);
}

TEST(QuitWhileRecording, ATerminationSignalStopsAndSavesTheRecordingWithinSeconds)
{
    if (!haveDisplayAndSound())
        GTEST_SKIP() << "needs the test X server and sound server";
    struct Case {
        const char* name;
        QStringList arguments;
        bool fromTheShortcut; // else the unattended recording of the command line
        int signal;
    };
    const Case cases[] {
        {"an unattended recording and Ctrl+C", {"--autorecord", "60", "--no-mic"}, false, SIGINT},
        {"a recording from the shortcut and a logout", {}, true, SIGTERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramHome home;
        // The shortcut records at once, without the microphone.
        QDir().mkpath(QFileInfo(home.settingsFile()).absolutePath());
        writeFile(home.settingsFile(), "[General]\nrecord.countdown=0\nrecord.microphoneID=\n");
        QProcess program;
        home.start(program, c.arguments);
        if (c.fromTheShortcut) {
            ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(home.socket()); }, 60000));
            QProcess toggle;
            home.start(toggle, {"--toggle-recording"});
            ASSERT_TRUE(toggle.waitForFinished(30000));
            EXPECT_EQ(toggle.exitCode(), 0);
        }
        QString bundle;
        ASSERT_TRUE(waitUntil(
            [&] {
                const QStringList bundles = home.bundles();
                bundle = bundles.isEmpty() ? QString() : QDir(home.recordings()).filePath(bundles.first());
                return !bundle.isEmpty() && QFileInfo::exists(bundle + "/recovery.json");
            },
            60000))
            << program.readAllStandardError().toStdString();
        QElapsedTimer recording;
        recording.start();
        processEvents(4000);

        const double seconds = recording.elapsed() / 1000.0;
        ASSERT_EQ(::kill(pid_t(program.processId()), c.signal), 0);
        QElapsedTimer ending;
        ending.start();
        ASSERT_TRUE(program.waitForFinished(30000));
        EXPECT_LT(ending.elapsed(), 15000);
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
        EXPECT_EQ(home.bundles().size(), 1);
        expectFinishedAtFullLength(bundle, seconds);
    }
}
