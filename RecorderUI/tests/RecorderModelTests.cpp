// The recorder model's settings, sources and devices, with a fake capture
// engine and a temporary settings file.
#include "RecorderUI/testing/FakeCapture.h"

#include "testsupport/TestSupport.h"

#include <QSignalSpy>
#include <QWidget>
#include <gtest/gtest.h>

using namespace orlentis;
using namespace orlentis::testing;

namespace {

// Lets the model's queued work run before a test looks at the result. The tests follow one
// pattern: prepare the rig's fake capture and stored settings, build a model from them, change the
// fakes or the choices, refresh, settle, and compare. Changing a fake alone tells the model
// nothing; it learns of it at the next refresh.
void settle()
{
    orlentis::testing::processEvents(10);
}

} // namespace

// Loading and saving are checked apart: a model built on an empty settings file shows the defaults
// without storing them, and the first setter call stores the whole set.
TEST(RecorderModelSettings, FreshInstallationUsesDefaultsAndWritesNothingUntilAChange)
{
    Rig rig;
    // With no microphone stored, the engine's default is chosen, so the model is expected to start
    // with mic-1.
    rig.capture->defaultMic = QStringLiteral("mic-1");
    auto model = rig.makeModel();
    EXPECT_EQ(model->choices().mode(), RecorderModel::Mode::display);
    EXPECT_TRUE(model->choices().systemAudio());
    EXPECT_EQ(model->choices().microphoneID(), "mic-1");
    EXPECT_EQ(model->choices().cameraID(), "");
    EXPECT_TRUE(model->choices().mirrorsCamera());
    EXPECT_EQ(model->choices().fps(), 60);
    EXPECT_EQ(model->choices().countdown(), 3);
    EXPECT_TRUE(model->choices().showsPointer());
    // Checked before any setter runs, since the first one fills the file.
    EXPECT_TRUE(rig.storedKeys().isEmpty());

    // Setting a value equal to the stored one notifies nobody but still writes all eight keys.
    QSignalSpy fpsSpy(&model->choices(), &RecorderChoices::fpsChanged);
    model->choices().setFps(60);
    EXPECT_EQ(fpsSpy.count(), 0);
    QStringList keys = rig.storedKeys();
    // Sorted to match the alphabetical list below, so the order in which the keys come back does
    // not matter.
    keys.sort();
    EXPECT_EQ(keys, (QStringList {"record.cameraID", "record.countdown", "record.fps", "record.microphoneID", "record.mirrorsCamera", "record.mode", "record.showsPointer", "record.systemAudio"}));

    model->choices().setMode(RecorderModel::Mode::window);
    // A second model on the same rig reads the same settings file. Window mode is not the default,
    // so it can only have come from what the first model saved.
    auto reread = rig.makeModel();
    EXPECT_EQ(reread->choices().mode(), RecorderModel::Mode::window);
    EXPECT_EQ(reread->choices().microphoneID(), "mic-1");
}

