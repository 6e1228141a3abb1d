// A real recording on the test X server and sound server, driven through the
// recorder model from start to finish, then found, searched and moved to the
// Trash through the recordings library; and an unattended one that runs out
// of disk.
#include "RecorderKit/CaptureBackend.h"
#include "RecorderKit/testing/RecordingTestSupport.h"

#include "OrlentisUI/testing/Screenshot.h"
#include "RecordingBundle/RecordingManifest.h"
#include "RecordingBundle/RecordingRecovery.h"
#include "RecordingBundle/RecordingTracks.h"
#include "RecorderKit/testing/RecordedBundle.h"
#include "RecordingLibrary/RecordingFolders.h"
#include "RecordingLibrary/RecordingListModel.h"
#include "RecordingsView.h"
#include "RecorderUI/RecorderModel.h"
#include "RecordingTool/LaunchAutomation.h"
#include "EditorUI/testing/EditorFixtures.h"
#include "EditorUI/views/EditorView.h"
#include "WindowsOps/testing/PrivateXServer.h"
#include "testsupport/FullDisk.h"
#include "testsupport/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

using namespace orlentis;
using Kind = RecorderModel::Phase::Kind;

// The real capture engine with its own settings, recording a window whose
// picture keeps changing.
class RealRecording : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!orlentis::testing::haveDisplayAndSound())
            GTEST_SKIP() << "needs the test X server and sound server";
        permissions.emplace(std::make_shared<orlentis::testing::FixedPermissions>());
        changing = std::make_unique<orlentis::testing::ChangingWindow>(QRect(200, 200, 500, 300));
    }

    RecorderModel::Environment environment()
    {
        RecorderModel::Environment environment = RecorderModel::Environment::system();
        environment.settings = std::make_shared<QSettings>(settingsFolder.filePath("settings.ini"), QSettings::IniFormat);
        return environment;
    }

    // The environment of a recorder with no windows of its own and no tray
    // icon, whose editor opens into `opened`.
    RecorderModel::Environment quietEnvironment(QStringList& opened)
    {
        RecorderModel::Environment environment = this->environment();
        environment.openEditor = [&opened](const QString& bundle) { opened.append(bundle); };
        environment.ownWindows = [] { return QList<QWidget*>(); };
        environment.makeStatusItem = [](RecordingStatusItem::Actions actions) {
            return RecordingStatusItem::invisible(std::move(actions));
        };
        return environment;
    }

    // Records the display at 30 frames a second without a countdown or a
    // microphone, until it records.
    static void startDisplayRecording(RecorderModel& model)
    {
        model.choices().setCountdown(0);
        model.choices().setMicrophoneID(QString());
        model.choices().setFps(30);
        model.choices().setMode(RecorderModel::Mode::display);
        MainTask refresh = model.sources().refreshSources();
        ASSERT_TRUE(orlentis::testing::waitUntil([&] { return refresh.isFinished(); }, 10000));
        ASSERT_TRUE(model.sources().hasSource()) << model.errorMessage().value_or("no display").toStdString();
        model.startRecording();
        ASSERT_TRUE(orlentis::testing::waitUntil([&] { return model.phase().is(Kind::recording) || model.errorMessage(); }, 20000));
        ASSERT_FALSE(model.errorMessage()) << model.errorMessage()->toStdString();
    }

    std::optional<orlentis::testing::PermissionGuard> permissions;
    std::unique_ptr<orlentis::testing::ChangingWindow> changing;
    QTemporaryDir settingsFolder;
};

