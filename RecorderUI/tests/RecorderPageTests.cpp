// The recorder page offscreen: the record control and the page per phase,
// the source line per mode, the side panel's controls, the window grid, and
// the camera bubble that gives the camera back before a recording opens it.
#include "FakeCamera.h"
#include "RecorderUI/testing/FakeCapture.h"

#include "OrlentisPlatform/GlobalHotKey.h"
#include "OrlentisPlatform/PermissionCenter.h"
#include "OrlentisUI/testing/ScreenReader.h"
#include "OrlentisUI/testing/Screenshot.h"
#include "RecorderKit/session/RecordingSession.h"
#include "RecorderKit/testing/RecordingTestSupport.h"
#include "CameraPreview.h"
#include "CapsuleButton.h"
#include "PictureAreaSelector.h"
#include "AreaSelectionView.h"
#include "OrlentisCore/Cancellation.h"
#include "LastRecordingCard.h"
#include "RecordButton.h"
#include "ShrinkingComboBox.h"
#include "RecorderUI/RecorderInspector.h"
#include "RecorderUI/RecorderView.h"
#include "SourcePreviewPane.h"
#include "WindowGrid.h"
#include "WindowTile.h"
#include "OrlentisUI/FormSection.h"
#include "OrlentisUI/PageParts.h"
#include "testsupport/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <QSettings>
#include <gtest/gtest.h>

using namespace orlentis;
using namespace orlentis::testing;
using Kind = RecorderModel::Phase::Kind;

namespace {

// Gives the event loop a turn so that queued work, such as the continuation of a finished future,
// has run before a test looks at the model or the page. Without it a check would read the state
// from before the last step.
void settle()
{
    processEvents(10);
}

// Every permission granted, whatever the machine has.
class GrantingProbe : public PermissionProbe {
public:
    // The argument is ignored, so the answer is the same for the screen, the microphone and the
    // camera.
    PermissionStatus status(Permission) const override { return PermissionStatus::granted; }
};

// An area selector the test answers.
struct PendingSelector : AreaSelector {
    // Not owned: it points at a promise the test keeps, which has to outlive the selection. It is
    // set after construction and before run(), which uses it unchecked.
    QPromise<std::optional<AreaSelection>>* promise;
    QFuture<std::optional<AreaSelection>> run() override
    {
        // Started but not finished, so the future stays pending until the test adds a result and
        // calls finish(). That is what holds the model in its selecting phase for as long as the
        // test wants.
        promise->start();
        return promise->future();
    }
};

// A model on fakes: one display (1), two windows (10 and 11) and one camera, with no countdown and
// no microphone. The fakes in `rig` stand still until a test moves them, so each phase can be held
// and looked at. A test that needs other sources changes `rig.capture->sources` and then calls
// refreshSources(), since the model does not see the change by itself.
struct Page : ::testing::Test {
    void SetUp() override
    {
        // The probe is static, shared by the whole process, and is put in place before the model
        // or a view can ask for a permission.
        PermissionCenter::setProbe(std::make_shared<GrantingProbe>());
        rig.capture->sources.displays = {display(1)};
        rig.capture->sources.windows = {window(10), window(11)};
        rig.capture->cams = {{"cam-1", "Front Camera"}};
        // Stored before the model is made, so that it starts with these values. The countdown of 0
        // lets startRecording() go straight to a run, which recordOnce() relies on; the empty
        // microphone ID is the choice None.
        rig.store({{"record.countdown", 0}, {"record.microphoneID", ""}});
        model = rig.makeModel();
        model->sources().refreshSources();
        settle();
    }
    // Takes the static probe away again, so that "granted" does not carry over into the tests of
    // other fixtures in this process.
    void TearDown() override { PermissionCenter::setProbe(nullptr); }

    // One recording from start to finish; `whileRecording` runs in between.
    void recordOnce(const std::function<void()>& whileRecording = {})
    {
        // Needs a countdown of 0. With a countdown the model would wait for its end, no run would
        // exist after settle(), and `runs.back()` on the next line would be called on an empty
        // list.
        model->startRecording();
        settle();
        // The fake run starts when told to: until finishStart() the recording is still starting,
        // and `whileRecording` must not run before that.
        rig.capture->runs.back()->finishStart();
        settle();
        // The default argument is an empty function, and calling one throws, hence the check.
        if (whileRecording)
            whileRecording();
        model->stopRecording();
        settle();
        // Stopping has two steps as well. The model stays in its stopping phase until the run
        // reports its end, and the last settle() brings it back to idle, ready for another
        // recordOnce().
        rig.capture->runs.back()->finishStop();
        settle();
    }

    // What the page gets from outside, replaced by fakes and logs. The callbacks capture `this`,
    // so a view made with these options has to be gone before the fixture is; the tests keep their
    // views as locals, which sees to that.
    RecorderView::Options options()
    {
        RecorderView::Options o;
        // The fake cameras write to the fixture's log, where a test can see how many are open at a
        // given moment.
        o.cameras = fakeCameras(cameraLog);
        o.windowIcon = [](const WindowInfo&) { return QImage(); };
        o.openLibrary = [this](const QString& folder) { libraryOpened.append(folder); };
        o.inspector.requestPermission = [this](Permission p) { requested.append(p); };
        // The page and its side panel share one callback, so a library opened from either lands in
        // the same list.
        o.inspector.openLibrary = o.openLibrary;
        o.inspector.openEditor = [](const QString&) {};
        o.inspector.reveal = [](const QString&) {};
        return o;
    }

    // Declared before the model and so destroyed after it: the fakes are still there while the
    // model goes.
    Rig rig;
    // Held by pointer so that a test can store other settings and make the model anew, as the test
    // of the panel's width does. Views refer to the model, so it is replaced before the first one
    // is made.
    std::unique_ptr<RecorderModel> model;
    // Shared with the fake cameras, which keep writing to it: `openNow` counts the cameras open at
    // the moment and `frames` the pictures delivered.
    std::shared_ptr<CameraLog> cameraLog = std::make_shared<CameraLog>();
    QStringList libraryOpened;
    // In the order asked and with repeats kept, so that a permission asked for twice shows up as
    // two entries.
    QList<Permission> requested;
};

// A snapshot of the record control, filled by position in read(). Seven bools stand in a row, so
// two of them swapped would still compile; the order here and there must stay the same.
struct ControlState {
    bool record, recordEnabled, cancel, pause, stop, saving, stackEnabled;
    QString cancelText, pauseText, stopText;
};

// isVisibleTo() asks whether a part would show if the control did, so the answer does not depend
// on the window being on the screen. The enabled state of the record button is read even while
// that button is hidden, which is why the rows below also expect false for it during a countdown
// or a recording.
ControlState read(RecorderView& view)
{
    RecordButton* c = view.recordControl();
    return {c->recordButton()->isVisibleTo(c), c->recordButton()->isEnabled(), c->cancelButton()->isVisibleTo(c),
        c->pauseButton()->isVisibleTo(c), c->stopButton()->isVisibleTo(c), c->savingIndicator()->isVisibleTo(c),
        view.stack()->isEnabled(), c->cancelButton()->text(), c->pauseButton()->text(), c->stopButton()->text()};
}

} // namespace