// Each case stores a single key in a rig of its own, so no case sees another's settings and the
// remaining choices come from the defaults.
TEST(RecorderModelSettings, StoredValuesAndTheOnesThatCountAsAbsent)
{
    // The stored value is a QVariant because the table mixes numbers, booleans and text, including
    // text where a number or boolean belongs.
    struct Case {
        const char* key;
        QVariant stored;
        std::function<bool(const RecorderModel&)> check;
    };
    // Rejected values give the default: 60 for the rate, 3 for the countdown, true for the two
    // switches. Mode names are matched with their case, so "Area" is taken while "window" falls
    // back to display. A countdown of 0 is a real choice, but -1 and 61 are out of range. An empty
    // microphone id is also a choice, meaning none, and is not replaced by the default.
    const std::vector<Case> cases {
        {"record.mode", "Area", [](const RecorderModel& m) { return m.choices().mode() == RecorderModel::Mode::area; }},
        {"record.mode", "display", [](const RecorderModel& m) { return m.choices().mode() == RecorderModel::Mode::display; }},
        {"record.mode", "window", [](const RecorderModel& m) { return m.choices().mode() == RecorderModel::Mode::display; }},
        {"record.fps", 30, [](const RecorderModel& m) { return m.choices().fps() == 30; }},
        {"record.fps", 0, [](const RecorderModel& m) { return m.choices().fps() == 60; }},
        {"record.fps", -5, [](const RecorderModel& m) { return m.choices().fps() == 60; }},
        {"record.fps", 100000, [](const RecorderModel& m) { return m.choices().fps() == 60; }},
        {"record.fps", "fast", [](const RecorderModel& m) { return m.choices().fps() == 60; }},
        {"record.fps", "nan", [](const RecorderModel& m) { return m.choices().fps() == 60; }},
        {"record.countdown", 10, [](const RecorderModel& m) { return m.choices().countdown() == 10; }},
        {"record.countdown", 0, [](const RecorderModel& m) { return m.choices().countdown() == 0; }},
        {"record.countdown", -1, [](const RecorderModel& m) { return m.choices().countdown() == 3; }},
        {"record.countdown", 61, [](const RecorderModel& m) { return m.choices().countdown() == 3; }},
        {"record.systemAudio", false, [](const RecorderModel& m) { return !m.choices().systemAudio(); }},
        {"record.systemAudio", "maybe", [](const RecorderModel& m) { return m.choices().systemAudio(); }},
        {"record.showsPointer", 7, [](const RecorderModel& m) { return m.choices().showsPointer(); }},
        {"record.microphoneID", "", [](const RecorderModel& m) { return m.choices().microphoneID().isEmpty(); }},
        {"record.cameraID", "/dev/video3", [](const RecorderModel& m) { return m.choices().cameraID() == "/dev/video3"; }},
    };
    for (const Case& c : cases) {
        Rig rig;
        // Makes the empty microphone case telling: were the empty id treated as absent, the model
        // would show default-mic instead.
        rig.capture->defaultMic = QStringLiteral("default-mic");
        rig.store({{c.key, c.stored}});
        auto model = rig.makeModel();
        EXPECT_TRUE(c.check(*model)) << c.key << " = " << c.stored.toString().toStdString();
        // The one key is the one stored above; a rejected value must not make loading save its
        // replacement.
        EXPECT_EQ(rig.storedKeys().size(), 1) << "loading wrote back";
    }
}

// The setters guard the same limits as loading does: a rate of 0 ends as 60 and a countdown of -2
// as 3, while a usable rate of 30 is kept and reaches the recording options.
TEST(RecorderModelSettings, SettersNeverKeepARateOrCountdownTheEngineCannotUse)
{
    Rig rig;
    auto model = rig.makeModel();
    model->choices().setFps(0);
    EXPECT_EQ(model->choices().fps(), 60);
    model->choices().setFps(30);
    EXPECT_EQ(model->choices().fps(), 30);
    model->choices().setCountdown(-2);
    EXPECT_EQ(model->choices().countdown(), 3);
    model->choices().setMode(RecorderModel::Mode::display);
    // Options can be made only when there is a source, so display mode needs a listed display
    // first.
    rig.capture->sources.displays = {display(7)};
    model->sources().refreshSources();
    settle();
    // Asserted rather than expected, because the next line dereferences the optional.
    ASSERT_TRUE(model->sources().makeOptions());
    EXPECT_EQ(model->sources().makeOptions()->fps, 30);
}

// While idle, a chosen device that vanishes from the list is replaced at the next refresh: a
// microphone by the engine's default, a camera by none. The replacement is stored, so it also
// holds for the next launch.
TEST(RecorderModelDevices, UnpluggedWhileIdleFallsBackAndIsSaved)
{
    Rig rig;
    rig.capture->mics = {{"usb-mic", "USB"}, {"built-in", "Built-in"}};
    rig.capture->cams = {{"/dev/v4l/by-id/cam", "Cam"}};
    rig.capture->defaultMic = QStringLiteral("built-in");
    rig.store({{"record.microphoneID", "usb-mic"}, {"record.cameraID", "/dev/v4l/by-id/cam"}});
    auto model = rig.makeModel();
    // Both stored devices are still plugged in, so the refresh keeps usb-mic although the engine's
    // default is built-in.
    model->sources().refreshDevices();
    EXPECT_EQ(model->choices().microphoneID(), "usb-mic");

    rig.capture->mics = {{"built-in", "Built-in"}};
    rig.capture->cams = {};
    model->sources().refreshDevices();
    EXPECT_EQ(model->choices().microphoneID(), "built-in");
    EXPECT_EQ(model->choices().cameraID(), "");
    // Read from the file by its path rather than through the model, to show that the fallback was
    // saved and not only held in memory.
    QSettings stored(rig.settingsPath, QSettings::IniFormat);
    EXPECT_EQ(stored.value("record.microphoneID").toString(), "built-in");
    EXPECT_EQ(stored.value("record.cameraID").toString(), "");

    // The last microphone goes too, and there is no default left.
    rig.capture->mics = {};
    // Without a default the fallback ends at the empty id, which means no microphone.
    rig.capture->defaultMic.reset();
    model->sources().refreshDevices();
    EXPECT_EQ(model->choices().microphoneID(), "");
}

