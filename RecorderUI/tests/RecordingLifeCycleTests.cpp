// A recording's life cycle on the recorder model with fake runs, a fake
// countdown and status item and a clock the test moves: start, pause,
// stop, the capture ending by itself, the shortcut and recovery.
#include "RecorderUI/testing/LifeCycleFixture.h"

#include "AreaSelectionView.h"
#include "ScreenAreaSelector.h"
#include "TrayStatusItem.h"
#include "OrlentisUI/testing/Screenshot.h"
#include "RecorderKit/RecorderError.h"
#include "RecordingBundle/RecordingManifest.h"
#include "RecordingBundle/RecordingRecovery.h"
#include "testsupport/FullDisk.h"
#include "testsupport/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QPushButton>
#include <QWidget>
#include <gtest/gtest.h>

using namespace orlentis;
using namespace orlentis::testing;
using Kind = RecorderModel::Phase::Kind;

namespace {

QString readAll(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

} // namespace

TEST_F(LifeCycle, PausingFiveSecondsOfTwentyGivesFifteen)
{
    FakeRun* run = record();
    ASSERT_TRUE(model->phase().is(Kind::recording));
    EXPECT_FALSE(own.isVisible());
    ASSERT_NE(rig.statusItem, nullptr);

    rig.clock = rig.clock.addSecs(5);
    model->togglePause();
    EXPECT_TRUE(model->pauses().isPaused());
    EXPECT_EQ(run->pauses, 1);
    EXPECT_EQ(rig.statusItem->lastPaused, true);
    rig.clock = rig.clock.addSecs(3);
    EXPECT_DOUBLE_EQ(model->elapsedNow(), 5.0); // stands still while paused
    EXPECT_DOUBLE_EQ(rig.statusActions.elapsed(), 5.0);
    rig.clock = rig.clock.addSecs(2);
    model->togglePause();
    EXPECT_EQ(run->resumes, 1);
    EXPECT_DOUBLE_EQ(model->pauses().pausedTotal(), 5.0);
    rig.clock = rig.clock.addSecs(10);
    EXPECT_DOUBLE_EQ(model->elapsedNow(), 15.0);

    // Stopping while paused keeps only the completed pauses.
    model->togglePause();
    model->stopRecording();
    settle();
    EXPECT_TRUE(model->phase().is(Kind::stopping));
    run->finishStop();
    settle();
    EXPECT_TRUE(model->phase().is(Kind::idle));
    EXPECT_FALSE(model->pauses().isPaused());
    EXPECT_FALSE(model->pauses().pausedSince());
    EXPECT_DOUBLE_EQ(model->pauses().pausedTotal(), 5.0);
    EXPECT_DOUBLE_EQ(model->elapsedNow(), 0.0);
}

TEST_F(LifeCycle, AWindowAboutToShowPausesTheRecordingAndResumeGoesOnOnlyOnceNoneShows)
{
    FakeRun* run = record();
    EXPECT_FALSE(own.isVisible());
    model->pauseForOwnWindow();
    EXPECT_TRUE(model->pauses().isPaused());
    EXPECT_EQ(run->pauses, 1);
    EXPECT_EQ(rig.statusItem->lastPaused, true);
    // Already paused: it stays so.
    model->pauseForOwnWindow();
    EXPECT_TRUE(model->pauses().isPaused());
    EXPECT_EQ(run->pauses, 1);

    // Resume hides the window that came back, and waits for the desktop.
    own.show();
    model->togglePause();
    EXPECT_TRUE(model->isResuming());
    EXPECT_FALSE(own.isVisible());
    // Shown again meanwhile (another launch): hidden again before the recording goes on.
    own.show();
    model->pauseForOwnWindow();
    ASSERT_TRUE(waitUntil([&] { return !model->isResuming() && !model->pauses().isPaused(); }, 5000));
    EXPECT_FALSE(own.isVisible());
    EXPECT_EQ(run->pauses, 1);
    EXPECT_EQ(run->resumes, 1);
}

TEST_F(LifeCycle, FinishWritesTheReportAndTheCardRestoresTheWindowsAndOpensTheEditor)
{
    FakeRun* run = record();
    const QString bundle = run->bundlePath();
    model->stopRecording();
    settle();
    run->finishStop();
    settle();
    EXPECT_EQ(readAll(bundle + "/report.txt"), "report of " + bundle);
    ASSERT_TRUE(model->lastRecording());
    EXPECT_EQ(model->lastRecording()->bundlePath, bundle);
    ASSERT_TRUE(model->lastRecording()->thumbnail);
    EXPECT_EQ(rig.capture->thumbnailSizes.back(), QSizeF(640, 640));
    EXPECT_EQ(model->lastRecording()->duration, 12.5);
    EXPECT_EQ(rig.statusItemsRemoved, 1);
    EXPECT_EQ(model->statusItem(), nullptr);
    EXPECT_EQ(model->session(), nullptr);
    EXPECT_TRUE(own.isVisible());
    EXPECT_EQ(rig.editorOpened, QStringList {bundle});
    EXPECT_FALSE(model->isBusy());
}

TEST_F(LifeCycle, StopAndUnexpectedStopMeetingFinishOnce)
{
    FakeRun* run = record();
    model->stopRecording();
    settle();
    run->stopByItself("The window was closed.");
    run->finishStop();
    settle();
    EXPECT_EQ(rig.capture->reports.size(), 1);
    EXPECT_EQ(rig.editorOpened.size(), 1);
    EXPECT_EQ(rig.statusItemsRemoved, 1);
    EXPECT_EQ(model->errorMessage(), "Recording stopped: the window was closed.");
    EXPECT_TRUE(model->phase().is(Kind::idle));
}

TEST_F(LifeCycle, AStopThatCouldNotCompleteTheBundleSaysWhy)
{
    FakeRun* run = record();
    const QString bundle = run->bundlePath();
    model->stopRecording();
    settle();
    run->failStop(FileError(QStringLiteral("The recording couldn\u2019t be written to \u201C/rec\u201D. The disk is full."), ENOSPC));
    settle();
    EXPECT_EQ(model->errorMessage(), "The recording couldn\u2019t be written to \u201C/rec\u201D. The disk is full.");
    EXPECT_TRUE(model->phase().is(Kind::idle));
    EXPECT_EQ(rig.editorOpened, QStringList {bundle}) << "what was recorded still opens";
}

TEST_F(LifeCycle, UnexpectedStopFinishesWithoutStopping)
{
    FakeRun* run = record();
    const QString bundle = run->bundlePath();
    QList<Kind> phases;
    QObject::connect(model.get(), &RecorderModel::phaseChanged, [&] { phases.append(model->phase().kind); });
    run->stopByItself("The display was disconnected.");
    settle();
    EXPECT_EQ(phases, QList<Kind> {Kind::idle});
    EXPECT_EQ(rig.editorOpened, QStringList {bundle});
    EXPECT_TRUE(QFile::exists(bundle + "/report.txt"));
}

// Quitting in any phase of a recording: the recording is stopped (once) and
// finished as by Stop, and the quit goes on only once its report is written;
// nothing is shown any more, and no recording starts after it.
TEST(RecorderQuit, EndsTheRecordingInEveryPhaseThroughTheFinish)
{
    enum class At { countdown,
        starting,
        recording,
        stopping };
    for (const At at : {At::countdown, At::starting, At::recording, At::stopping}) {
        SCOPED_TRACE(int(at));
        Rig rig;
        rig.capture->sources.displays = {display(1)};
        rig.store({{"record.countdown", at == At::countdown ? 3 : 0}, {"record.microphoneID", ""}});
        QWidget own;
        own.show();
        rig.windows = {&own};
        auto model = rig.makeModel();
        model->sources().refreshSources();
        settle();

        model->startRecording();
        settle();
        FakeRun* run = rig.capture->runs.empty() ? nullptr : rig.capture->runs.back();
        if (at == At::recording || at == At::stopping) {
            run->finishStart();
            settle();
            ASSERT_TRUE(model->phase().is(Kind::recording));
        }
        if (at == At::stopping) {
            model->stopRecording();
            settle();
        }
        // The run goes with the end of its finish.
        const QString bundle = run ? run->bundlePath() : QString();

        MainTask quitting = model->endForQuit();
        QFutureWatcher<void> watcher;
        std::optional<bool> reportAtTheEnd;
        QObject::connect(&watcher, &QFutureWatcherBase::finished,
            [&] { reportAtTheEnd = QFile::exists(bundle + "/report.txt"); });
        watcher.setFuture(quitting.future());
        settle();
        if (at == At::countdown) {
            rig.countdown->end(); // cancelled by the quit
            settle();
            EXPECT_TRUE(rig.capture->runs.empty());
            EXPECT_TRUE(quitting.isFinished());
        } else {
            ASSERT_NE(run, nullptr);
            EXPECT_FALSE(quitting.isFinished());
            if (at == At::starting) {
                EXPECT_EQ(run->stops, 0);
                run->finishStart();
            }
            EXPECT_TRUE(waitUntil([&] { return run->stops == 1; }, 2000));
            EXPECT_FALSE(quitting.isFinished());
            run->finishStop();
            ASSERT_TRUE(waitUntil([&] { return reportAtTheEnd.has_value(); }, 2000));
            EXPECT_TRUE(*reportAtTheEnd);
            ASSERT_TRUE(model->lastRecording());
            EXPECT_EQ(model->lastRecording()->bundlePath, bundle);
            EXPECT_EQ(rig.statusItemsRemoved, 1);
        }
        EXPECT_TRUE(model->phase().is(Kind::idle));
        EXPECT_FALSE(model->hasRecording());
        EXPECT_TRUE(rig.editorOpened.isEmpty());
        EXPECT_EQ(rig.activations, 0);
        if (at != At::countdown) { // a cancelled countdown gives the windows back, as ever
            EXPECT_FALSE(own.isVisible());
        }

        // The shortcut pressed while the jobs wind down records nothing.
        const size_t runs = rig.capture->runs.size();
        model->choices().setCountdown(0);
        model->startRecording();
        settle();
        EXPECT_EQ(rig.capture->runs.size(), runs);
        EXPECT_FALSE(model->isBusy());
    }
}

TEST_F(LifeCycle, StartFailureReturnsToIdleWithTheWindowsBackAndTheMessage)
{
    model->startRecording();
    settle();
    EXPECT_FALSE(own.isVisible());
    rig.capture->runs.back()->failStart(RecorderError::noCamera());
    settle();
    EXPECT_TRUE(model->phase().is(Kind::idle));
    EXPECT_EQ(model->session(), nullptr);
    EXPECT_TRUE(own.isVisible());
    EXPECT_EQ(model->errorMessage(), "No camera found.");
    EXPECT_FALSE(model->isBusy());
    EXPECT_EQ(rig.statusItem, nullptr);
}

TEST_F(LifeCycle, RefusedPermissionSaysSoAndHidesNothing)
{
    rig.capture->permission = PermissionStatus::denied;
    model->startRecording();
    settle();
    EXPECT_EQ(model->errorMessage(), rig.capture->screenRecordingDenied());
    EXPECT_TRUE(own.isVisible());
    EXPECT_TRUE(rig.capture->runs.empty());
    EXPECT_FALSE(model->isBusy());
}

TEST_F(LifeCycle, ASecondStartWhileTheFirstIsStartingIsRefusedAndTheShortcutWithdrawsIt)
{
    model->startRecording();
    settle();
    EXPECT_TRUE(model->phase().is(Kind::idle)); // the phase only changes once the run started
    EXPECT_TRUE(model->isBusy());
    model->startRecording();
    settle();
    ASSERT_EQ(rig.capture->runs.size(), 1u);
    FakeRun* run = rig.capture->runs[0];

    // The press reaches a run whose capture began just before: it is
    // stopped and what it took goes.
    model->toggleRecording();
    EXPECT_EQ(run->stops, 1);
    const QString bundle = run->bundlePath();
    run->finishStart();
    settle();
    EXPECT_TRUE(QFileInfo::exists(bundle));
    run->finishStop();
    settle();
    EXPECT_TRUE(model->phase().is(Kind::idle));
    EXPECT_FALSE(model->isBusy());
    EXPECT_FALSE(QFileInfo::exists(bundle));
    EXPECT_FALSE(model->lastRecording());
    EXPECT_TRUE(rig.editorOpened.isEmpty());
    EXPECT_EQ(rig.statusItem, nullptr);
    EXPECT_TRUE(own.isVisible());
    EXPECT_FALSE(model->errorMessage());
}

// The shortcut pressed while the desktop's dialog asks withdraws the start:
// whatever the dialog answers, nothing counts down and the choice is let
// go. Pressed once more before the answer, the start goes on with it.
TEST_F(LifeCycle, TheShortcutWhileTheSystemDialogAsksWithdrawsTheStartAndOnceMoreKeepsIt)
{
    rig.capture->systemDialog = true;
    model->choices().setCountdown(3);

    model->toggleRecording();
    settle();
    ASSERT_EQ(rig.capture->dialogsShown, 1);
    EXPECT_FALSE(own.isVisible());
    model->toggleRecording();
    settle();
    EXPECT_EQ(rig.capture->dialogsShown, 1) << "a second dialog over the first";
    std::shared_ptr<bool> released = rig.capture->answerDialog(true);
    settle();
    EXPECT_TRUE(*released) << "the desktop still shares what nobody records";
    EXPECT_EQ(rig.countdown, nullptr);
    EXPECT_TRUE(model->phase().is(Kind::idle));
    EXPECT_FALSE(model->isBusy());
    EXPECT_TRUE(own.isVisible());
    EXPECT_FALSE(model->errorMessage());
    EXPECT_EQ(rig.pagesShown, 0);

    model->toggleRecording();
    settle();
    model->toggleRecording();
    model->toggleRecording();
    settle();
    rig.capture->answerDialog(true);
    settle();
    ASSERT_NE(rig.countdown, nullptr);
    EXPECT_EQ(model->phase(), RecorderModel::Phase::countdown(3));
}

TEST_F(LifeCycle, CountdownShowsNumbersAndCancellingRestoresTheWindows)
{
    model->choices().setCountdown(3);
    model->startRecording();
    settle();
    ASSERT_NE(rig.countdown, nullptr);
    EXPECT_EQ(model->phase(), RecorderModel::Phase::countdown(3));
    rig.countdown->show(2);
    EXPECT_EQ(model->phase(), RecorderModel::Phase::countdown(2));
    EXPECT_FALSE(own.isVisible());
    // A second start during the countdown is refused.
    model->startRecording();
    model->toggleRecording(); // cancels
    EXPECT_TRUE(rig.countdown->isCancelled());
    rig.countdown->end();
    settle();
    EXPECT_TRUE(model->phase().is(Kind::idle));
    EXPECT_TRUE(own.isVisible());
    EXPECT_TRUE(rig.capture->runs.empty());
    EXPECT_EQ(model->countdownOverlay(), nullptr);
    EXPECT_FALSE(model->errorMessage());
}

TEST_F(LifeCycle, AWindowShownDuringTheCountdownIsGoneBeforeTheRecordingStarts)
{
    model->choices().setCountdown(2);
    model->startRecording();
    settle();
    ASSERT_NE(rig.countdown, nullptr);
    EXPECT_FALSE(own.isVisible());
    own.show(); // a launch brings the window back
    rig.countdown->end();
    settle();
    EXPECT_FALSE(own.isVisible());
    // The run starts only once the desktop had time to draw the screen without it.
    EXPECT_TRUE(rig.capture->runs.empty());
    ASSERT_TRUE(waitUntil([&] { return !rig.capture->runs.empty(); }, 5000));
    EXPECT_FALSE(own.isVisible());
    rig.capture->runs.back()->finishStart();
    settle();
    EXPECT_TRUE(model->phase().is(Kind::recording));
}

// Where the desktop's dialog chooses the source, it asks before the
// countdown; the run records what it chose. A cancelled dialog shows no
// countdown; a cancelled countdown lets the desktop's choice go.
TEST_F(LifeCycle, TheSystemDialogChoosesBeforeTheCountdown)
{
    rig.capture->systemDialog = true;
    model->choices().setCountdown(3);

    model->startRecording();
    settle();
    EXPECT_EQ(rig.capture->dialogsShown, 1);
    EXPECT_EQ(rig.countdown, nullptr);
    EXPECT_TRUE(model->isBusy());
    model->startRecording(); // refused while the dialog is up
    settle();
    EXPECT_EQ(rig.capture->dialogsShown, 1);
    rig.capture->answerDialog(false);
    settle();
    EXPECT_EQ(rig.countdown, nullptr);
    EXPECT_TRUE(model->phase().is(Kind::idle));
    EXPECT_FALSE(model->isBusy());
    EXPECT_TRUE(own.isVisible());
    EXPECT_FALSE(model->errorMessage());

    model->startRecording();
    settle();
    std::shared_ptr<bool> released = rig.capture->answerDialog(true);
    settle();
    ASSERT_NE(rig.countdown, nullptr);
    EXPECT_EQ(model->phase(), RecorderModel::Phase::countdown(3));
    EXPECT_FALSE(*released);
    model->toggleRecording(); // cancels, as Escape does
    rig.countdown->end();
    settle();
    EXPECT_TRUE(*released) << "the desktop still shares what nobody records";
    EXPECT_TRUE(model->phase().is(Kind::idle));
    EXPECT_TRUE(rig.capture->runs.empty());

    rig.countdown = nullptr;
    model->startRecording();
    settle();
    EXPECT_EQ(rig.countdown, nullptr);
    rig.capture->answerDialog(true);
    settle();
    ASSERT_NE(rig.countdown, nullptr);
    rig.countdown->end();
    settle();
    ASSERT_EQ(rig.capture->runs.size(), 1u);
    EXPECT_TRUE(dynamic_cast<FakeChoice*>(rig.capture->runChoices.front().get())) << "the run must record the dialog's choice";
    rig.capture->runs.front()->finishStart();
    settle();
    EXPECT_TRUE(model->phase().is(Kind::recording));
    EXPECT_EQ(rig.capture->dialogsShown, 3);
}

// The shortcut's toggle, phase by phase.
TEST_F(LifeCycle, ShortcutToggleInEveryPhase)
{
    model->installHotKey();
    ASSERT_TRUE(rig.hotKeyAction);
    const auto press = [&] {
        rig.hotKeyAction();
        settle();
    };

    // idle with a source: starts.
    press();
    ASSERT_EQ(rig.capture->runs.size(), 1u);
    FakeRun* run = rig.capture->runs[0];
    run->finishStart();
    settle();
    EXPECT_TRUE(model->phase().is(Kind::recording));

    // recording: stops; stopping: nothing.
    press();
    EXPECT_TRUE(model->phase().is(Kind::stopping));
    EXPECT_EQ(run->stops, 1);
    press();
    EXPECT_EQ(run->stops, 1);
    run->finishStop();
    settle();
    EXPECT_TRUE(model->phase().is(Kind::idle));

    // countdown: cancels.
    model->choices().setCountdown(5);
    press();
    ASSERT_NE(rig.countdown, nullptr);
    EXPECT_EQ(model->phase(), RecorderModel::Phase::countdown(5));
    press();
    EXPECT_TRUE(rig.countdown->isCancelled());
    rig.countdown->end();
    settle();
    EXPECT_TRUE(model->phase().is(Kind::idle));

    // idle without a source: refreshes, and with still none opens the
    // recorder's page, which says what is missing.
    model->choices().setMode(RecorderModel::Mode::window);
    const int loads = rig.capture->sourceLoads;
    press();
    EXPECT_EQ(rig.capture->sourceLoads, loads + 1);
    EXPECT_EQ(rig.pagesShown, 1);
    EXPECT_EQ(rig.capture->runs.size(), 1u);

    // An unattended recording owns the recorder: the shortcut starts nothing beside it.
    model->choices().setMode(RecorderModel::Mode::display);
    model->choices().setCountdown(0);
    model->setUnattendedBundle(QStringLiteral("/tmp/x.orrec"));
    press();
    EXPECT_EQ(rig.capture->runs.size(), 1u);
    model->setUnattendedBundle(std::nullopt);
}

TEST_F(LifeCycle, ShortcutDuringAreaSelectionDoesNothing)
{
    QPromise<std::optional<AreaSelection>> selection;
    rig.screens = {nullptr}; // a screen to select on
    rig.areaSelector = [&selection] {
        struct Pending : AreaSelector {
            QPromise<std::optional<AreaSelection>>* promise;
            QFuture<std::optional<AreaSelection>> run() override
            {
                promise->start();
                return promise->future();
            }
        };
        auto selector = std::make_unique<Pending>();
        selector->promise = &selection;
        return selector;
    };
    model->installHotKey();
    model->selectArea();
    settle();
    EXPECT_TRUE(model->phase().is(Kind::selectingArea));
    EXPECT_FALSE(own.isVisible());
    rig.hotKeyAction();
    settle();
    EXPECT_TRUE(rig.capture->runs.empty());
    selection.addResult(AreaSelection {1, QRectF(100, 729, 301, 151)});
    selection.finish();
    settle();
    EXPECT_TRUE(model->phase().is(Kind::idle));
    EXPECT_EQ(model->sources().area(), (AreaSelection {1, QRectF(100, 729, 301, 151)}));
    EXPECT_EQ(model->sources().displayID(), 1u);
    EXPECT_TRUE(own.isVisible());
}

// A selector that answers at once: with an area, or with nothing (Escape).
struct AnsweringSelector : AreaSelector {
    explicit AnsweringSelector(std::optional<AreaSelection> answer)
        : answer(std::move(answer))
    {
    }
    QFuture<std::optional<AreaSelection>> run() override { return QtFuture::makeReadyFuture(answer); }
    std::optional<AreaSelection> answer;
};

// After a relaunch in Area mode no area is chosen (areas are not kept): the
// shortcut opens the selection at once and records what is dragged, as the
// page's Record button would; Escape records nothing and opens nothing. Where
// no selection can be shown, the page opens with the reason.
TEST_F(LifeCycle, TheShortcutInAreaModeWithoutAnAreaSelectsOneAndRecordsIt)
{
    rig.screens = {nullptr}; // a screen to select on
    model->choices().setMode(RecorderModel::Mode::area);
    model->installHotKey();
    const AreaSelection dragged {1, QRectF(100, 200, 640, 360)};
    std::optional<AreaSelection> answer = dragged;
    rig.areaSelector = [&answer] { return std::make_unique<AnsweringSelector>(answer); };

    rig.hotKeyAction();
    settle();
    EXPECT_EQ(rig.areaSelectorsMade, 1);
    ASSERT_EQ(rig.capture->runs.size(), 1u);
    EXPECT_EQ(rig.capture->madeOptions.back().source, RecordingOptions::Source::area(dragged.displayID, dragged.rect));
    rig.capture->runs.back()->finishStart();
    settle();
    EXPECT_TRUE(model->phase().is(Kind::recording));
    EXPECT_FALSE(own.isVisible());
    EXPECT_EQ(rig.pagesShown, 0);
    model->stopRecording();
    settle();
    rig.capture->runs.back()->finishStop();
    settle();

    // Escape: nothing recorded, nothing opened, the windows back.
    model->sources().setArea(std::nullopt);
    answer.reset();
    rig.hotKeyAction();
    settle();
    EXPECT_EQ(rig.areaSelectorsMade, 2);
    EXPECT_EQ(rig.capture->runs.size(), 1u);
    EXPECT_TRUE(model->phase().is(Kind::idle));
    EXPECT_FALSE(model->isBusy());
    EXPECT_TRUE(own.isVisible());
    EXPECT_EQ(rig.pagesShown, 0);
    EXPECT_FALSE(model->errorMessage());

    // The desktop gives no picture to drag on: the page says why.
    rig.capture->systemDialog = true;
    rig.capture->displayPictureFailure = std::make_exception_ptr(Error(QStringLiteral("No portal.")));
    rig.hotKeyAction();
    settle();
    EXPECT_EQ(rig.capture->runs.size(), 1u);
    EXPECT_EQ(rig.pagesShown, 1);
    ASSERT_TRUE(model->errorMessage());
    EXPECT_TRUE(model->errorMessage()->startsWith("Area needs X11 here")) << model->errorMessage()->toStdString();
}

// The shortcut in Area mode, then the keyboard alone on the screen's
// overlay: an arrow places the area, arrows move it, Shift+arrows resize it,
// and Return records it, as a mouse's drag and release would.
TEST_F(LifeCycle, AnAreaDrawnByKeysAloneIsRecorded)
{
    rig.screens = {nullptr}; // a screen to select on
    model->choices().setMode(RecorderModel::Mode::area);
    model->installHotKey();
    QPointer<ScreenAreaSelector> selector;
    rig.areaSelector = [&selector] {
        auto made = std::make_unique<ScreenAreaSelector>([](QScreen*) { return std::optional<uint32_t>(1); });
        selector = made.get();
        return made;
    };
    rig.hotKeyAction();
    settle();
    ASSERT_TRUE(selector);
    QScreen* screen = QGuiApplication::primaryScreen();
    AreaSelectionView* view = selector->viewOn(screen);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(waitUntil([&] { return view->size() == screen->geometry().size(); }));
    const QSizeF size(view->size());
    QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Right);
    QTest::keyClick(view, Qt::Key_Right);
    QTest::keyClick(view, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(view, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_TRUE(rig.capture->runs.empty());
    QTest::keyClick(view, Qt::Key_Return);
    settle();
    const double ratio = screen->devicePixelRatio();
    const QRectF expected(size.width() / 4 + 20, size.height() / 4, size.width() / 2 + 10, size.height() / 2 - 10);
    ASSERT_EQ(rig.capture->runs.size(), 1u);
    EXPECT_EQ(rig.capture->madeOptions.back().source,
        RecordingOptions::Source::area(1, AreaSelector::finishedRect(expected, ratio)));
    rig.capture->runs.back()->finishStart();
    settle();
    EXPECT_TRUE(model->phase().is(Kind::recording));
}

// A start that fails says why on the recorder's page; from the shortcut
// that page is opened (it may be closed, or another page shown), from the
// page's own button it is where the user already looks. A source dialog the
// user cancelled is no failure to tell.
TEST_F(LifeCycle, AStartThatFailsFromTheShortcutOpensThePageWithTheReason)
{
    enum class Failure { permission,
        run,
        dialogCancelled };
    const struct {
        Failure failure;
        bool fromShortcut;
        int pages;
        const char* message;
    } cases[] = {
        {Failure::permission, true, 1, nullptr},
        {Failure::permission, false, 0, nullptr},
        {Failure::run, true, 1, "No camera found."},
        {Failure::run, false, 0, "No camera found."},
        {Failure::dialogCancelled, true, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.failure) * 10 + c.fromShortcut);
        Rig rig;
        rig.capture->sources.displays = {display(1)};
        rig.store({{"record.countdown", 0}, {"record.microphoneID", ""}});
        rig.capture->systemDialog = c.failure == Failure::dialogCancelled;
        auto model = rig.makeModel();
        model->sources().refreshSources();
        settle();
        // Listed while allowed; refused when the recording asks.
        if (c.failure == Failure::permission)
            rig.capture->permission = PermissionStatus::denied;
        if (c.fromShortcut)
            model->toggleRecording();
        else
            model->startRecording();
        settle();
        if (c.failure == Failure::run)
            rig.capture->runs.back()->failStart(RecorderError::noCamera());
        if (c.failure == Failure::dialogCancelled)
            rig.capture->answerDialog(false);
        settle();
        EXPECT_TRUE(model->phase().is(Kind::idle));
        EXPECT_FALSE(model->isBusy());
        EXPECT_EQ(rig.pagesShown, c.pages);
        const QString expected = c.message ? QString::fromUtf8(c.message)
                                           : rig.capture->screenRecordingDenied();
        EXPECT_EQ(model->errorMessage().value_or(QString()), expected);
    }
}

// A start into a recordings folder that cannot take a recording (a full
// disk, a folder that cannot be made) is told at once, from the shortcut on
// the page it opens: nothing is asked, hidden or counted down first.
TEST(RecorderStart, AFolderThatCannotTakeTheRecordingIsToldBeforeTheCountdown)
{
    FullDisk disk(1 << 20);
    if (!disk.reportsNoSpace())
        GTEST_SKIP() << "no filesystem can be filled here (" << disk.kindName() << ")";
    disk.fill(0);
    enum class Folder { fullDisk,
        underAFile };
    for (const Folder folder : {Folder::fullDisk, Folder::underAFile}) {
        for (const bool fromShortcut : {true, false}) {
            SCOPED_TRACE(int(folder) * 10 + fromShortcut);
            Rig rig;
            rig.capture->sources.displays = {display(1)};
            rig.store({{"record.countdown", 3}, {"record.microphoneID", ""}});
            QString written; // the folder the message names
            if (folder == Folder::fullDisk) {
                ASSERT_TRUE(QFile::link(disk.path(), rig.recordings()));
                written = rig.recordings();
            } else {
                QFile file(rig.folder.filePath("Recordings"));
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                written = rig.recordings();
            }
            QWidget own;
            own.show();
            rig.windows = {&own};
            auto model = rig.makeModel();
            model->sources().refreshSources();
            settle();
            if (fromShortcut)
                model->toggleRecording();
            else
                model->startRecording();
            settle();
            EXPECT_EQ(rig.countdown, nullptr) << "counted down to a start that could not succeed";
            EXPECT_EQ(rig.capture->permissionRequests, 0);
            EXPECT_TRUE(rig.capture->runs.empty());
            EXPECT_TRUE(own.isVisible());
            EXPECT_TRUE(model->phase().is(Kind::idle));
            EXPECT_FALSE(model->isBusy());
            EXPECT_EQ(rig.pagesShown, fromShortcut ? 1 : 0);
            const QString sentence = QStringLiteral("The recording couldn\u2019t be written to \u201C%1\u201D.").arg(written);
            ASSERT_TRUE(model->errorMessage());
            EXPECT_TRUE(model->errorMessage()->startsWith(sentence)) << model->errorMessage()->toStdString();
            if (folder == Folder::fullDisk) {
                EXPECT_EQ(*model->errorMessage(), sentence + QStringLiteral(" The disk is full."));
            }
        }
    }
}

// A run that recorded nothing (stopped before the screen's first picture)
// fails its stop and leaves no bundle: no card and no editor for it, and
// the page opens with the reason.
TEST_F(LifeCycle, AStopThatRecordedNothingLeavesNoCardAndSaysWhyOnThePage)
{
    FakeRun* run = record();
    const QString bundle = run->bundlePath();
    model->toggleRecording();
    settle();
    ASSERT_TRUE(model->phase().is(Kind::stopping));
    QDir(bundle).removeRecursively();
    run->failStop(RecorderError::noPicture());
    settle();
    EXPECT_TRUE(model->phase().is(Kind::idle));
    EXPECT_EQ(model->errorMessage(), RecorderError::noPicture().message());
    EXPECT_FALSE(model->lastRecording());
    EXPECT_TRUE(rig.editorOpened.isEmpty());
    EXPECT_TRUE(rig.capture->reports.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(bundle)) << "nothing is written into a bundle that is gone";
    EXPECT_EQ(rig.pagesShown, 1);
    EXPECT_TRUE(own.isVisible());
    EXPECT_EQ(rig.statusItemsRemoved, 1);
    EXPECT_FALSE(model->isBusy());
}

TEST_F(LifeCycle, RecoveryLeavesTheLastListedBundleOnTheCard)
{
    rig.capture->unfinishedBundles = {"/r/A.orrec", "/r/broken.orrec"};
    model->recoverUnfinished();
    EXPECT_EQ(rig.capture->recovered, (QStringList {"/r/A.orrec", "/r/broken.orrec"}));
    ASSERT_TRUE(model->lastRecording());
    EXPECT_EQ(model->lastRecording()->bundlePath, "/r/broken.orrec");
    EXPECT_FALSE(model->lastRecording()->thumbnail);
    EXPECT_TRUE(rig.editorOpened.isEmpty());
}

TEST(CountdownTicks, CountsDownOrEndsAtTheNextTickWhenCancelled)
{
    auto countdown = CountdownOverlay::ticking(2);
    QList<int> shown;
    QFuture<bool> done = countdown->run([&](int n) { shown.append(n); });
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return done.isFinished(); }, 5000));
    EXPECT_TRUE(done.result());
    EXPECT_EQ(shown, (QList<int> {2, 1}));

    auto cancelled = CountdownOverlay::ticking(3);
    shown.clear();
    QFuture<bool> stopped = cancelled->run([&](int n) { shown.append(n); });
    cancelled->cancel();
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return stopped.isFinished(); }, 500));
    EXPECT_FALSE(stopped.result());
    EXPECT_EQ(shown, QList<int> {3});
}