// One model is walked through its phases, each row going on from where the one before left it. The
// rows are therefore not independent: a row taken out or moved changes what the later ones start
// from.
TEST_F(Page, TheRecordControlFollowsEveryPhase)
{
    RecorderView view(*model, options());
    view.resize(1100, 700);
    view.show();
    settle();
    // Overrides the fixture's 0, so that startRecording() stops in the countdown phase and the
    // rows can look at it.
    model->choices().setCountdown(3);
    struct Row {
        const char* phase;
        // The step that leads from the previous row's phase into this one; the loop settles after
        // it and then compares.
        std::function<void()> enter;
        bool record, recordEnabled, cancel, pause, stop, saving, stackEnabled;
        QString cancelText, pauseText, stopText;
        bool inspectorEnabled;
    };
    // Answers the one selection this test makes. It lives on the test's stack, where the selector
    // points at it, and once finished it cannot serve a second selection.
    QPromise<std::optional<AreaSelection>> selection;
    rig.screens = {QGuiApplication::primaryScreen()};
    // The model owns the selector it gets, but the promise stays with the test, so the test can
    // answer later without reaching the selector.
    rig.areaSelector = [&selection] {
        auto selector = std::make_unique<PendingSelector>();
        selector->promise = &selection;
        return selector;
    };
    const std::vector<Row> rows {
        {"idle", [] {}, true, true, false, false, false, false, true, "", "", "", true},
        {"selectingArea", [&] { model->choices().setMode(RecorderModel::Mode::area); model->selectArea(); }, true, false, false,
            false, false, false, true, "", "", "", false},
        {"idle again", [&] {
             // The result goes in before finish(), as nothing can be added to a finished promise.
             // With an area of 800 × 600 chosen there is something to record in area mode, so
             // Record is enabled in this row.
             selection.addResult(AreaSelection {1, QRectF(0, 0, 800, 600)});
             selection.finish();
         },
            true, true, false, false, false, false, true, "", "", "", true},
        {"countdown 3", [&] { model->startRecording(); }, false, false, true, false, false, false, true, "Cancel  3", "", "", false},
        {"countdown 2", [&] { rig.countdown->show(2); }, false, false, true, false, false, false, true, "Cancel  2", "", "", false},
        {"recording", [&] {
             // Three steps in this order: the countdown ends, settle() lets the model make its
             // run, and only then is there a run whose start can be finished.
             rig.countdown->end();
             settle();
             rig.capture->runs.back()->finishStart();
         },
            false, false, false, true, true, false, true, "", "Pause", "Stop  0:00", false},
        {"paused", [&] {
             // The fake clock moves seven seconds before the pause, so they count as recorded time
             // and the stop button reads 0:07. tick() then brings the time on the button up to
             // date by hand, with no wait for a real second to pass.
             rig.clock = rig.clock.addSecs(7);
             model->togglePause();
             view.recordControl()->tick();
         },
            false, false, false, true, true, false, true, "", "Resume", "Stop  0:07", false},
        {"stopping", [&] { model->stopRecording(); }, false, false, false, false, false, true, false, "", "", "", false},
        {"idle after", [&] { rig.capture->runs.back()->finishStop(); }, true, true, false, false, false, false, true, "", "", "", true},
    };
    // Compares the whole control for each row, the hidden parts included, so a button left showing
    // from an earlier phase is noticed.
    for (const Row& row : rows) {
        row.enter();
        settle();
        SCOPED_TRACE(row.phase);
        const ControlState s = read(view);
        EXPECT_EQ(s.record, row.record);
        EXPECT_EQ(s.recordEnabled, row.recordEnabled);
        EXPECT_EQ(s.cancel, row.cancel);
        EXPECT_EQ(s.pause, row.pause);
        EXPECT_EQ(s.stop, row.stop);
        EXPECT_EQ(s.saving, row.saving);
        EXPECT_EQ(s.stackEnabled, row.stackEnabled);
        // Texts are compared just where their button shows. The empty strings in the other rows
        // are fillers and say nothing about the hidden buttons' texts.
        if (row.cancel) {
            EXPECT_EQ(s.cancelText, row.cancelText);
        }
        if (row.pause) {
            EXPECT_EQ(s.pauseText, row.pauseText);
            EXPECT_EQ(s.stopText, row.stopText);
            // Paused: the left button turns red.
            EXPECT_EQ(view.recordControl()->pauseButton()->tint() == QColor(255, 59, 48), row.pauseText == "Resume");
        }
        // The side panel rests in each phase but idle, even while an area is being selected; the
        // stack above it is disabled in the stopping row alone.
        EXPECT_EQ(view.inspector()->form()->isEnabled(), row.inspectorEnabled);
        // The toolbar always works.
        EXPECT_TRUE(view.recordingsButton()->isEnabled());
        EXPECT_TRUE(view.settingsButton()->isEnabled());
    }
    EXPECT_EQ(view.recordControl()->savingLabel()->text(), "Saving…");
}

// pressRecord() and pressCancel() are what a key calls. They must respect the state of the button
// they stand for: pressed for a button that is hidden or disabled, they change nothing.
TEST_F(Page, KeysPressTheShownButtonOnly)
{
    RecorderView view(*model, options());
    view.show();
    model->choices().setCountdown(3);
    view.recordControl()->pressCancel(); // nothing to cancel
    EXPECT_TRUE(rig.capture->runs.empty());
    model->choices().setMode(RecorderModel::Mode::window); // no window chosen: Record is disabled
    settle();
    view.recordControl()->pressRecord();
    settle();
    EXPECT_TRUE(model->phase().is(Kind::idle));
    // One display is listed, so display mode has its source at once, Record is enabled, and the
    // same call that did nothing before now starts the countdown.
    model->choices().setMode(RecorderModel::Mode::display);
    settle();
    view.recordControl()->pressRecord();
    settle();
    ASSERT_TRUE(model->phase().is(Kind::countdown));
    // The overlay is followed by its pointer below, so the test ends here if there is none.
    ASSERT_NE(model->countdownOverlay(), nullptr);
    view.recordControl()->pressCancel();
    EXPECT_TRUE(model->countdownOverlay()->isCancelled());
    // Cancelling marks the overlay and does not end the phase by itself. When the countdown then
    // ends, the model sees the mark and goes back to idle without making a run, as the last two
    // checks show.
    rig.countdown->end();
    settle();
    EXPECT_TRUE(model->phase().is(Kind::idle));
    EXPECT_TRUE(rig.capture->runs.empty());
}

// The rows change one model step by step and each builds on the sources and the mode set before
// it, so their order matters.
TEST_F(Page, TheSourceLineSaysWhatIsRecorded)
{
    RecorderView view(*model, options());
    view.show();
    struct Row {
        const char* what;
        std::function<void()> set;
        // The text as sourceLineText() gives it. The words of a link beside the line come at its
        // end, as in "Area · 800 × 600 px Change…".
        QString line;
        bool picker;
        bool recordEnabled;
    };
    // 400 letters, far wider than the page. It is used at the end of the test, to see the line
    // shortened.
    auto longTitle = window(12);
    longTitle.title = QString(400, QLatin1Char('W'));
    const std::vector<Row> rows {
        {"one display", [] {}, "Screen 1 · 1920 × 1080", false, true},
        {"retina display", [&] {
             // The line gives pixels, not points: 1512 × 982 at scale 2 is 3024 × 1964. A second
             // display is listed too, and that is what brings up the picker.
             rig.capture->sources.displays = {DisplayInfo {1, "Built-in", QRectF(0, 0, 1512, 982), 2.0},
                 DisplayInfo {2, "Side", QRectF(1512, 0, 1000.7, 800), 1.0}};
             model->sources().refreshSources();
         },
            "Built-in · 3024 × 1964", true, true},
        {"no display", [&] {
             // With nothing listed there is no source to name: the line is empty, the picker is
             // hidden and Record is disabled.
             rig.capture->sources.displays = {};
             model->sources().refreshSources();
         },
            "", false, false},
        {"window not chosen", [&] {
             // The display comes back first, so what disables Record in this row is the window not
             // chosen and no longer the empty list of displays. In the area row at the end, the
             // width of 800.9 is cut to 800 and not rounded up.
             rig.capture->sources.displays = {display(1)};
             model->sources().refreshSources();
             model->choices().setMode(RecorderModel::Mode::window);
         },
            "Choose a window to record", false, false},
        {"window chosen", [&] { model->sources().setWindowID(10); }, "App · Window 10", false, true},
        {"area not chosen", [&] { model->choices().setMode(RecorderModel::Mode::area); }, "Select the part of the screen to record Select Area", false, false},
        {"area chosen", [&] { model->sources().setArea(AreaSelection {1, QRectF(10, 20, 800.9, 600)}); }, "Area · 800 × 600 px Change…", false, true},
    };
    for (const Row& row : rows) {
        row.set();
        settle();
        SCOPED_TRACE(row.what);
        EXPECT_EQ(view.sourceLineText(), row.line);
        EXPECT_EQ(view.displayPicker()->isVisibleTo(&view), row.picker);
        EXPECT_EQ(view.recordControl()->recordButton()->isEnabled(), row.recordEnabled);
    }
    // Both displays in the picker, in list order; choosing one chooses the display.
    rig.capture->sources.displays = {display(1), display(2)};
    model->sources().refreshSources();
    model->choices().setMode(RecorderModel::Mode::display);
    settle();
    // The lines below use index 1, so the test stops here if the second display is missing.
    ASSERT_EQ(view.displayPicker()->count(), 2);
    EXPECT_EQ(view.displayPicker()->itemText(1), "Screen 2");
    view.displayPicker()->setCurrentIndex(1);
    // Qt sends activated() when a person chooses an entry, not on setCurrentIndex(), so the test
    // sends it by hand after moving the index.
    emit view.displayPicker()->activated(1);
    EXPECT_EQ(model->sources().displayID(), 2u);
    EXPECT_EQ(view.sourceLineText(), "Screen 2 · 1920 × 1080");

    // A long window title stays on one line.
    rig.capture->sources.windows = {longTitle};
    // The window has to be in the list before its ID is chosen, so the listing comes first.
    model->sources().refreshSources();
    model->choices().setMode(RecorderModel::Mode::window);
    model->sources().setWindowID(12);
    settle();
    // The title alone has 400 characters, so a line below 300 proves that it was shortened.
    EXPECT_LT(view.sourceLineText().size(), 300);

    // An error shows under the line and goes with its room.
    model->setErrorMessage(QStringLiteral("The selected display or window is no longer available."));
    // Read without settle(): the label follows the model's message at once, when it is set and
    // when it is cleared.
    EXPECT_TRUE(view.errorLabel()->isVisibleTo(&view));
    model->setErrorMessage(std::nullopt);
    EXPECT_FALSE(view.errorLabel()->isVisibleTo(&view));
}