// The counterpart of the idle case: during a recording the same unplugging empties the list but
// leaves the choice alone.
TEST(RecorderModelDevices, UnpluggedWhileRecordingOnlyChangesTheLists)
{
    Rig rig;
    rig.capture->mics = {{"usb-mic", "USB"}};
    rig.capture->sources.displays = {display(1)};
    // A countdown of 0 lets startRecording() reach the capture run without waiting.
    rig.store({{"record.microphoneID", "usb-mic"}, {"record.countdown", 0}});
    auto model = rig.makeModel();
    model->sources().refreshSources();
    settle();
    model->startRecording();
    settle();
    // The run must exist before it is indexed. The fake run then waits for finishStart(), and only
    // after that is the model expected to be recording.
    ASSERT_EQ(rig.capture->runs.size(), 1u);
    rig.capture->runs[0]->finishStart();
    settle();
    ASSERT_TRUE(model->phase().is(RecorderModel::Phase::Kind::recording));

    rig.capture->mics = {};
    model->sources().refreshDevices();
    EXPECT_TRUE(model->sources().microphones().empty());
    EXPECT_EQ(model->choices().microphoneID(), "usb-mic");
}

// A display that disappears is replaced by one that is left, but a window that disappears is not:
// the choice becomes empty and recording has no source until the user picks again.
TEST(RecorderModelSources, DisplayAndWindowThatDisappear)
{
    Rig rig;
    // Display 2 spans x from 1920 to 3200. Window 51 spans 2000 to 2200 and so lies on it, which
    // the lookup of a window's display below relies on.
    rig.capture->sources.displays = {display(1), display(2, QRectF(1920, 0, 1280, 1024))};
    rig.capture->sources.windows = {window(50), window(51, QRectF(2000, 100, 200, 200))};
    auto model = rig.makeModel();
    model->sources().refreshSources();
    settle();
    // Nothing was chosen yet; the refresh itself picked the first display.
    EXPECT_EQ(model->sources().displayID(), 1u);
    EXPECT_EQ(model->sources().displayID(model->sources().windows()[1]), 2u);
    model->sources().setDisplayID(2);
    model->sources().setWindowID(51);
    model->choices().setMode(RecorderModel::Mode::window);
    EXPECT_TRUE(model->sources().hasSource());

    // Display 2 is unplugged and window 51 closed.
    rig.capture->sources.displays = {display(1)};
    rig.capture->sources.windows = {window(50)};
    model->sources().refreshSources();
    settle();
    EXPECT_EQ(model->sources().displayID(), 1u);
    // Window 50 is still listed, yet it is not chosen in place of 51.
    EXPECT_EQ(model->sources().windowID(), std::nullopt);
    EXPECT_FALSE(model->sources().hasSource());
    EXPECT_FALSE(model->sources().makeOptions());

    // An area on a display that is gone still counts as a source.
    model->choices().setMode(RecorderModel::Mode::area);
    // Display 9 was never in the list, so this area cannot be matched to a known display.
    model->sources().setArea(AreaSelection {9, QRectF(10, 20, 300, 200)});
    EXPECT_TRUE(model->sources().hasSource());
    ASSERT_TRUE(model->sources().makeOptions());
    EXPECT_EQ(model->sources().makeOptions()->source, RecordingOptions::Source::area(9, QRectF(10, 20, 300, 200)));
    // Its preview is asked for as the area (the back-end shows the display that holds it).
    model->sources().refreshPreview();
    settle();
    ASSERT_FALSE(rig.capture->previewSources.empty());
    EXPECT_EQ(rig.capture->previewSources.back(), RecordingOptions::Source::area(9, QRectF(10, 20, 300, 200)));
}