TEST_F(RealRecording, ThroughTheRecorderIntoTheLibraryAndTheTrash)
{
    QStringList opened;
    RecorderModel model(quietEnvironment(opened));
    const double asked = PauseClock::hostNow();
    ASSERT_NO_FATAL_FAILURE(startDisplayRecording(model));
    orlentis::testing::processEvents(3000);
    const double stopping = PauseClock::hostNow();
    model.stopRecording();
    const double stopped = PauseClock::hostNow();
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return model.phase().is(Kind::idle); }, 30000));

    // The finished bundle in the recordings folder, with its report and card.
    const QString folder = RecordingFolders::recordingsFolder();
    ASSERT_TRUE(model.lastRecording());
    const QString bundle = model.lastRecording()->bundlePath;
    EXPECT_EQ(QFileInfo(bundle).absolutePath(), folder);
    EXPECT_TRUE(QFile::exists(bundle + "/project.json"));
    EXPECT_TRUE(QFile::exists(bundle + "/report.txt"));
    ASSERT_TRUE(model.lastRecording()->duration);
    // As long as it ran, however long a loaded machine took: from its first
    // picture, taken once the start was asked for, to the stop, within a
    // frame (30 fps).
    const double start = RecordingManifest::read(bundle).tracks.value("screen").hostStart.value_or(0);
    EXPECT_GE(start, asked);
    EXPECT_GE(*model.lastRecording()->duration, stopping - start - 1.0 / 30);
    EXPECT_LE(*model.lastRecording()->duration, stopped - start + 1.0 / 30);
    ASSERT_TRUE(model.lastRecording()->thumbnail);
    EXPECT_LE(model.lastRecording()->thumbnail->width(), 640);
    EXPECT_EQ(opened, QStringList {bundle});

    // An older recording beside it, so that the order shows.
    QDir().mkpath(folder + "/Older.orrec");
    RecordingManifest older;
    older.createdAt = QDateTime(QDate(2020, 1, 1), QTime(12, 0));
    older.write(folder + "/Older.orrec/project.json");

    RecordingLibrary library(folder);
    RecordingsView view(&library);
    MainTask reload = library.reload();
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return reload.isFinished(); }, 20000));
    ASSERT_EQ(library.items().size(), 2);
    EXPECT_EQ(library.items().first().bundlePath, bundle);
    const QModelIndex first = view.listModel()->index(0);
    EXPECT_TRUE(first.data(RecordingListModel::ThumbnailRole).isValid());
    EXPECT_EQ(first.data(RecordingListModel::DurationTextRole).toString(),
        RecordingListModel::durationText(*model.lastRecording()->duration));
    orlentis::testing::saveScreenshot(&view, "recordings-library", QSize(900, 620));

    // Search, in lower case, finds it.
    view.filterModel()->setSearch("recording");
    ASSERT_EQ(view.filterModel()->rowCount(), 1);
    EXPECT_EQ(view.filterModel()->index(0, 0).data(RecordingListModel::BundlePathRole).toString(), bundle);

    // Into the test's own Trash (its data folder is a temporary one).
    view.setTrashConfirmation([](QWidget*, const RecordingLibrary::Item&) { return true; });
    view.trash(library.items().first());
    // The move runs as a job; the card goes when it has ended.
    ASSERT_TRUE(library.trashJob(bundle));
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return !library.trashJob(bundle); }, 20000));
    EXPECT_FALSE(QFileInfo::exists(bundle));
    const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash/files/";
    EXPECT_TRUE(QFileInfo::exists(trash + QFileInfo(bundle).fileName()));
    EXPECT_EQ(library.items().size(), 1);
}

// Exits of an unattended recording that keep its lines on standard error
// and its exit statuses; it is never killed.
LaunchAutomation::Exits endsInto(QStringList& errors, QList<int>& statuses)
{
    LaunchAutomation::Exits exits;
    exits.writeError = [&errors](const QString& line) { errors.append(line); };
    exits.terminate = [&statuses](int status) { statuses.append(status); };
    exits.kill = [] { FAIL() << "killed"; };
    return exits;
}

TEST_F(RealRecording, AnUnattendedRecordingOnAFullDiskEndsAtOnceWithItsReason)
{
    orlentis::testing::FullDisk disk;
    if (!disk.isValid())
        GTEST_SKIP() << "no way to make a disk full here";
    RecorderModel::Environment environment = this->environment();
    environment.recordingsFolder = [&disk] { return disk.path(); };
    RecorderModel model(std::move(environment));
    QStringList errors;
    QList<int> statuses;
    const LaunchAutomation::Exits exits = endsInto(errors, statuses);

    LaunchAutomation::run(model, {.autorecord = 60, .fps = 30, .noMic = true}, "/", exits);
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return model.unattendedBundle().value_or(QString()).size() > 0; }, 20000));
    const QString screen = *model.unattendedBundle() + "/screen.mov";
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return QFileInfo(screen).size() > 20000 || !statuses.isEmpty(); }, 20000));
    ASSERT_TRUE(statuses.isEmpty()) << errors.join("").toStdString();
    disk.fill(QFileInfo(screen).size());

    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return !statuses.isEmpty(); }, 15000))
        << "the recording went on (" << disk.kindName() << ")";
    disk.release();
    EXPECT_EQ(statuses, QList<int> {1});
    ASSERT_EQ(errors.size(), 1);
    const QString reason = writeFailureReason(disk.reportsNoSpace() ? ENOSPC : EFBIG);
    EXPECT_EQ(errors[0], "autorecord failed: Recording stopped: " + reason.left(1).toLower() + reason.mid(1) + "\n");
    EXPECT_FALSE(model.isBusy());
}