// A screen reader's action on a source button (its toggle) switches the
// mode as a click does; on the chosen one it changes nothing.
TEST_F(Page, AScreenReadersActionOnASourceButtonSwitchesTheMode)
{
    RecorderView view(*model, options());
    view.show();
    settle();
    using Mode = RecorderModel::Mode;
    // The page starts in display mode, so area is a real change. Window comes twice: the second
    // time the button is already chosen, and its action must neither switch it off nor change the
    // mode.
    for (Mode mode : {Mode::area, Mode::window, Mode::window, Mode::display}) {
        // Gives the name of the action it did, or an empty string if the button offers none, which
        // would leave a screen reader with nothing to do.
        const QString action = doFirstAccessibleAction(view.modeButton(mode));
        ASSERT_FALSE(action.isEmpty());
        settle();
        EXPECT_EQ(model->choices().mode(), mode) << action.toStdString();
        EXPECT_TRUE(view.modeButton(mode)->isChecked());
        // The grid and the preview pane are different types; the cast gives both branches of the
        // conditional a common one.
        EXPECT_EQ(view.sourceArea()->currentWidget(),
            mode == Mode::window ? static_cast<QWidget*>(view.windowGrid()) : view.previewPane());
    }
}

TEST_F(Page, ModesSwitchTheSourceAreaAndRefreshWhatTheyNeed)
{
    RecorderView view(*model, options());
    view.show();
    settle();
    // Making the model and showing the view have already loaded sources, so what follows counts
    // from here and not from zero.
    const int loads = rig.capture->sourceLoads;
    EXPECT_EQ(view.sourceArea()->currentWidget(), view.previewPane());
    view.modeButton(RecorderModel::Mode::window)->click();
    settle();
    EXPECT_EQ(model->choices().mode(), RecorderModel::Mode::window);
    EXPECT_EQ(view.sourceArea()->currentWidget(), view.windowGrid());
    // One new listing for one switch: the windows shown are current, and they are not loaded
    // twice. The switch to area mode below adds one more.
    EXPECT_EQ(rig.capture->sourceLoads, loads + 1);
    view.modeButton(RecorderModel::Mode::area)->click();
    settle();
    EXPECT_EQ(view.sourceArea()->currentWidget(), view.previewPane());
    EXPECT_EQ(rig.capture->sourceLoads, loads + 2);

    // The preview loop: one screenshot at once, then about one a second, none when not idle.
    const int before = view.previewRefreshes();
    view.modeButton(RecorderModel::Mode::display)->click();
    settle();
    // The first screenshot comes with the switch itself; the page does not wait a second for it.
    EXPECT_EQ(view.previewRefreshes(), before + 1);
    // The next one a second later: not within half of it, and (however busy
    // the machine) in the end.
    QTest::qWait(500);
    EXPECT_EQ(view.previewRefreshes(), before + 1);
    // The upper limit is generous because a loaded machine delays timers; a lower one would fail
    // now and then without anything being wrong.
    EXPECT_TRUE(waitUntil([&] { return view.previewRefreshes() >= before + 2; }, 5000));
    view.hide();
    const int hidden = view.previewRefreshes();
    // Longer than one round of the loop, so a loop still running behind the hidden page would have
    // taken another screenshot by now.
    QTest::qWait(1200);
    EXPECT_EQ(view.previewRefreshes(), hidden);

    // "Settings" toggles the side panel; "Recordings" opens the library.
    EXPECT_TRUE(view.showsInspector());
    view.settingsButton()->click();
    EXPECT_FALSE(view.showsInspector());
    view.recordingsButton()->click();
    // The folder handed over is the one the recordings go to, and it is opened once.
    EXPECT_EQ(libraryOpened, QStringList {rig.recordings()});
}

TEST_F(Page, TheWindowGridChoosesAWindowByItsTile)
{
    // An icon for window 10 alone, so one tile shows with an icon and one without.
    WindowGrid grid(*model, [](const WindowInfo& w) {
        return w.id == 10 ? QImage(16, 16, QImage::Format_ARGB32) : QImage();
    });
    grid.resize(800, 400);
    grid.show();
    settle();
    ASSERT_EQ(grid.tiles().size(), 2);
    EXPECT_EQ(grid.tiles()[0]->window().id, 10u);
    EXPECT_TRUE(grid.tiles()[0]->hasIcon());
    EXPECT_FALSE(grid.tiles()[1]->hasIcon());
    EXPECT_FALSE(grid.tiles()[0]->isSelected());
    // The click goes through the model: it sets the window ID there, and the tiles show the
    // choice, so choosing the second one leaves the first unselected.
    QTest::mouseClick(grid.tiles()[1], Qt::LeftButton);
    EXPECT_EQ(model->sources().windowID(), 11u);
    EXPECT_FALSE(grid.tiles()[0]->isSelected());
    EXPECT_TRUE(grid.tiles()[1]->isSelected());
    int changes = 0;
    // Counts the signal from here on, after the first choice. Clicking the chosen tile again must
    // send nothing, or listeners would reload for no change.
    QObject::connect(&model->sources(), &RecorderSources::windowIDChanged, [&] { ++changes; });
    QTest::mouseClick(grid.tiles()[1], Qt::LeftButton);
    EXPECT_EQ(changes, 0);

    // Columns of 180 to 260 points.
    struct Columns {
        // The width of the grid, how many columns it gets, and how wide each of them is.
        int width, count, column;
    };
    // At 300 one column could be wider but is held at 260. At 384 two columns take 360, exactly
    // the narrowest width of 180 each, and the rest is spacing. At 800 four columns of 186 take
    // 744; a fifth would need at least 900.
    for (const Columns& c : {Columns {300, 1, 260}, Columns {384, 2, 180}, Columns {800, 4, 186}}) {
        EXPECT_EQ(WindowGrid::columnCount(c.width), c.count) << c.width;
        EXPECT_EQ(WindowGrid::columnWidth(c.width), c.column) << c.width;
    }

    // With no windows left the tiles have to go as well, not just be covered by the text for an
    // empty list.
    rig.capture->sources.windows = {};
    model->sources().refreshSources();
    settle();
    EXPECT_TRUE(grid.showsEmptyState());
    EXPECT_TRUE(grid.tiles().isEmpty());
}

// The key goes to the widget that has the focus at that moment, not to a fixed one, so a series of
// keys follows the focus as a person's typing would. There is a focus widget only while a window
// is active, which is why the tests that use this first wait for their window.
void pressKey(int key)
{
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    settle();
}

// Null when nothing has the focus or when something other than a tile has it, so it serves both as
// a check and as the condition of a loop that presses Tab.
WindowTile* focusedTile()
{
    return qobject_cast<WindowTile*>(QApplication::focusWidget());
}

// Tab enters the grid at one tile, arrows move the focus inside it, and Space or Return turns the
// focused tile into the chosen window. Focus and choice are separate, so the test checks that
// moving alone leaves the model untouched.
TEST_F(Page, TheWindowGridIsOneTabStopWhoseArrowsMoveBetweenTilesAndSpaceOrReturnChoose)
{
    rig.capture->sources.windows = {window(10), window(11), window(12), window(13), window(14), window(15)};
    model->sources().refreshSources();
    WindowGrid grid(*model, [](const WindowInfo&) { return QImage(); });
    grid.resize(800, 400); // four columns: tiles 0-3 above 4-5
    grid.show();
    grid.activateWindow();
    // Without an active window the keys below would have no focus to go to, so the test ends here
    // if the window does not get it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&grid));
    settle();
    ASSERT_EQ(grid.tiles().size(), 6);
    grid.setFocus();
    pressKey(Qt::Key_Tab);
    ASSERT_EQ(focusedTile(), grid.tiles()[0]) << "none chosen: the first tile is the stop";
    pressKey(Qt::Key_Tab);
    EXPECT_EQ(focusedTile(), grid.tiles()[0]) << "the only stop: the other tiles are reached by arrows";

    // Right and left run on across rows; up and down stop at the edges.
    struct Move {
        int key;
        // The tile that has the focus after the key, counted from 0.
        int tile;
    };
    int at = 0;
    // With four columns, tiles 0 to 3 stand above 4 and 5. Down from 1 goes to 1 + 4 = 5, and from
    // 5 there is no row below. Right at 5 stays, being the last tile. Left from 4 runs on to 3 in
    // the row above. Down from 3 would be 7, which does not exist, so the focus stays. The last
    // Left ends on tile 2.
    for (const Move& move : {Move {Qt::Key_Left, 0}, Move {Qt::Key_Up, 0}, Move {Qt::Key_Right, 1},
             Move {Qt::Key_Down, 5}, Move {Qt::Key_Down, 5}, Move {Qt::Key_Right, 5}, Move {Qt::Key_Left, 4},
             Move {Qt::Key_Left, 3}, Move {Qt::Key_Up, 3}, Move {Qt::Key_Down, 3}, Move {Qt::Key_Left, 2}}) {
        SCOPED_TRACE(move.key);
        // Taken of the tile the key should lead to, before the focus arrives, to compare with its
        // picture afterwards.
        const QImage before = grid.tiles()[move.tile]->grab().toImage();
        pressKey(move.key);
        ASSERT_EQ(focusedTile(), grid.tiles()[move.tile]);
        // When the focus stays where it was, the tile had its focus mark before the key too, so no
        // difference can be expected.
        if (move.tile != at) {
            EXPECT_NE(grid.tiles()[move.tile]->grab().toImage(), before) << "the focus shows on the tile";
        }
        at = move.tile;
    }
    EXPECT_EQ(model->sources().windowID(), std::nullopt) << "moving chooses nothing";

    // The moves ended on tile 2, which is window 12.
    pressKey(Qt::Key_Space);
    EXPECT_EQ(model->sources().windowID(), 12u);
    EXPECT_TRUE(grid.tiles()[2]->isSelected());
    // One step right is tile 3, window 13, this time chosen with Return.
    pressKey(Qt::Key_Right);
    pressKey(Qt::Key_Return);
    EXPECT_EQ(model->sources().windowID(), 13u);
    EXPECT_TRUE(grid.tiles()[3]->isSelected());
    EXPECT_FALSE(grid.tiles()[2]->isSelected());

    // A new listing keeps the focus on the same window, still the only stop.
    rig.capture->sources.windows = {window(9), window(12), window(13)};
    model->sources().refreshSources();
    settle();
    ASSERT_EQ(grid.tiles().size(), 3);
    EXPECT_EQ(focusedTile(), grid.tiles()[2]);
    pressKey(Qt::Key_Tab);
    EXPECT_EQ(focusedTile(), grid.tiles()[2]);
}