TEST(RecordingStatusText, ElapsedTimeInWholeMinutesAndSeconds)
{
    const std::pair<double, const char*> cases[] = {{0.4, " 0:00"}, {59.9, " 0:59"}, {61, " 1:01"}, {3600, " 60:00"}, {-3, " 0:00"}};
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(TrayStatusItem::elapsedText(seconds), text) << seconds;
}

namespace {

// The capture engine's own recovery of unfinished bundles; the rest is faked.
class RecoveringCapture : public FakeCapture {
public:
    QStringList unfinished(const QString& folder) override { return RecordingRecovery::unfinished(folder); }
    void recover(const QString& bundle) override { RecordingRecovery::recover(bundle); }
};

} // namespace

// An unfinished recording that cannot be finished at launch because the disk
// is full is not passed over in silence: the recorder says so, what was kept
// and that it will be tried again; a later launch with room finishes it.
TEST(Recovery, ARecordingThatCannotBeFinishedOnAFullDiskIsReportedAndKept)
{
    FullDisk disk(1 << 20);
    if (!disk.reportsNoSpace())
        GTEST_SKIP() << "no filesystem can be filled here (" << disk.kindName() << ")";
    Rig rig;
    rig.capture = std::make_shared<RecoveringCapture>();
    ASSERT_TRUE(QFile::link(disk.path(), rig.recordings()));
    const QString bundle = rig.recordings() + QStringLiteral("/Recording A.orrec");
    ASSERT_TRUE(QDir().mkpath(bundle));
    RecordingManifest unfinished;
    unfinished.createdAt = QDateTime(QDate(2026, 3, 14), QTime(9, 0, 0), Qt::UTC);
    unfinished.source.kind = QStringLiteral("display");
    unfinished.source.captureRect = QRectF(0, 0, 1280, 720);
    unfinished.source.pixelSize = QSizeF(1280, 720);
    unfinished.source.scale = 1;
    unfinished.source.primaryScreenHeight = 720;
    unfinished.source.fps = 30;
    unfinished.tracks.insert(QStringLiteral("screen"), {QStringLiteral("screen.mov"), 12.5, {}, {}, {}});
    unfinished.write(bundle + QStringLiteral("/recovery.json"));
    {
        QFile track(bundle + QStringLiteral("/screen.mov"));
        ASSERT_TRUE(track.open(QIODevice::WriteOnly));
        track.write(QByteArray(4096, 'm'));
    }
    disk.fill(0);

    auto model = rig.makeModel();
    model->recoverUnfinished();
    ASSERT_TRUE(model->errorMessage());
    EXPECT_EQ(*model->errorMessage(),
        QStringLiteral("The recording \u201CRecording A\u201D couldn\u2019t be finished. The disk is full. What it recorded "
                       "is kept in \u201C%1\u201D, and finishing it will be tried again the next time Orlentis starts.")
            .arg(bundle));
    ASSERT_TRUE(model->lastRecording());
    EXPECT_EQ(model->lastRecording()->bundlePath, bundle);
    EXPECT_TRUE(QFileInfo::exists(bundle + QStringLiteral("/recovery.json")));
    EXPECT_EQ(QFileInfo(bundle + QStringLiteral("/screen.mov")).size(), 4096);
    EXPECT_EQ(QDir(bundle).entryList(QDir::Files | QDir::Hidden),
        (QStringList {QStringLiteral("recovery.json"), QStringLiteral("screen.mov")}));

    // The next launch, with room again, finishes it and says nothing.
    disk.release();
    auto later = rig.makeModel();
    later->recoverUnfinished();
    EXPECT_FALSE(later->errorMessage());
    EXPECT_FALSE(QFileInfo::exists(bundle + QStringLiteral("/recovery.json")));
    const RecordingManifest finished = RecordingManifest::read(bundle);
    EXPECT_TRUE(finished.finished);
    EXPECT_EQ(finished.recovered, true);
}