// With no sound server an unattended recording of the system sound fails at
// once, in the sentence the page says, with nothing recorded and the
// application's windows never hidden.
TEST_F(RealRecording, WithoutASoundServerAnUnattendedRecordingFailsAtOnceInOneSentence)
{
    QTemporaryDir folder;
    QWidget own;
    own.show();
    RecorderModel::Environment environment = this->environment();
    environment.recordingsFolder = [&folder] { return folder.filePath("Recordings"); };
    environment.ownWindows = [&own] { return QList<QWidget*> {&own}; };
    RecorderModel model(std::move(environment));
    QStringList errors;
    QList<int> statuses;
    orlentis::testing::NoSoundServer none;

    LaunchAutomation::run(model, {.autorecord = 2, .fps = 30}, "/", endsInto(errors, statuses));
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return !statuses.isEmpty(); }, 20000));
    EXPECT_EQ(statuses, QList<int> {1});
    EXPECT_EQ(errors, QStringList {"autorecord failed: Sound cannot be recorded because no sound server is running.\n"});
    EXPECT_TRUE(QDir(folder.filePath("Recordings")).isEmpty());
    EXPECT_TRUE(own.isVisible());
    EXPECT_FALSE(model.isBusy());
}

// The disk fills while Orlentis records with its window closed: the
// recording stops, its bundle is finished on the full disk saying why, and
// the editor that opens on it tells the user at its top why it stopped and
// what was kept, calling none of the tracks the stop cut short damaged.
TEST_F(RealRecording, AFullDiskStopIsToldInTheEditorThatOpens)
{
    orlentis::testing::FullDisk disk;
    if (!disk.reportsNoSpace())
        GTEST_SKIP() << "no filesystem can be filled here (" << disk.kindName() << ")";
    QStringList opened;
    RecorderModel::Environment environment = quietEnvironment(opened);
    environment.recordingsFolder = [&disk] { return disk.path(); };
    RecorderModel model(std::move(environment));
    ASSERT_NO_FATAL_FAILURE(startDisplayRecording(model));
    ASSERT_TRUE(model.session());
    const QString bundle = model.session()->bundlePath();
    const QString screen = bundle + "/screen.mov";
    // The sound reaches its file once its place on the clock is settled, a
    // few seconds after the start: the disk fills when both tracks are being
    // written.
    const QString sound = bundle + "/system.mov";
    ASSERT_TRUE(orlentis::testing::waitUntil(
        [&] { return QFileInfo(screen).size() > 20000 && QFileInfo(sound).size() > 0; }, 20000));
    orlentis::testing::processEvents(500);
    disk.fill(QFileInfo(screen).size());

    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return model.phase().is(Kind::idle) && !opened.isEmpty(); }, 30000))
        << "the recording went on";
    EXPECT_EQ(opened, QStringList {bundle});
    EXPECT_EQ(model.errorMessage(), "Recording stopped: the disk is full.");
    const RecordingManifest manifest = RecordingManifest::read(bundle);
    EXPECT_TRUE(QFile::exists(bundle + "/project.json"));
    EXPECT_TRUE(manifest.finished);
    EXPECT_EQ(manifest.stopReason, "Recording stopped: the disk is full.");

    // The editor opens on it while the disk is still full.
    QUndoStack stack;
    QString error;
    std::unique_ptr<EditorModel> editor = orlentis::editortest::loadModel(bundle, &stack, EditorServices::standard(), &error, 30000);
    ASSERT_TRUE(editor) << error.toStdString();
    for (const EditorAlert& alert : editor->alerts().queued())
        EXPECT_FALSE(alert.text.contains("damaged")) << alert.text.toStdString();
    ASSERT_TRUE(editor->recordedLength());
    EditorView view(*editor);
    const QLabel* notice = view.recordingNotice();
    ASSERT_NE(notice, nullptr);
    EXPECT_FALSE(notice->isHidden());
    // First why it stopped and what was kept; pictures dropped as the disk
    // filled may follow.
    EXPECT_EQ(notice->text().section('\n', 0, 0),
        "Recording stopped: the disk is full. What was recorded until then is kept: "
            + RecordingListModel::durationText(*editor->recordedLength()) + ".")
        << notice->text().toStdString();
    orlentis::testing::saveScreenshot(&view, "editor-after-full-disk-stop", QSize(1280, 800));
    view.close();
    editor.reset();
    disk.release();
}