// The source buttons are one stop, as radio buttons are: Tab lands on the
// chosen one, not on "Display" before it, and the arrows go on to the others.
TEST_F(Page, TabLandsOnTheChosenSourceAndTheArrowsChooseAnother)
{
    RecorderView view(*model, options());
    view.resize(1180, 720);
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    model->choices().setMode(RecorderModel::Mode::area);
    settle();
    view.setFocus();
    QAbstractButton* reached = nullptr;
    // Stops at the first source button that Tab reaches, which is the point: if "Display" were a
    // stop of its own, it would be found first and the check below would fail. The limit of 40
    // makes a page without a reachable source button fail instead of looping for ever.
    for (int i = 0; i < 40 && !reached; ++i) {
        pressKey(Qt::Key_Tab);
        auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
        if (button && button->accessibleName().startsWith(QLatin1String("Source")))
            reached = button;
    }
    ASSERT_EQ(reached, view.modeButton(RecorderModel::Mode::area));
    // An arrow moves the focus and chooses in one step, unlike in the window grid, where choosing
    // takes a further key.
    pressKey(Qt::Key_Left);
    EXPECT_EQ(QApplication::focusWidget(), view.modeButton(RecorderModel::Mode::window));
    EXPECT_EQ(model->choices().mode(), RecorderModel::Mode::window);
    // Out of the group and back in: coming from behind, the stop is again the chosen button and
    // not the last one of the row.
    pressKey(Qt::Key_Tab);
    pressKey(Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), view.modeButton(RecorderModel::Mode::window)) << "the chosen one is the stop";
}

// The whole way without a mouse: Tab to the grid, an arrow and Space to choose a window, Tab on to
// Record, Space to press it.
TEST_F(Page, AWindowChosenFromTheKeyboardIsRecorded)
{
    RecorderView view(*model, options());
    view.resize(1180, 720);
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    model->choices().setMode(RecorderModel::Mode::window);
    settle();
    QAbstractButton* record = view.recordControl()->recordButton();
    EXPECT_FALSE(record->isEnabled());

    // Tab reaches a tile, and no scroll area on the way.
    view.setFocus();
    // A scroll area that took the focus would be an extra stop on which a key chooses nothing, so
    // each stop on the way is checked.
    for (int i = 0; i < 40 && !focusedTile(); ++i) {
        pressKey(Qt::Key_Tab);
        EXPECT_EQ(qobject_cast<QScrollArea*>(QApplication::focusWidget()), nullptr);
    }
    ASSERT_EQ(focusedTile(), view.windowGrid()->tiles().value(0));
    // From the first tile, window 10, to the second, window 11, and choose it.
    pressKey(Qt::Key_Right);
    pressKey(Qt::Key_Space);
    EXPECT_EQ(model->sources().windowID(), 11u);

    // The choice is what enables Record. A disabled button takes no focus, so the Tab loop below
    // could not reach it otherwise.
    ASSERT_TRUE(record->isEnabled());
    for (int i = 0; i < 40 && QApplication::focusWidget() != record; ++i)
        pressKey(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), record);
    pressKey(Qt::Key_Space);
    // The countdown is 0, so Space on Record makes the run at once, with no phase between.
    ASSERT_EQ(rig.capture->runs.size(), 1u);
    // The ID has to arrive in the options of the run itself; a grid that merely looks right would
    // not be enough.
    EXPECT_EQ(rig.capture->madeOptions.back().source, RecordingOptions::Source::window(11));
    rig.capture->runs.back()->finishStart();
    settle();
    EXPECT_TRUE(model->phase().is(Kind::recording));
}

TEST_F(Page, TheSidePanelWritesTheModelAndAsksForDevicesOnce)
{
    // The microphone is listed before the panel is made, so it is entry 1 of its box, after None.
    rig.capture->mics = {{"mic-1", "USB Microphone"}};
    model->sources().refreshDevices();
    RecorderInspector panel(*model, options().inspector);
    panel.show();

    // Exactly the offered countdowns and frame rates.
    QStringList countdowns, rates;
    for (int i = 0; i < panel.countdownBox()->count(); ++i)
        countdowns << panel.countdownBox()->itemText(i);
    for (int i = 0; i < panel.fpsBox()->count(); ++i)
        rates << panel.fpsBox()->itemText(i);
    EXPECT_EQ(countdowns, (QStringList {"None", "3 seconds", "5 seconds", "10 seconds"}));
    EXPECT_EQ(rates, (QStringList {"30 fps", "60 fps"}));

    // Does what a person's choice does: the index changes and activated() follows, which Qt does
    // not send for setCurrentIndex() alone.
    const auto choose = [](QComboBox* box, int index) {
        box->setCurrentIndex(index);
        emit box->activated(index);
    };
    // Entry 3 is "10 seconds" and the model gets the number 10, not the index; likewise entry 0 of
    // the frame rates gives 30.
    choose(panel.countdownBox(), 3);
    EXPECT_EQ(model->choices().countdown(), 10);
    choose(panel.fpsBox(), 0);
    EXPECT_EQ(model->choices().fps(), 30);
    panel.pointerToggle()->click();
    EXPECT_FALSE(model->choices().showsPointer());
    panel.systemAudioToggle()->click();
    EXPECT_FALSE(model->choices().systemAudio());

    // A microphone or camera asks for its permission once per change; None asks nothing.
    EXPECT_EQ(panel.microphoneBox()->itemText(1), "USB Microphone");
    // The same microphone twice is one change and one request. Going back to entry 0, None, stores
    // an empty ID and asks for nothing.
    choose(panel.microphoneBox(), 1);
    choose(panel.microphoneBox(), 1);
    choose(panel.microphoneBox(), 0);
    EXPECT_EQ(model->choices().microphoneID(), "");
    // Mirroring means something only with a camera, so its toggle rests until one is chosen.
    EXPECT_FALSE(panel.mirrorToggle()->isEnabled());
    choose(panel.cameraBox(), 1);
    EXPECT_EQ(model->choices().cameraID(), "cam-1");
    EXPECT_TRUE(panel.mirrorToggle()->isEnabled());
    // The complete list in order: one entry for the microphone despite two choices of it, and one
    // for the camera.
    EXPECT_EQ(requested, (QList<Permission> {Permission::microphone, Permission::camera}));

    // The last recording: its name without the extension, its length, and no picture without one.
    EXPECT_FALSE(panel.lastRecordingSection()->isVisibleTo(&panel));
    // With no picture for the recording, the card has to hide its picture and not show an empty
    // frame. The length of 65 seconds appears as 1:05.
    rig.capture->thumbnails = false;
    rig.capture->durationValue = 65;
    // The test set ten seconds above; back to 0, or startRecording() would stop at a countdown and
    // there would be no run to finish.
    model->choices().setCountdown(0);
    model->startRecording();
    settle();
    rig.capture->runs.back()->finishStart();
    settle();
    EXPECT_FALSE(panel.form()->isEnabled());
    model->stopRecording();
    settle();
    rig.capture->runs.back()->finishStop();
    settle();
    EXPECT_TRUE(panel.form()->isEnabled());
    EXPECT_TRUE(panel.lastRecordingSection()->isVisibleTo(&panel));
    EXPECT_EQ(panel.lastRecordingCard()->nameLabel()->text(), "Recording 1");
    EXPECT_EQ(panel.lastRecordingCard()->durationLabel()->text(), "1:05");
    EXPECT_FALSE(panel.lastRecordingCard()->picture()->isVisibleTo(&panel));
    // The folder, the slash at the end and the extension go. The dots in the time stay, since only
    // the last part after a dot is the extension.
    EXPECT_EQ(LastRecordingCard::displayName("/r/Recording 2026-03-14 at 09.00.00.orrec/"),
        "Recording 2026-03-14 at 09.00.00");
}

