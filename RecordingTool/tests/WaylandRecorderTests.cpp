// The recorder on a real Wayland desktop (the headless sway, PipeWire and
// ScreenCast portal of scripts/run-tests.sh): a user who cancels the
// desktop's source dialog gets the recorder back, idle, with no bundle.
#include "RecorderKit/testing/WaylandTestSession.h"
#include "recorder/RecorderModel.h"
#include "testsupport/TestSupport.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace orlentis;
using orlentis::testing::WaylandTestSession;

TEST(WaylandRecorder, CancellingTheSourceDialogLeavesTheRecorderIdleWithNoBundle)
{
    // join() gives a reason when there is no desktop session to use, and the test is then skipped
    // with that text instead of failing.
    if (const auto missing = WaylandTestSession::join())
        GTEST_SKIP() << missing->toStdString();
    WaylandTestSession::setChooserRefuses(true);
    // The refusal would outlast this test, and a failed ASSERT returns early, so a destructor
    // lifts it on every way out.
    struct Allow {
        ~Allow() { WaylandTestSession::setChooserRefuses(false); }
    } allow;

    QTemporaryDir folder;
    RecorderModel::Environment environment = RecorderModel::Environment::system();
    // Settings and recordings both go to the temporary folder, so the test doesn't touch the
    // user's own.
    environment.settings = std::make_shared<QSettings>(folder.filePath("settings.ini"), QSettings::IniFormat);
    environment.ownWindows = [] { return QList<QWidget*>(); };
    QStringList opened;
    environment.openEditor = [&](const QString& bundle) { opened.append(bundle); };
    environment.recordingsFolder = [&] { return folder.filePath("Recordings"); };
    RecorderModel model(std::move(environment));
    model.setCountdown(0);
    model.setMicrophoneID(QString());

    MainTask refresh = model.refreshSources();
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return refresh.isFinished(); }, 10000));
    ASSERT_TRUE(model.choosesInSystemDialog());
    ASSERT_TRUE(model.hasSource()) << model.errorMessage().value_or("no source").toStdString();

    MainTask start = model.startRecording();
    // The refused dialog has to end the task by itself; the wait is bounded so that a start that
    // never finishes fails here instead of hanging.
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return start.isFinished(); }, 20000));
    EXPECT_TRUE(model.phase().is(RecorderModel::Phase::Kind::idle));
    EXPECT_FALSE(model.isBusy());
    EXPECT_FALSE(model.session());
    EXPECT_FALSE(model.errorMessage()) << model.errorMessage()->toStdString();
    EXPECT_TRUE(opened.isEmpty());
    // QDir::isEmpty also holds for a folder that doesn't exist, so this passes whether or not one
    // was made.
    EXPECT_TRUE(QDir(folder.filePath("Recordings")).isEmpty());
}