// What was said of a display or window no longer there goes once the choice
// changes, whichever way; what was said of a start or of a recording stays.
TEST_F(LifeCycle, AMessageAboutASourceNoLongerThereGoesWhenTheChoiceChanges)
{
    rig.capture->sources.displays = {display(1), display(2, QRectF(1920, 0, 1280, 720))};
    rig.capture->sources.windows = {window(10), window(11)};
    struct Failure {
        const char* what;
        std::function<void(LifeCycle&)> fail;
        QString message;
        bool goes;
    };
    const Failure failures[] = {
        {"the source gone at the start",
            [](LifeCycle& test) {
                test.model->startRecording();
                settle();
                test.rig.capture->runs.back()->failStart(RecorderError::sourceNotFound());
            },
            "The selected display or window is no longer available.", true},
        {"the chosen display unplugged",
            [](LifeCycle& test) {
                test.model->sources().setDisplayID(2);
                test.rig.capture->sources.displays = {display(1)};
                test.model->sources().refreshSources();
                settle();
                // Listed again for the choices below.
                test.rig.capture->sources.displays = {display(1), display(2, QRectF(1920, 0, 1280, 720))};
                test.model->sources().refreshSources();
            },
            "The display \u201CScreen 2\u201D was disconnected.", true},
        {"no camera at the start",
            [](LifeCycle& test) {
                test.model->startRecording();
                settle();
                test.rig.capture->runs.back()->failStart(RecorderError::noCamera());
            },
            "No camera found.", false},
        {"the recording stopped by itself",
            [](LifeCycle& test) { test.record()->stopByItself("The display was disconnected."); },
            "Recording stopped: the display was disconnected.", false},
    };
    const std::pair<const char*, std::function<void(RecorderModel&)>> choices[] = {
        {"Area mode", [](RecorderModel& m) { m.choices().setMode(RecorderModel::Mode::area); }},
        {"another display", [](RecorderModel& m) { m.sources().setDisplayID(m.sources().displayID() == 1u ? 2u : 1u); }},
        {"a window", [](RecorderModel& m) { m.sources().setWindowID(11); }},
        {"an area", [](RecorderModel& m) { m.sources().setArea(AreaSelection {1, QRectF(10, 10, 400, 300)}); }},
    };
    for (const Failure& failure : failures) {
        for (const auto& [change, choose] : choices) {
            SCOPED_TRACE(std::string(failure.what) + ", then " + change);
            model->choices().setMode(RecorderModel::Mode::display);
            model->sources().setDisplayID(1);
            model->sources().setWindowID(10);
            model->setErrorMessage(std::nullopt);
            settle();
            failure.fail(*this);
            settle();
            ASSERT_TRUE(model->phase().is(Kind::idle));
            ASSERT_EQ(model->errorMessage(), failure.message);
            // Listing again chooses nothing new: the message stays.
            model->sources().refreshSources();
            settle();
            EXPECT_EQ(model->errorMessage(), failure.message);
            choose(*model);
            settle();
            EXPECT_EQ(model->errorMessage(), failure.goes ? std::nullopt : std::optional(failure.message));
        }
    }
}