// The footer depends on four things: whether there is a tray, which shortcut was registered,
// whether windows can be minimised, and whether the countdown hears Escape. These are the
// arguments of stopHint(), in that order. Each stage changes the fake desktop, records once, and
// compares the panel's text with stopHint() for the same four values.
TEST_F(Page, TheSidePanelSaysHowToStopWithATrayOrWithout)
{
    // The desktop gave the recorder no shortcut (the fake refuses it).
    ASSERT_TRUE(model->stopShortcut().isEmpty());
    RecorderInspector panel(*model, options().inspector);
    const QString withoutTray = panel.recordingSection()->footerLabel()->text();
    // Equality proves that the panel passes the right facts on, whatever the words are; the
    // contains() checks after it hold the words themselves.
    EXPECT_EQ(withoutTray, RecorderInspector::stopHint(false, QString(), true, true));
    EXPECT_TRUE(withoutTray.contains("minimised “Recording” window from the taskbar")) << withoutTray.toStdString();
    EXPECT_FALSE(withoutTray.contains(GlobalHotKey::recorderShortcut().display)) << "a shortcut the desktop never gave";
    EXPECT_FALSE(withoutTray.contains("from the tray"));

    // A tray that appears shows in the text once the recorder is idle again.
    rig.tray = true;
    // Changing `rig.tray` alone does not touch the text. It must still be the old one during the
    // recording and is made anew when the model returns to idle, which is why a whole recording is
    // run here.
    recordOnce([&] { EXPECT_EQ(panel.recordingSection()->footerLabel()->text(), withoutTray); });
    const QString withTray = panel.recordingSection()->footerLabel()->text();
    EXPECT_EQ(withTray, RecorderInspector::stopHint(true, QString(), true, true));
    EXPECT_TRUE(withTray.contains("Pause and stop from the tray")) << withTray.toStdString();
    EXPECT_TRUE(rig.statusActions.showsControls);

    // A desktop with neither a tray nor minimised windows (sway): no
    // controls in the picture, the one way to stop that works, and in the
    // same sentence the one way to pause.
    rig.tray = false;
    rig.minimises = false;
    recordOnce([&] { EXPECT_FALSE(rig.statusActions.showsControls) << "controls that would be in every picture"; });
    const QString tiling = panel.recordingSection()->footerLabel()->text();
    EXPECT_EQ(tiling, RecorderInspector::stopHint(false, QString(), false, true));
    EXPECT_TRUE(tiling.endsWith("no controls show while it records: stop by running “orlentis --toggle-recording”; to pause, "
                                "start “orlentis” again: the recording pauses before its window shows, and Resume on "
                                "its Record Screen page hides it again."))
        << tiling.toStdString();
    EXPECT_FALSE(tiling.contains("minimised")) << tiling.toStdString();
    EXPECT_FALSE(tiling.contains("tray and")) << tiling.toStdString();

    // Every one says what happens to the application's windows, and names
    // the shortcut only where the desktop registered it.
    for (const QString& text : {withoutTray, withTray, tiling})
        EXPECT_TRUE(text.startsWith("Orlentis hides its windows while it records")) << text.toStdString();
    for (bool tray : {false, true})
        EXPECT_TRUE(RecorderInspector::stopHint(tray, "Shift+Super+2", true, true).contains("stop with Shift+Super+2 or by running"));

    // Escape is promised where the countdown hears it, and only there (a
    // Wayland desktop without the layer shell gives it no keyboard).
    for (const QString& text : {withoutTray, withTray, tiling})
        EXPECT_TRUE(text.contains("records. Press Escape to cancel the countdown. ") || text.contains("recorded. Press Escape to cancel the countdown. "))
            << text.toStdString();
    // The tray and the minimising stay off from the stage before, so the one new fact is Escape.
    // The recording that follows is there for the text to be made anew.
    rig.hearsEscape = false;
    recordOnce([] {});
    const QString deaf = panel.recordingSection()->footerLabel()->text();
    EXPECT_EQ(deaf, RecorderInspector::stopHint(false, QString(), false, false));
    EXPECT_FALSE(deaf.contains("Escape")) << deaf.toStdString();
    EXPECT_TRUE(deaf.startsWith("Orlentis hides its windows while it records. There is no tray here")) << deaf.toStdString();
    for (bool tray : {false, true}) {
        for (bool minimises : {false, true}) {
            // For the four combinations of tray and minimising, the two texts may differ by the
            // sentence about Escape and by nothing else. remove() changes the string it is called
            // on, hence the copy of the constant one.
            const QString promised = RecorderInspector::stopHint(tray, QString(), minimises, true);
            EXPECT_EQ(RecorderInspector::stopHint(tray, QString(), minimises, false),
                QString(promised).remove(" Press Escape to cancel the countdown."));
        }
    }
}

TEST_F(Page, TheSidePanelNeverGetsWiderThanItsColumnAfterARecording)
{
    // Long device names and a last recording with the default name, its
    // picture and its length: nothing of the panel may be cut off at its
    // right edge, at any width of the page.
    rig.capture->mics = {{"mic-1", "Built-in Audio Analog Stereo — Headset Microphone (USB Audio Device)"}};
    rig.capture->cams = {{"cam-1", "Integrated Camera: Integrated C (usb-0000:00:14.0-8)"}};
    // Stored first and the model made after it, because the model from SetUp already holds the
    // fixture's choices.
    rig.store({{"record.microphoneID", "mic-1"}, {"record.cameraID", "cam-1"}});
    model = rig.makeModel();
    model->sources().refreshSources();
    // The default name for a fixed time, which makes the text expected on the card predictable:
    // "Recording 2026-12-28 at 20.58.48".
    rig.capture->runBundleName = RecordingSession::bundleName(QDateTime(QDate(2026, 12, 28), QTime(20, 58, 48)));
    QImage picture(320, 180, QImage::Format_RGB32);
    picture.fill(QColor(52, 120, 200));
    rig.capture->thumbnailPicture = picture;
    rig.capture->durationValue = 754;
    recordOnce();
    // Without a last recording its card would be hidden, and the widths below would prove nothing
    // about it.
    ASSERT_TRUE(model->lastRecording());

    RecorderView view(*model, options());
    RecorderInspector narrowest(*model, options().inspector);
    // The widths of the page, from small to large; the same view is laid out anew for each of
    // them.
    for (const int width : {0, 700, 1180, 1920}) {
        SCOPED_TRACE(width);
        // 0: the panel alone at the column's narrowest.
        RecorderInspector* panel = width == 0 ? &narrowest : view.inspector();
        if (width == 0)
            renderWidget(panel, QSize(260, 700));
        else
            renderWidget(&view, QSize(width, 760));
        settle();
        // The column keeps to its bounds, and the form to the column.
        EXPECT_GE(panel->width(), 260);
        EXPECT_LE(panel->width(), 380);
        // The room the form can be seen in. A form wider than this would be cut off at the right,
        // even if the panel itself kept to its column.
        QWidget* viewport = panel->scrollArea()->viewport();
        EXPECT_LE(panel->form()->width(), viewport->width());
        for (QWidget* child : panel->form()->findChildren<QWidget*>()) {
            // Hidden parts and those without a width take no room, and their position says
            // nothing.
            if (!child->isVisibleTo(panel->form()) || child->width() == 0)
                continue;
            // Brought into the viewport's coordinates, since the children sit at different depths.
            // QRect::right() is the last column inside the rectangle, so in a viewport 260 wide a
            // child may reach 259.
            const QRect inViewport(child->mapTo(viewport, QPoint(0, 0)), child->size());
            EXPECT_LE(inViewport.right(), viewport->width() - 1)
                << child->metaObject()->className() << " " << child->objectName().toStdString();
        }
        // The name gives way; the buttons beside it show whole.
        LastRecordingCard* card = panel->lastRecordingCard();
        // text() is the whole name even where the label draws less of it, so this checks the name
        // and not its width.
        EXPECT_EQ(card->nameLabel()->text(), "Recording 2026-12-28 at 20.58.48");
        // A button narrower than its size hint would cut its own text.
        EXPECT_GE(card->editButton()->width(), card->editButton()->sizeHint().width());
        EXPECT_TRUE(card->picture()->isVisibleTo(panel));
        EXPECT_LE(card->picture()->width(), viewport->width());
    }
    saveScreenshot(&view, "recorder-page-last-recording", QSize(1180, 1000));
}