// The page asks for its preview again and again; a picture still being
// taken when the user changes the mode is of the source left, and never
// replaces the new source's own.
TEST(RecorderModelSources, APreviewTakenOfASourceTheUserLeftIsNotShown)
{
    Rig rig;
    rig.capture->sources.displays = {display(1)};
    auto model = rig.makeModel();
    model->sources().refreshSources();
    settle();
    model->choices().setMode(RecorderModel::Mode::area);
    model->sources().setArea(AreaSelection {1, QRectF(10, 20, 300, 200)});
    // From here the fake keeps preview requests open in heldPreviews, so the test decides when the
    // area's picture arrives.
    rig.capture->holdsPreviews = true;
    model->sources().refreshPreview();
    settle();
    ASSERT_EQ(rig.capture->heldPreviews.size(), 1u);

    model->choices().setMode(RecorderModel::Mode::display);
    // New requests are answered at once again, while the one already held stays open.
    rig.capture->holdsPreviews = false;
    rig.capture->previewPicture = QImage(16, 9, QImage::Format_RGB32);
    rig.capture->previewPicture.fill(Qt::red);
    model->sources().refreshPreview();
    settle();
    // The display's red picture has to be in place first, or the check after the late arrival
    // would prove nothing.
    ASSERT_EQ(model->sources().preview().pixel(0, 0), QColor(Qt::red).rgb());

    // The area's picture comes in late.
    QImage area(16, 9, QImage::Format_RGB32);
    area.fill(Qt::green);
    // Answers the request made in area mode, now that the model is in display mode.
    rig.capture->heldPreviews.front()->addResult(area);
    rig.capture->heldPreviews.front()->finish();
    settle();
    EXPECT_EQ(model->sources().preview().pixel(0, 0), QColor(Qt::red).rgb()) << "the display shows the area's picture";

    // Back in the area, its own picture shows again.
    model->choices().setMode(RecorderModel::Mode::area);
    // Shows that the area was not shut out for good: a request made after the return is accepted,
    // and green replaces red.
    rig.capture->previewPicture = area;
    model->sources().refreshPreview();
    settle();
    EXPECT_EQ(model->sources().preview().pixel(0, 0), QColor(Qt::green).rgb());
}

// Two separate refusals: an engine that fails to list sources leaves the earlier list in place and
// its message is shown, while a missing permission means the engine is not asked at all.
TEST(RecorderModelSources, ListingFailureKeepsListsAndShowsTheMessageWithoutPermissionNothingIsListed)
{
    Rig rig;
    rig.capture->sources.displays = {display(1)};
    auto model = rig.makeModel();
    model->sources().refreshSources();
    settle();
    // Set only after one good listing, so that there is a list to keep.
    rig.capture->sourcesError = QStringLiteral("The X server cannot be reached.");
    model->sources().refreshSources();
    settle();
    EXPECT_EQ(model->errorMessage(), "The X server cannot be reached.");
    EXPECT_EQ(model->sources().displays().size(), 1u);

    Rig denied;
    denied.capture->permission = PermissionStatus::notDetermined;
    denied.capture->mics = {{"m", "Mic"}};
    auto other = denied.makeModel();
    other->sources().refreshSources();
    settle();
    // Counts the calls that reached the engine, which an empty list alone would not tell.
    EXPECT_EQ(denied.capture->sourceLoads, 0);
    EXPECT_EQ(other->sources().microphones().size(), 1u); // devices are refreshed all the same
}

// With no display to select on, the selection ends as if the user had cancelled: the phase returns
// to idle, the earlier area stays and the application's window is visible.
TEST(RecorderModelArea, NoScreenToSelectOnEndsAsCancelled)
{
    Rig rig;
    QWidget own;
    own.show();
    rig.windows = {&own};
    auto model = rig.makeModel();
    // An area chosen earlier, to check at the end that a cancelled selection does not clear it.
    model->sources().setArea(AreaSelection {3, QRectF(0, 0, 50, 50)});
    // Must be connected before selectArea(), which may change the phase during the call itself.
    QSignalSpy phases(model.get(), &RecorderModel::phaseChanged);
    const MainTask task = model->selectArea();
    settle();
    EXPECT_TRUE(task.isFinished());
    EXPECT_TRUE(model->phase().is(RecorderModel::Phase::Kind::idle));
    EXPECT_EQ(phases.count(), 2); // selectingArea, then idle
    // The selection ended before any selector was built.
    EXPECT_EQ(rig.areaSelectorsMade, 0);
    EXPECT_EQ(model->sources().area(), (AreaSelection {3, QRectF(0, 0, 50, 50)}));
    EXPECT_TRUE(own.isVisible());
}
