// Launching Orlentis again while it records on a Wayland desktop without a
// tray (the headless sway of scripts/run-tests.sh), as the recorder page
// tells users to do to pause: the recording pauses before the window shows,
// Resume hides the window again and goes on, and no picture of the
// recording has a window of Orlentis in it.
#include "Fixtures.h"
#include "OrlentisApp.h"

#include "MediaKit/MediaReader.h"
#include "Orlentis/SingleInstance.h"
#include "OrlentisUI/testing/Screenshot.h"
#include "RecorderKit/testing/WaylandTestSession.h"
#include "RecorderKit/PauseClock.h"
#include "RecorderUI/RecordingPauses.h"
#include "OrlentisCore/NumberText.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace orlentis;
using namespace orlentis::testing;

namespace {

// Points spread over the output: a window sway tiles beside the painter's
// covers some of them.
const QPoint probes[] = {QPoint(480, 540), QPoint(1440, 540), QPoint(1800, 100), QPoint(100, 1000), QPoint(1400, 1000)};

// Whether every probe of `picture` (the output's pixels) shows one colour
// the painter painted.
bool onlyThePainter(const std::function<uint32_t(QPoint)>& colourAt, const std::vector<WaylandPainter::Paint>& paints)
{
    const uint32_t first = colourAt(probes[0]);
    for (const QPoint at : probes) {
        if (!near(colourAt(at), first))
            return false;
    }
    return std::any_of(paints.begin(), paints.end(), [&](const WaylandPainter::Paint& paint) { return near(paint.rgb, first); });
}

TEST(WaylandRelaunch, ALaunchWhileRecordingPausesBeforeItsWindowShowsAndResumeHidesItAgain)
{
    if (const auto missing = WaylandTestSession::join())
        GTEST_SKIP() << missing->toStdString();
    WaylandTestSession::setChooserRefuses(false);
    QSettings().remove(QStringLiteral("record.screenCastRestoreToken.display"));
    // A picture that changes twice a second over the whole output.
    WaylandPainter painter(500);
    ASSERT_TRUE(painter.waitForPaints(2)) << "the painter client did not show its window";

    // Orlentis, recording with its windows hidden, and listening for later
    // launches as the program does.
    OrlentisApp app;
    SingleInstance instance;
    ASSERT_TRUE(instance.listen());
    QObject::connect(&instance, &SingleInstance::launched, &app, &OrlentisApp::handleLaunch);
    RecorderModel* recorder = readyRecorder(false);
    ASSERT_NE(recorder, nullptr);
    RecorderModel& model = *recorder;
    MainTask start = model.startRecording();
    ASSERT_TRUE(waitUntil([&] { return start.isFinished(); }, 30000));
    ASSERT_TRUE(model.phase().is(RecorderPhase::Kind::recording)) << model.errorMessage().value_or("did not record").toStdString();
    const QString bundle = model.session()->bundlePath();
    waitUntil([&] { return QFile::exists(QDir(bundle).filePath(QStringLiteral("screen.mov"))); }, 15000);
    processEvents(1000);

    // `orlentis` run again: it hands its launch over and ends.
    QProcess again;
    again.start(QStringLiteral(ORLENTIS_PROGRAM), {});
    ASSERT_TRUE(waitUntil([&] { return again.state() == QProcess::NotRunning; }, 20000)) << "the second launch did not end";
    EXPECT_EQ(again.exitCode(), 0) << again.readAllStandardError().toStdString();
    ASSERT_TRUE(waitUntil([&] { return app.mainWindow() && app.mainWindow()->isVisible(); }, 10000)) << "no window came back";
    EXPECT_TRUE(model.pauses().isPaused()) << "the window shows while the recording runs";
    // The window is on the output, beside the painter's, for as long as a
    // user takes (a loaded desktop may take a few seconds to map it).
    processEvents(1500);
    const QString shownPath = screenshotPath(QStringLiteral("wayland-relaunch-paused"));
    const auto windowShown = [&] {
        if (!runSessionTool(QStringLiteral("grim"), {shownPath}))
            return false;
        const QImage shown = QImage(shownPath).convertToFormat(QImage::Format_RGB32);
        return !shown.isNull()
            && !onlyThePainter([&](QPoint at) { return uint32_t(shown.pixel(at)) & 0xffffffu; }, painter.paints());
    };
    EXPECT_TRUE(waitUntil(windowShown, 10000)) << "the window did not come up on the output";

    // Where the launch did not pause, the user presses Pause on the page.
    if (!model.pauses().isPaused())
        model.togglePause();
    // Resume, as the page's button does: the window goes, then the recording goes on.
    model.togglePause();
    ASSERT_TRUE(waitUntil([&] { return !model.pauses().isPaused(); }, 10000));
    EXPECT_FALSE(app.mainWindow()->isVisible());
    const double resumed = PauseClock::hostNow();
    processEvents(2000);
    MainTask stop = model.stopRecording();
    ASSERT_TRUE(waitUntil([&] { return stop.isFinished() && model.phase().is(RecorderPhase::Kind::idle); }, 30000));

    // Every picture is the painter's alone, and the painting went on after the resume.
    const std::vector<WaylandPainter::Paint> paints = painter.paints();
    media::MediaReader reader(QDir(bundle).filePath(QStringLiteral("screen.mov")));
    int pictures = 0;
    std::optional<uint32_t> last;
    while (auto picture = reader.nextPicture()) {
        SCOPED_TRACE(pictures);
        EXPECT_TRUE(onlyThePainter([&](QPoint at) { return rgbAt(*picture, at.x(), at.y()); }, paints)) << "a window of Orlentis";
        last = rgbAt(*picture, probes[0].x(), probes[0].y());
        ++pictures;
    }
    ASSERT_TRUE(last);
    const bool paintedAfterResume = std::any_of(paints.begin(), paints.end(),
        [&](const WaylandPainter::Paint& paint) { return paint.time > resumed + 0.1 && near(paint.rgb, *last); });
    EXPECT_TRUE(paintedAfterResume) << "the recording did not go on after the resume";
}

} // namespace

// Listing the tests needs no desktop; running them puts this application's
// windows on the Wayland desktop, with a runtime folder of its own (its
// single-instance socket is in the private home).
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    prepareIsolatedEnvironment();
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    WaylandTestSession::placeWindows(::testing::GTEST_FLAG(list_tests));
    QApplication app(argc, argv);
    orlentis::keepNumbersReadAsWritten();
    return RUN_ALL_TESTS();
}