// A microphone or a camera plugged in while the page is open, with only
// None listed before, shows as it does on a page that listed it from the
// start: its whole name where the column has room.
TEST_F(Page, ADeviceThatAppearsWhileThePageIsOpenShowsAsOneListedFromTheStart)
{
    rig.capture->cams = {};
    model->sources().refreshDevices();
    // Laid out while its boxes hold nothing but None, so their widths come from that short entry.
    // The devices that arrive later have to make them wider.
    RecorderView late(*model, options());
    renderWidget(&late, QSize(1180, 760));
    settle();
    // The test is about the change from None alone to a real device, so it ends here if something
    // is listed already.
    ASSERT_EQ(late.inspector()->microphoneBox()->count(), 1);
    ASSERT_EQ(late.inspector()->cameraBox()->count(), 1);

    const QString micName = "Headset Microphone";
    const QString cameraName = "HD Webcam C270";
    rig.capture->mics = {{"alsa_input.usb-Logitech_Headset-00.mono-fallback", micName}};
    rig.capture->cams = {{"/dev/video2", cameraName}};
    // Listed before they are chosen, so that the IDs chosen below belong to entries of the boxes.
    model->sources().refreshDevices();
    model->choices().setMicrophoneID("alsa_input.usb-Logitech_Headset-00.mono-fallback");
    model->choices().setCameraID("/dev/video2");
    RecorderView fromTheStart(*model, options());
    for (RecorderView* view : {&late, &fromTheStart})
        renderWidget(view, QSize(1180, 760));
    settle();
    // Collects what the two boxes really draw, after any shortening; currentText() would give the
    // whole name even when it is cut.
    const auto shown = [](RecorderView& view) {
        QStringList texts;
        for (QComboBox* box : {view.inspector()->microphoneBox(), view.inspector()->cameraBox()}) {
            // A box of another kind gives a text that names the problem in the failed comparison,
            // where a null pointer would end the test run.
            auto* picker = dynamic_cast<ShrinkingComboBox*>(box);
            texts << (picker ? picker->shownText() : QString("not a shrinking picker"));
        }
        return texts.join(" | ").toStdString();
    };
    // The reference is checked against the full names first. Otherwise two pages that both cut the
    // names would agree with each other and pass.
    EXPECT_EQ(shown(fromTheStart), (QStringList {micName, cameraName}).join(" | ").toStdString());
    EXPECT_EQ(shown(late), shown(fromTheStart));
}

// The bubble and the recording want the same camera, so the bubble must have closed it by the time
// the run starts. The check looks at the log from inside the start of the run, because a look
// afterwards would not show the order.
TEST_F(Page, TheCameraBubbleGivesTheCameraBackBeforeTheRecordingOpensIt)
{
    model->choices().setCameraID("cam-1");
    RecorderView view(*model, options());
    view.resize(1100, 700);
    view.show();
    settle();
    SourcePreviewPane* pane = view.previewPane();
    EXPECT_TRUE(pane->showsBubble());
    // The camera opens in its own time. Waiting for a frame as well makes sure that it is really
    // in use before the recording asks for it.
    ASSERT_TRUE(waitUntil([&] { return cameraLog->openNow == 1 && cameraLog->frames > 0; }, 5000));
    // No count can be -1, so if the hook below never ran, the comparison with 0 fails instead of
    // passing by chance.
    int openAtStart = -1;
    rig.capture->onRunStart = [&] { openAtStart = cameraLog->openNow; };
    model->startRecording();
    settle();
    ASSERT_EQ(rig.capture->runs.size(), 1u);
    EXPECT_EQ(openAtStart, 0);
    EXPECT_FALSE(pane->showsBubble());
    rig.capture->runs.back()->finishStart();
    settle();
    model->stopRecording();
    settle();
    rig.capture->runs.back()->finishStop();
    settle();
    // Idle again: the bubble takes the camera back.
    EXPECT_TRUE(pane->showsBubble());
    // Waited for, as at the beginning: the bubble shows at once, but the camera opens again a
    // little later.
    ASSERT_TRUE(waitUntil([&] { return cameraLog->openNow == 1; }, 5000));

    // Without the camera permission there is no bubble.
    class Refusing : public PermissionProbe {
    public:
        // Refuses the camera and grants the rest, so nothing but the camera can be the reason for
        // the missing bubble.
        PermissionStatus status(Permission p) const override
        {
            return p == Permission::camera ? PermissionStatus::denied : PermissionStatus::granted;
        }
    };
    PermissionCenter::setProbe(std::make_shared<Refusing>());
    model->choices().setMirrorsCamera(false);
    EXPECT_FALSE(pane->showsBubble());
}

// The area is kept in the display's coordinates and drawn in the pane's, so the test goes through
// the scaling, and then through the click that starts a new selection.
TEST_F(Page, TheAreaIsMarkedOnThePreviewAndAClickSelectsAgain)
{
    rig.capture->sources.displays = {display(1, QRectF(0, 0, 1920, 1080))};
    model->sources().refreshSources();
    model->choices().setMode(RecorderModel::Mode::area);
    model->sources().setArea(AreaSelection {1, QRectF(480, 270, 960, 540)});
    // The mark is placed on the picture of the display, so a screenshot is fetched before the pane
    // is looked at.
    model->sources().refreshPreview();
    settle();
    SourcePreviewPane pane(*model, fakeCameras(cameraLog));
    pane.resize(960, 900);
    pane.show();
    settle();
    // The fake screenshot is 16 × 9: a preview 960 wide, s = 0.5.
    const QRectF preview = pane.previewRect();
    EXPECT_DOUBLE_EQ(preview.width(), 960);
    ASSERT_TRUE(pane.markedRect());
    // 1920 points are shown 960 wide, so each value is halved: 480, 270, 960, 540 become 240, 135,
    // 480, 270. The pane is taller than the picture, so the corner of the preview is added.
    EXPECT_EQ(*pane.markedRect(), QRectF(240, 135, 480, 270).translated(preview.topLeft()));
    const int made = rig.areaSelectorsMade;
    rig.screens = {QGuiApplication::primaryScreen()};
    QTest::mouseClick(&pane, Qt::LeftButton, {}, preview.center().toPoint());
    settle();
    EXPECT_EQ(rig.areaSelectorsMade, made + 1);
    // In display mode the preview does not react.
    model->choices().setMode(RecorderModel::Mode::display);
    QTest::mouseClick(&pane, Qt::LeftButton, {}, preview.center().toPoint());
    settle();
    EXPECT_EQ(rig.areaSelectorsMade, made + 1);
    EXPECT_FALSE(pane.markedRect());
}

namespace {

// An area selector that answers at once with a fixed area.
class AnsweringSelector : public AreaSelector {
public:
    explicit AnsweringSelector(std::optional<AreaSelection> answer)
        : m_answer(std::move(answer))
    {
    }
    // The future is finished before the model sees it, so no promise has to be kept and answered,
    // unlike with PendingSelector.
    QFuture<std::optional<AreaSelection>> run() override { return readyFuture(m_answer); }

private:
    std::optional<AreaSelection> m_answer;
};

} // namespace