// A recording killed before its first picture, finished at the next launch:
// the library lists it as one that has no picture, openable, not as one
// that cannot be opened.
TEST(RecoveredWithoutAPicture, TheLibrarySaysItHasNoPicture)
{
    QTemporaryDir folder;
    const QString bundle = folder.filePath("Killed.orrec");
    orlentis::testing::writeBundleKilledBeforeItsFirstPicture(
        bundle, {.seconds = 3, .fps = 15, .screenSize = {320, 180}, .camera = false});

    RecordingLibrary library(folder.path());
    RecordingsView view(&library);
    MainTask reload = library.reload();
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return reload.isFinished(); }, 20000));
    ASSERT_EQ(library.items().size(), 1);
    EXPECT_FALSE(library.items().first().problem);
    EXPECT_TRUE(library.items().first().noPicture);
    const QModelIndex card = view.listModel()->index(0);
    EXPECT_TRUE(card.data(RecordingListModel::NoPictureRole).toBool());
    EXPECT_EQ(card.data(Qt::ToolTipRole).toString(), RecordingTracks::noPictureText());
    orlentis::testing::saveScreenshot(&view, "recordings-library-no-picture", QSize(900, 620));
}

TEST(UnattendedRecording, AMonitorUnpluggedMidwayEndsItAtOnceWithItsReasonOnStandardError)
{
    orlentis::testing::PrivateXServer server(false, false, QSize(3286, 1080)); // DISPLAY while it runs
    if (!server.isRunning())
        GTEST_SKIP() << "Xvfb or openbox is missing";
    ASSERT_TRUE(orlentis::testing::xrandr({"--setmonitor", "LAPTOP", "1366/300x768/200+0+0", "none"}));
    // What an unattended recording records: the first display listed.
    ASSERT_EQ(CaptureSources::load().displays.front().name, "LAPTOP");
    orlentis::testing::PermissionGuard permissions(std::make_shared<orlentis::testing::FixedPermissions>());
    orlentis::testing::ChangingWindow changing(QRect(100, 100, 400, 300));
    QTemporaryDir folder;
    RecorderModel::Environment environment = RecorderModel::Environment::system();
    environment.settings = std::make_shared<QSettings>(folder.filePath("settings.ini"), QSettings::IniFormat);
    environment.recordingsFolder = [&folder] { return folder.filePath("Recordings"); };
    environment.ownWindows = [] { return QList<QWidget*>(); };
    RecorderModel model(std::move(environment));
    QStringList errors;
    QList<int> statuses;
    const LaunchAutomation::Exits exits = endsInto(errors, statuses);

    LaunchAutomation::run(model, {.autorecord = 60, .fps = 30, .noSystemAudio = true, .noMic = true}, "/", exits);
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return model.unattendedBundle().value_or(QString()).size() > 0; }, 20000));
    const QString bundle = *model.unattendedBundle();
    orlentis::testing::processEvents(1000);
    ASSERT_TRUE(statuses.isEmpty()) << errors.join("").toStdString();
    ASSERT_TRUE(orlentis::testing::xrandr({"--delmonitor", "LAPTOP"}));

    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return !statuses.isEmpty(); }, 10000)) << "the recording went on";
    EXPECT_EQ(statuses, QList<int> {1});
    EXPECT_EQ(errors, QStringList {"autorecord failed: Recording stopped: the display was disconnected.\n"});
    const RecordingManifest manifest = RecordingManifest::read(bundle);
    EXPECT_TRUE(manifest.finished);
    EXPECT_TRUE(QFile::exists(bundle + "/report.txt"));
    EXPECT_FALSE(model.isBusy());
}