TEST_F(Page, WhereTheDesktopChoosesThePageOffersItsDialogAndAreasAreDrawnOnTheSharedPicture)
{
    rig.capture->systemDialog = true;
    // The argument says whether the dialog offers single windows besides whole displays; with
    // false, window mode would have nothing to choose.
    rig.capture->sources = CaptureSources::systemDialogLists(true);
    rig.screens = {QGuiApplication::primaryScreen()};
    model->sources().refreshSources();
    settle();
    RecorderView view(*model, options());
    view.show();
    settle();
    const QString choose = QStringLiteral("Choose in the system dialog");

    // Display and window: the desktop's dialog is the one choice, ready to record.
    EXPECT_EQ(view.sourceLineText(), choose);
    EXPECT_TRUE(view.recordControl()->recordButton()->isEnabled());
    model->choices().setMode(RecorderModel::Mode::window);
    settle();
    // Nobody clicked anything: switching to window mode is enough to take the dialog as the chosen
    // window, so Record is enabled at once.
    EXPECT_EQ(model->sources().windowID(), CaptureSources::systemDialogID);
    EXPECT_EQ(view.sourceLineText(), choose);
    EXPECT_TRUE(view.recordControl()->recordButton()->isEnabled());
    ASSERT_TRUE(view.findChild<WindowGrid*>()->showsEmptyState());
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("emptyTitle"))->text(), choose);

    // Area: drawn on the picture the desktop shared of the display.
    model->choices().setMode(RecorderModel::Mode::area);
    rig.capture->sharedDisplay = QImage(1920, 1080, QImage::Format_RGB32);
    rig.capture->sharedDisplay.fill(Qt::darkCyan);
    // Takes the place of the selector window that shows the picture. The area it answers with
    // carries the dialog's ID as its display.
    rig.pictureAreaSelector = [](const QImage&) {
        return std::make_unique<AnsweringSelector>(AreaSelection {CaptureSources::systemDialogID, QRectF(100, 100, 400, 300)});
    };
    model->selectArea();
    settle();
    // Two separate counts: one selection on a picture, and none with an overlay, which here has no
    // known screen to lie on.
    ASSERT_EQ(rig.picturesSelectedOn.size(), 1);
    EXPECT_EQ(rig.picturesSelectedOn.front().size(), QSize(1920, 1080));
    EXPECT_EQ(rig.areaSelectorsMade, 0) << "no overlay on the screens";
    EXPECT_EQ(model->sources().area(), (AreaSelection {CaptureSources::systemDialogID, QRectF(100, 100, 400, 300)}));
    EXPECT_FALSE(model->errorMessage());
    EXPECT_TRUE(model->phase().is(RecorderModel::Phase::Kind::idle));

    // A cancelled dialog changes nothing and says nothing; a desktop that
    // shares no picture leaves areas to X11.
    rig.capture->displayPictureFailure = std::make_exception_ptr(CancellationError());
    model->selectArea();
    settle();
    EXPECT_EQ(rig.picturesSelectedOn.size(), 1);
    EXPECT_FALSE(model->errorMessage());
    // A real error takes the other path: still no selector, but a message, and the model must come
    // back to idle and not stay in its selecting phase.
    rig.capture->displayPictureFailure = std::make_exception_ptr(Error(QStringLiteral("No portal.")));
    model->selectArea();
    settle();
    EXPECT_EQ(rig.picturesSelectedOn.size(), 1);
    ASSERT_TRUE(model->errorMessage());
    EXPECT_TRUE(model->errorMessage()->startsWith(QStringLiteral("Area needs X11 here"))) << model->errorMessage()->toStdString();
    EXPECT_TRUE(model->phase().is(RecorderModel::Phase::Kind::idle));
}

// Where the desktop keeps the display chosen last time, it records that one
// without asking: the page names it and its size, says so, and offers to
// choose another, which asks the desktop's dialog again. A cancelled dialog
// changes nothing; a desktop that forgot its choice is asked again, as the
// page then says.
TEST_F(Page, TheDisplayTheDesktopKeepsIsNamedAndAnotherCanBeChosen)
{
    // Lists as the dialog gives them, with a display the desktop remembers. The size in the source
    // line comes from this frame.
    const auto keeping = [](const QString& name, const QRectF& frame) {
        return CaptureSources::systemDialogLists(true, {}, CaptureSources::KeptDisplay {name, frame, 1.0});
    };
    rig.capture->systemDialog = true;
    rig.capture->sources = keeping(QStringLiteral("HEADLESS-1"), QRectF(0, 0, 1920, 1080));
    model->sources().refreshSources();
    settle();
    RecorderView view(*model, options());
    view.resize(1100, 700);
    view.show();
    settle();
    EXPECT_TRUE(model->sources().displayKept());
    EXPECT_EQ(view.sourceLineText(), QStringLiteral("HEADLESS-1 · 1920 × 1080 Choose Another…"));
    // A pair: the name shown as a title, and the sentence below it.
    EXPECT_EQ(view.previewPane()->systemDialogText(),
        std::make_pair(QStringLiteral("HEADLESS-1"),
            QStringLiteral("Chosen last time: the desktop records this display without asking. Choose Another… asks it again.")));
    EXPECT_TRUE(view.recordControl()->recordButton()->isEnabled());
    saveScreenshot(&view, QStringLiteral("recorder-page-kept-display"), view.size());

    // The dialog cancelled: the same display, nothing said.
    rig.capture->anotherDisplayFailure = std::make_exception_ptr(CancellationError());
    view.lineButton()->click();
    settle();
    // The dialog was asked, so the unchanged line comes from the cancelling and not from a link
    // that did nothing.
    EXPECT_EQ(rig.capture->anotherDisplayAsks, 1);
    EXPECT_EQ(view.sourceLineText(), QStringLiteral("HEADLESS-1 · 1920 × 1080 Choose Another…"));
    EXPECT_FALSE(model->errorMessage());

    // Another display chosen: the page names it from then on.
    rig.capture->anotherDisplayFailure = nullptr;
    rig.capture->anotherDisplay = keeping(QStringLiteral("Studio Display (DP-2)"), QRectF(1920, 0, 2560, 1440));
    view.lineButton()->click();
    settle();
    EXPECT_EQ(rig.capture->anotherDisplayAsks, 2);
    EXPECT_EQ(view.sourceLineText(), QStringLiteral("Studio Display (DP-2) · 2560 × 1440 Choose Another…"));

    // A dialog that fails says why.
    rig.capture->anotherDisplayFailure = std::make_exception_ptr(Error(QStringLiteral("The desktop did not share the screen.")));
    view.lineButton()->click();
    settle();
    // The error's own words appear unchanged, where cancelling above left no message.
    EXPECT_EQ(model->errorMessage(), QStringLiteral("The desktop did not share the screen."));
    model->setErrorMessage(std::nullopt);

    // Area mode draws on a picture of the kept display.
    model->choices().setMode(RecorderModel::Mode::area);
    settle();
    EXPECT_EQ(view.previewPane()->systemDialogText().second,
        QStringLiteral("You drag the area on a picture of the display chosen last time."));
    EXPECT_EQ(view.sourceLineText(), QStringLiteral("Select the part of the screen to record Select Area"));

    // The desktop forgot its choice: its dialog asks again.
    model->choices().setMode(RecorderModel::Mode::display);
    rig.capture->sources = CaptureSources::systemDialogLists(true);
    model->sources().refreshSources();
    settle();
    EXPECT_FALSE(model->sources().displayKept());
    EXPECT_EQ(view.sourceLineText(), QStringLiteral("Choose in the system dialog"));
    EXPECT_EQ(view.previewPane()->systemDialogText().second,
        QStringLiteral("The desktop asks which display to record when the recording starts."));
}

// While a recording starts, runs or stops, what it records cannot change:
// the mode switch, the source line's link and the display picker rest, and
// a click on them neither saves a mode nor asks anything.
TEST_F(Page, WhatToRecordRestsWhileARecordingRuns)
{
    // Two displays, so that there is a real choice to be kept from changing.
    rig.capture->sources.displays = {display(1), display(2, QRectF(1920, 0, 1920, 1080))};
    model->sources().refreshSources();
    model->choices().setMode(RecorderModel::Mode::area);
    settle();
    RecorderView view(*model, options());
    view.resize(1100, 700);
    view.show();
    settle();
    // The three mode buttons and then the link of the source line, four answers in all; compared
    // as a list, one button left enabled is enough to fail.
    const auto choices = [&] {
        QList<bool> enabled;
        for (RecorderModel::Mode mode : {RecorderModel::Mode::display, RecorderModel::Mode::window, RecorderModel::Mode::area})
            enabled << view.modeButton(mode)->isEnabled();
        enabled << view.lineButton()->isEnabled();
        return enabled;
    };
    EXPECT_EQ(choices(), QList<bool>(4, true));
    // An area is needed for Record to work in this mode; without one, recordOnce() would get no
    // run.
    model->sources().setArea(AreaSelection {1, QRectF(100, 100, 484, 301)});
    settle();

    // Set inside the callback. If the recording never got that far, the checks in there would be
    // skipped without a sound, and this shows it.
    bool checked = false;
    recordOnce([&] {
        checked = true;
        EXPECT_EQ(choices(), QList<bool>(4, false));
        view.modeButton(RecorderModel::Mode::display)->click();
        view.lineButton()->click();
        settle();
        EXPECT_EQ(model->choices().mode(), RecorderModel::Mode::area);
        EXPECT_EQ(rig.areaSelectorsMade, 0);
        // Read from the settings file through a fresh object, since a mode saved by mistake would
        // turn up at the next start even if the model still shows the right one.
        EXPECT_EQ(QSettings(rig.settingsPath, QSettings::IniFormat).value("record.mode").toString(), "Area");
    });
    ASSERT_TRUE(checked);
    EXPECT_EQ(choices(), QList<bool>(4, true)) << "back once the recording is over";
}

// With no sound server (none runs, or one ended and left its socket), Record
// says so in one sentence at once, before any countdown or hidden window,
// and offers to record without sound: that recording has neither the system
// sound nor the microphone, and the choices stay for the next one.
TEST_F(Page, WithoutASoundServerRecordSaysSoBeforeTheCountdownAndOffersToRecordWithoutSound)
{
    const QString sentence = "Sound cannot be recorded because no sound server is running.";
    rig.capture->checksSoundServer = true;
    rig.capture->mics = {{"mic-1", "USB Microphone"}};
    // Stands for a window of the application, which a recording would hide. It has to stay visible
    // when the recording is refused.
    QWidget own;
    own.show();
    rig.windows = {&own};
    model->sources().refreshDevices();
    model->choices().setMicrophoneID("mic-1");
    // Not 0, so that a countdown begun too early would be noticed.
    model->choices().setCountdown(3);
    RecorderView view(*model, options());
    view.resize(1100, 700);
    view.show();
    settle();
    EXPECT_FALSE(view.withoutSoundButton()->isVisibleTo(&view));

    for (const bool stale : {false, true}) {
        SCOPED_TRACE(stale ? "a socket left behind" : "no socket");
        // Takes the sound server away for as long as the object lives, which is one round of the
        // loop.
        orlentis::testing::NoSoundServer none(stale);
        view.recordControl()->recordButton()->click();
        settle();
        EXPECT_EQ(model->errorMessage().value_or("no message"), sentence);
        EXPECT_TRUE(view.errorLabel()->isVisibleTo(&view));
        EXPECT_EQ(view.errorLabel()->text(), sentence);
        ASSERT_TRUE(view.withoutSoundButton()->isVisibleTo(&view));
        EXPECT_EQ(view.withoutSoundButton()->text(), "Record Without Sound");
        // The fake countdown is made when one begins. Null in both rounds means that the check for
        // sound comes before it.
        EXPECT_EQ(rig.countdown, nullptr) << "a countdown began";
        EXPECT_TRUE(rig.capture->runs.empty());
        EXPECT_TRUE(model->phase().is(Kind::idle));
        EXPECT_FALSE(model->isBusy());
        // Nothing may be left half done: the model is idle and not busy, no windows are listed as
        // hidden, and the application's own window still shows.
        EXPECT_TRUE(model->hiddenWindows().isEmpty());
        EXPECT_TRUE(own.isVisible());
    }
    saveScreenshot(&view, "recorder-page-no-sound-server", QSize(1100, 700));

    // The way on: the countdown, then a recording without sound.
    {
        // The server has to be missing until the countdown has ended and the run is made, so this
        // scope closes after the settle() that follows the end.
        orlentis::testing::NoSoundServer none;
        view.withoutSoundButton()->click();
        settle();
        ASSERT_NE(rig.countdown, nullptr);
        // The message and its button go as soon as the recording without sound is on its way.
        EXPECT_FALSE(view.errorLabel()->isVisibleTo(&view));
        EXPECT_FALSE(view.withoutSoundButton()->isVisibleTo(&view));
        rig.countdown->end();
        settle();
    }
    ASSERT_EQ(rig.capture->runs.size(), 1u);
    // Both sounds are off in the options of this run, although the microphone and the system sound
    // are still chosen in the model, as the checks after the recording show.
    EXPECT_FALSE(rig.capture->madeOptions[0].systemAudio);
    EXPECT_FALSE(rig.capture->madeOptions[0].microphoneID);
    rig.capture->runs.back()->finishStart();
    settle();
    EXPECT_TRUE(model->phase().is(Kind::recording));
    model->stopRecording();
    settle();
    rig.capture->runs.back()->finishStop();
    settle();
    EXPECT_TRUE(model->choices().systemAudio());
    EXPECT_EQ(model->choices().microphoneID(), "mic-1");

    // With the test's sound server back, Record records the sound chosen.
    if (!qEnvironmentVariableIsEmpty("PULSE_SERVER")) {
        model->choices().setCountdown(0);
        view.recordControl()->recordButton()->click();
        settle();
        EXPECT_FALSE(model->errorMessage()) << model->errorMessage()->toStdString();
        // The second run, whose options are entry 1. They carry both sounds again, so the
        // recording without sound was for one time only.
        ASSERT_EQ(rig.capture->runs.size(), 2u);
        EXPECT_TRUE(rig.capture->madeOptions[1].systemAudio);
        EXPECT_EQ(rig.capture->madeOptions[1].microphoneID, QString("mic-1"));
    }
}

// No window is listed in any of the rows, and still the texts differ: what matters is whether
// windows can be recorded at all, not whether there is one at the moment.
TEST_F(Page, WindowModeSaysWhenTheDesktopSharesWholeDisplaysOnly)
{
    RecorderView view(*model, options());
    view.show();
    model->choices().setMode(RecorderModel::Mode::window);
    // Looked up once and used for all rows: the same grid has to change its text with each
    // listing.
    auto* grid = view.findChild<WindowGrid*>();
    auto* gridTitle = view.findChild<QLabel*>(QStringLiteral("emptyTitle"));
    const auto x11 = [] {
        CaptureSources::Lists lists;
        lists.displays = {display(1)};
        return lists; // no window open, but windows can be recorded
    };
    struct Row {
        const char* what;
        bool systemDialog;
        CaptureSources::Lists lists;
        QString line, gridTitle;
        bool recordEnabled;
    };
    // What the engine says it can share decides, not whether a window is listed.
    const std::vector<Row> rows {
        {"dialog of displays only", true, CaptureSources::systemDialogLists(false), "This desktop shares whole displays only",
            "No single windows", false},
        {"no window open", false, x11(), "Choose a window to record", "No windows", false},
        {"dialog with windows", true, CaptureSources::systemDialogLists(true), "Choose in the system dialog",
            "Choose in the system dialog", true},
        {"dialog of displays only again", true, CaptureSources::systemDialogLists(false),
            "This desktop shares whole displays only", "No single windows", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Both facts are set before the refresh, which is when the model takes them up together.
        rig.capture->systemDialog = row.systemDialog;
        rig.capture->sources = row.lists;
        model->sources().refreshSources();
        settle();
        EXPECT_EQ(view.sourceLineText(), row.line);
        ASSERT_TRUE(grid->showsEmptyState());
        EXPECT_EQ(gridTitle->text(), row.gridTitle);
        EXPECT_EQ(view.recordControl()->recordButton()->isEnabled(), row.recordEnabled);
    }
}

// The drag is made on a picture scaled to fit a given room, while the answer is in the pixels of
// the full picture, so each case goes through the scaling and its rounding.
TEST(PictureAreaSelector, ADragOnTheShownPictureIsAnAreaInItsPixels)
{
    QImage picture(1920, 1080, QImage::Format_RGB32);
    picture.fill(Qt::gray);
    // At half size each point is two pixels: from (50, 40) to (250, 140) gives 100, 80 and 400 ×
    // 200. At two thirds a point is 1.5 pixels: 401 and 201 become 601.5 and 301.5, so the corner
    // is 602, 302; the other end is 1101, 702. That leaves 499 × 400, and the odd width goes down
    // to 498.
    const struct {
        const char* what;
        // The space offered to the picture. The view keeps the picture's shape inside it, so 960 ×
        // 800 gives a view of 960 × 540.
        QSize room;
        QSize shown;
        QPoint from, to;
        QRectF area;
        const char* label;
    } cases[] = {
        {"half size", QSize(960, 800), QSize(960, 540), QPoint(50, 40), QPoint(250, 140), QRectF(100, 80, 400, 200), "400 × 200 px"},
        // The screen of a desktop drawn at 1.5×: whole points are on half
        // pixels of the picture; the area is on whole ones, of even size,
        // and labelled as it is recorded.
        {"two thirds", QSize(1280, 720), QSize(1280, 720), QPoint(401, 201), QPoint(734, 468), QRectF(602, 302, 498, 400),
            "498 × 400 px"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PictureAreaSelector selector(picture, c.room);
        QFuture<std::optional<AreaSelection>> answer = selector.run();
        AreaSelectionView* view = selector.view();
        // The view takes the mouse events below, so without it there is nothing to go on with.
        ASSERT_TRUE(view);
        EXPECT_EQ(view->size(), c.shown);
        QTest::mousePress(view, Qt::LeftButton, {}, c.from);
        // A stop halfway, as in a real drag; the area must come from where the drag ends.
        QTest::mouseMove(view, (c.from + c.to) / 2);
        QTest::mouseMove(view, c.to);
        // Read before the button is let go: the label has to show the size that will be recorded
        // while the drag still goes on.
        EXPECT_EQ(view->sizeLabel(), c.label);
        QTest::mouseRelease(view, Qt::LeftButton, {}, c.to);
        orlentis::testing::waitUntil([&] { return answer.isFinished(); }, 2000);
        ASSERT_TRUE(answer.isFinished());
        ASSERT_TRUE(answer.result());
        // The area belongs to the display the desktop shared, so its ID is the dialog's and not
        // that of a listed screen.
        EXPECT_EQ(*answer.result(), (AreaSelection {CaptureSources::systemDialogID, c.area}));
    }

    // Closing the window cancels.
    PictureAreaSelector closed(picture);
    QFuture<std::optional<AreaSelection>> none = closed.run();
    closed.window()->close();
    // Closing the window finishes the future directly, with no turn of the event loop between. It
    // holds an empty answer, so whoever waits for it is told and does not wait for ever.
    ASSERT_TRUE(none.isFinished());
    EXPECT_FALSE(none.result());
}
