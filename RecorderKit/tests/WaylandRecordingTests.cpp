// Recordings on a real Wayland desktop (the headless sway, PipeWire and
// ScreenCast portal that scripts/run-tests.sh starts): the screen through the
// portal's PipeWire stream with each change at its time, no two pictures
// closer than the frame rate, a picture the writer dropped written again,
// the desktop's choice kept for the next recording, and system sound
// through PipeWire's pulse server. (A cancelled source dialog is tested
// through the recorder, in RecordingTool.)
#include "RecorderKit/session/RecordingSession.h"

#include "MediaKit/MediaReader.h"
#include "RecorderKit/testing/WaylandTestSession.h"
#include "RecorderKit/wayland/PortalScreenRecorder.h"
#include "RecorderKit/wayland/ScreenCastPortal.h"
#include "RecorderKit/testing/RecordingTestSupport.h"
#include "testsupport/TestSupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <thread>

using namespace orlentis;
using orlentis::testing::near;
using orlentis::testing::rgbAt;
using orlentis::testing::WaylandPainter;
using orlentis::testing::WaylandTestSession;

namespace {

template <typename Future>
std::exception_ptr failureOf(Future future, int timeoutMs = 30000)
{
    orlentis::testing::waitUntil([&] { return future.isFinished(); }, timeoutMs);
    if (!future.isFinished())
        return std::make_exception_ptr(Error(QStringLiteral("timed out")));
    try {
        future.waitForFinished();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

QString describe(std::exception_ptr error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return localizedDescription(e) + QLatin1Char(' ') + failureDetails(e);
    }
}

RecordingOptions displayOptions(bool systemAudio)
{
    return RecordingOptions(RecordingOptions::Source::display(1), systemAudio, std::nullopt, std::nullopt, 30, true, false);
}

// The strength of `hertz` in `samples` (Goertzel), relative to their length.
double strengthAt(const std::vector<float>& samples, double hertz, int rate)
{
    const double w = 2 * M_PI * hertz / rate;
    const double c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (float x : samples) {
        const double s0 = x + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return std::sqrt(s1 * s1 + s2 * s2 - c * s1 * s2) / double(samples.size());
}

// Whether the compositor shows any client's window (sway's tree has views,
// each with the process id of its client).
bool desktopShowsWindows()
{
    const auto tree = orlentis::testing::runSessionTool(QStringLiteral("swaymsg"), {QStringLiteral("-r"), QStringLiteral("-t"), QStringLiteral("get_tree")});
    return !tree || tree->contains("\"pid\"");
}

} // namespace

class WaylandRecording : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const auto missing = WaylandTestSession::join())
            GTEST_SKIP() << missing->toStdString();
        ASSERT_TRUE(folder.isValid());
        WaylandTestSession::setChooserRefuses(false);
    }
    void TearDown() override { WaylandTestSession::setChooserRefuses(false); }

    orlentis::testing::PermissionGuard permissions {std::make_shared<orlentis::testing::FixedPermissions>()};
    QTemporaryDir folder;
};

// Every change of the screen while recording is in the track, each at its
// time. What is checked is the changes, not pictures or seconds: the
// recording lasts until the painter has changed its colour a dozen times,
// however long a loaded machine takes, and each change is placed between
// its paint and the next one.
TEST_F(WaylandRecording, DisplayThroughThePortalHasEachChangeAtItsTime)
{
    WaylandPainter painter(250);
    ASSERT_TRUE(painter.waitForPaints(2)) << "the painter client did not show its window";

    // A colour counts from its first paint: the painter paints it again
    // when the compositor, slow on a loaded machine, let its window's frame
    // wait so long that Qt thought it hidden and exposes it anew.
    const auto changes = [&painter] {
        std::vector<WaylandPainter::Paint> paints;
        for (const auto& paint : painter.paints()) {
            if (paints.empty() || paints.back().index != paint.index)
                paints.push_back(paint);
        }
        return paints;
    };
    const auto changesSince = [&](double from) {
        const auto paints = changes();
        return std::count_if(paints.begin(), paints.end(), [from](const WaylandPainter::Paint& paint) { return paint.time > from; });
    };

    RecordingSession session(displayOptions(false), folder.path());
    const double asked = PauseClock::hostNow();
    const std::exception_ptr started = failureOf(session.start());
    ASSERT_FALSE(started) << describe(started).toStdString();
    ASSERT_EQ(session.state(), RecordingSession::State::recording);
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return changesSince(asked) >= 12; }, 240000)) << "the painter stopped painting";
    // The pictures of those changes on their way to the recorder.
    orlentis::testing::waitUntil(
        [&] { return session.screenRecorder()->framesDelivered() >= changesSince(asked); }, 60000);
    const auto stopped = session.stop();
    ASSERT_FALSE(failureOf(stopped));
    const RecordingManifest manifest = *stopped.result();

    EXPECT_EQ(manifest.source.kind, QStringLiteral("display"));
    EXPECT_EQ(manifest.source.pixelSize, QSizeF(1920, 1080));
    const auto screenTrack = manifest.tracks.value(QStringLiteral("screen"));
    ASSERT_TRUE(screenTrack.hostStart.has_value());
    EXPECT_FALSE(screenTrack.error.has_value()) << screenTrack.error.value_or(QString()).toStdString();
    const double hostStart = *screenTrack.hostStart;

    // Every picture of the track, with its host time and colours.
    media::MediaReader reader(QDir(session.bundlePath()).filePath(QStringLiteral("screen.mov")));
    ASSERT_TRUE(reader.info().video.has_value());
    EXPECT_EQ(reader.info().video->width, 1920);
    EXPECT_EQ(reader.info().video->height, 1080);
    struct Shown {
        double time;
        uint32_t background;
    };
    std::vector<Shown> shown;
    int patchesRight = 0;
    while (auto picture = reader.nextPicture()) {
        shown.push_back({hostStart + picture->time, rgbAt(*picture, 1200, 700)});
        patchesRight += near(rgbAt(*picture, WaylandPainter::patchX + 100, WaylandPainter::patchY + 100), WaylandPainter::patchRgb);
    }
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(patchesRight, int(shown.size())) << "the fixed patch is wrong in some pictures";

    // Each change while recording is in the track at its time: the picture
    // of that colour is stamped no earlier than a frame of the output (30 Hz)
    // before the paint (the compositor stamps a picture with its output
    // frame, which may have begun just before the paint reached it), and no
    // later than a frame after the next change was painted (the painter
    // paints only once the compositor has shown its last picture, however
    // late a loaded compositor shows it); the picture before it still shows
    // the colour before. Changes just before the stop may not have reached
    // the recorder.
    const auto paints = changes();
    const double end = shown.back().time;
    int checked = 0;
    for (size_t i = 1; i + 1 < paints.size(); ++i) {
        const auto& paint = paints[i];
        if (paint.time < hostStart + 0.1 || paint.time > end - 0.3)
            continue;
        const auto first = std::find_if(shown.begin(), shown.end(),
            [&](const Shown& s) { return s.time >= paints[i - 1].time && near(s.background, paint.rgb); });
        ASSERT_NE(first, shown.end()) << "paint " << paint.index << " is not in the track";
        SCOPED_TRACE(paint.index);
        EXPECT_GE(first->time, paint.time - 1.0 / 30);
        EXPECT_LE(first->time, paints[i + 1].time + 1.0 / 30);
        if (first != shown.begin()) {
            EXPECT_FALSE(near(std::prev(first)->background, paint.rgb));
        }
        ++checked;
    }
    EXPECT_GE(checked, 8);
}

// A desktop sends pictures at its own pace, now and then closer than the
// recording's rate (a frame that came late, then one on time): they are
// written whole frames apart, so that players and muxers take the track.
TEST_F(WaylandRecording, PicturesOfAScreenThatChangesAllTheTimeAreAFrameApart)
{
    WaylandPainter painter(5); // a new colour for every frame the desktop shows
    ASSERT_TRUE(painter.waitForPaints(2)) << "the painter client did not show its window";
    const int fps = 20;
    RecordingSession session(RecordingOptions(RecordingOptions::Source::display(1), false, std::nullopt, std::nullopt, fps, true, false),
        folder.path());
    const std::exception_ptr started = failureOf(session.start());
    ASSERT_FALSE(started) << describe(started).toStdString();
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return session.screenRecorder()->framesDelivered() >= 30; }, 120000));
    const auto stopped = session.stop();
    ASSERT_FALSE(failureOf(stopped));

    media::MediaReader reader(QDir(session.bundlePath()).filePath(QStringLiteral("screen.mov")));
    std::vector<double> times;
    while (auto picture = reader.nextPicture(16, 12))
        times.push_back(picture->time);
    ASSERT_GE(times.size(), 20u);
    // Whole frames apart (one tick of the track's 1/90000 s clock for the
    // rounding of each time); the last picture is the one before it again,
    // lasting to the stop (just after it where the stop came within a frame).
    for (size_t i = 1; i + 1 < times.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "pictures " << i - 1 << " and " << i << " at " << times[i - 1] << " s");
        const double frames = (times[i] - times[i - 1]) * fps;
        EXPECT_GE(frames, 1 - fps / 90000.0);
        EXPECT_NEAR(frames, std::round(frames), fps / 90000.0);
    }
    EXPECT_GT(times.back(), times[times.size() - 2]);
}

// The desktop sends a picture only when the screen changes: one the writer
// dropped (its queue held, as by an encoder that stalls on a loaded
// machine) is handed on again until the writer takes it, or the recording
// would end on the screen before it.
TEST_F(WaylandRecording, APictureTheWriterDroppedIsWrittenOnceItCan)
{
    auto painter = std::make_unique<WaylandPainter>(100000); // one colour until it goes
    ASSERT_TRUE(painter->waitForPaints(1)) << "the painter client did not show its window";
    const uint32_t covering = painter->paints().back().rgb;
    RecordingSession session(displayOptions(false), folder.path());
    const std::exception_ptr started = failureOf(session.start());
    ASSERT_FALSE(started) << describe(started).toStdString();
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return session.screenRecorder()->framesDelivered() >= 1; }, 60000));
    orlentis::testing::processEvents(300);

    TrackWriter* screen = nullptr;
    for (const auto& writer : session.writers())
        screen = writer->name() == QStringLiteral("screen") ? writer.get() : screen;
    ASSERT_NE(screen, nullptr);
    std::atomic<bool> busy {true};
    screen->queue().async([&busy] {
        while (busy)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    // A picture that waits for the writer, then, past the writer's
    // backlog, the window going: that last picture is dropped.
    const int64_t before = session.screenRecorder()->framesDelivered();
    painter->redraw();
    orlentis::testing::waitUntil([&] { return session.screenRecorder()->framesDelivered() > before; }, 10000);
    orlentis::testing::processEvents(int(1000 * TrackWriter::backlogSeconds) + 300);
    painter.reset();
    orlentis::testing::waitUntil([] { return !desktopShowsWindows(); }, 5000);
    orlentis::testing::processEvents(1000);
    busy = false;
    orlentis::testing::processEvents(1000);
    const auto stopped = session.stop();
    ASSERT_FALSE(failureOf(stopped));
    const RecordingManifest manifest = *stopped.result();
    EXPECT_GE(manifest.tracks.value(QStringLiteral("screen")).dropped.value_or(0), 1) << "nothing was dropped";

    media::MediaReader reader(QDir(session.bundlePath()).filePath(QStringLiteral("screen.mov")));
    std::optional<uint32_t> last;
    while (auto picture = reader.nextPicture())
        last = rgbAt(*picture, 1200, 700);
    ASSERT_TRUE(last);
    EXPECT_FALSE(near(*last, covering)) << "the recording ends with the window that had gone";
}

TEST_F(WaylandRecording, AnAreaIsCutOutOfTheSharedDisplay)
{
    WaylandPainter painter(400);
    // Its window on the screen: it paints again only once the desktop has shown it.
    ASSERT_TRUE(painter.waitForPaints(2)) << "the painter client did not show its window";
    // The painter's fixed patch and a strip of the changing colour right of it.
    const QRectF area(WaylandPainter::patchX, WaylandPainter::patchY, WaylandPainter::patchSize + 100, WaylandPainter::patchSize);
    const RecordingOptions options(RecordingOptions::Source::area(1, area), false, std::nullopt, std::nullopt, 30, true, false);
    RecordingSession session(options, folder.path());
    const std::exception_ptr started = failureOf(session.start());
    ASSERT_FALSE(started) << describe(started).toStdString();
    // Two pictures (a change of the colour), however long a loaded desktop takes.
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return session.screenRecorder()->framesDelivered() >= 2; }, 120000));
    const auto stopped = session.stop();
    ASSERT_FALSE(failureOf(stopped));
    EXPECT_EQ(stopped.result()->source.kind, QStringLiteral("area"));
    EXPECT_EQ(stopped.result()->source.pixelSize, QSizeF(300, 200));

    media::MediaReader reader(QDir(session.bundlePath()).filePath(QStringLiteral("screen.mov")));
    ASSERT_TRUE(reader.info().video.has_value());
    EXPECT_EQ(reader.info().video->width, 300);
    EXPECT_EQ(reader.info().video->height, 200);
    int pictures = 0;
    while (auto picture = reader.nextPicture()) {
        ++pictures;
        EXPECT_TRUE(near(rgbAt(*picture, 10, 10), WaylandPainter::patchRgb));
        EXPECT_TRUE(near(rgbAt(*picture, 190, 190), WaylandPainter::patchRgb));
        EXPECT_FALSE(near(rgbAt(*picture, 250, 100), WaylandPainter::patchRgb)) << "right of the patch";
    }
    EXPECT_GE(pictures, 2);
}

// The picture an area is drawn on outlives the stream it came from: it is
// scaled on the thread pool once the stream and its buffers are gone. It
// comes with where its display lies, in its own pixels.
TEST_F(WaylandRecording, TheDisplaysPictureOutlivesItsStream)
{
    WaylandPainter painter(400);
    // Its window on the screen: it paints again only once the desktop has shown it.
    ASSERT_TRUE(painter.waitForPaints(2)) << "the painter client did not show its window";
    auto taking = PortalScreenRecorder::takePicture(false);
    const std::exception_ptr failed = failureOf(taking);
    ASSERT_FALSE(failed) << describe(failed).toStdString();
    const QImage picture = taking.result().picture;
    ASSERT_EQ(picture.size(), QSize(1920, 1080));
    EXPECT_EQ(taking.result().frame, QRect(0, 0, 1920, 1080));
    // Until the recorder that took it, its stream and their buffers are gone.
    orlentis::testing::processEvents(1000);
    const QImage shown = picture.scaled(1280, 720, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QPoint patch(WaylandPainter::patchX + 100, WaylandPainter::patchY + 100);
    EXPECT_TRUE(near(picture.pixel(patch) & 0xffffff, WaylandPainter::patchRgb));
    EXPECT_TRUE(near(shown.pixel(patch * 2 / 3) & 0xffffff, WaylandPainter::patchRgb));
}

// What covered the screen until the start (a countdown's bubble that has
// just gone) is in no picture of the recording, not even its first, which
// stands for the screen as it was at the start.
TEST_F(WaylandRecording, TheFirstPictureIsOfTheScreenAfterWhatCoveredItHasGone)
{
    auto painter = std::make_unique<WaylandPainter>(100000); // one colour until it goes
    ASSERT_TRUE(painter->waitForPaints(1)) << "the painter client did not show its window";
    const uint32_t covering = painter->paints().back().rgb;
    auto opening = PortalScreenRecorder::open(displayOptions(false));
    const std::exception_ptr opened = failureOf(opening);
    ASSERT_FALSE(opened) << describe(opened).toStdString();
    orlentis::testing::processEvents(500); // the stream's pictures of the covered screen

    // The window goes; the recording starts as soon as the desktop has
    // taken it off the screen.
    painter.reset();
    ASSERT_TRUE(orlentis::testing::waitUntil([] { return !desktopShowsWindows(); }, 5000));
    RecordingSession session(displayOptions(false), folder.path());
    session.setChosenSource(opening.result());
    const std::exception_ptr started = failureOf(session.start());
    ASSERT_FALSE(started) << describe(started).toStdString();
    orlentis::testing::processEvents(1500);
    const auto stopped = session.stop();
    ASSERT_FALSE(failureOf(stopped));

    media::MediaReader reader(QDir(session.bundlePath()).filePath(QStringLiteral("screen.mov")));
    std::vector<uint32_t> colours;
    while (auto picture = reader.nextPicture())
        colours.push_back(rgbAt(*picture, 1200, 700));
    ASSERT_GE(colours.size(), 1u);
    for (size_t i = 0; i < colours.size(); ++i)
        EXPECT_FALSE(near(colours[i], covering)) << "picture " << i << " shows the window that had gone";
    EXPECT_TRUE(near(colours.front(), colours.back()));
}

TEST_F(WaylandRecording, TheNextRecordingRestoresTheChoiceWithoutAsking)
{
    // A changing screen: a still one sends no picture, and a recording
    // without one fails its stop.
    WaylandPainter painter(100);
    ASSERT_TRUE(painter.waitForPaints(1)) << "the painter client did not show its window";
    RecordingSession first(displayOptions(false), folder.path());
    const std::exception_ptr started = failureOf(first.start());
    ASSERT_FALSE(started) << describe(started).toStdString();
    // A picture, however long a loaded desktop takes to send it.
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return first.screenRecorder()->framesDelivered() >= 1; }, 120000));
    const std::exception_ptr stopped = failureOf(first.stop());
    ASSERT_FALSE(stopped) << describe(stopped).toStdString();
    const auto token = ScreenCastPortal::savedRestoreToken(ScreenCastPortal::monitor);
    ASSERT_TRUE(token) << "the desktop gave no restore token";

    // The dialog would refuse now: the kept choice is used instead.
    WaylandTestSession::setChooserRefuses(true);
    RecordingSession second(displayOptions(false), folder.path());
    const std::exception_ptr restarted = failureOf(second.start());
    EXPECT_FALSE(restarted) << describe(restarted).toStdString();
    EXPECT_EQ(second.state(), RecordingSession::State::recording);
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return second.screenRecorder()->framesDelivered() >= 1; }, 120000));
    const std::exception_ptr restopped = failureOf(second.stop());
    ASSERT_FALSE(restopped) << describe(restopped).toStdString();
    EXPECT_TRUE(ScreenCastPortal::savedRestoreToken(ScreenCastPortal::monitor));
}

// The recorder asks the desktop for the source before its countdown; a
// choice let go (the countdown was cancelled) ends the desktop's sharing.
TEST_F(WaylandRecording, ASourceChosenAheadAndLetGoEndsTheSharing)
{
    // The portal's session object is there while the desktop shares.
    QString handle;
    const auto sessionExists = [&] {
        QDBusMessage get = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"), handle,
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get.setArguments({QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("version")});
        return QDBusConnection::sessionBus().call(get).type() == QDBusMessage::ReplyMessage;
    };
    {
        auto opening = PortalScreenRecorder::open(displayOptions(false));
        const std::exception_ptr opened = failureOf(opening);
        ASSERT_FALSE(opened) << describe(opened).toStdString();
        handle = opening.result()->session().handle();
        ASSERT_TRUE(sessionExists());
    }
    EXPECT_TRUE(orlentis::testing::waitUntil([&] { return !sessionExists(); }, 5000)) << "the desktop still shares the screen";
}

// The recorder asks the desktop for the source before its countdown and
// hands that choice to the session; when the desktop stopped sharing it in
// the meantime, the start fails and leaves no bundle.
TEST_F(WaylandRecording, ASourceChosenAheadThatTheDesktopStoppedSharingFailsTheStart)
{
    auto opening = PortalScreenRecorder::open(displayOptions(false));
    const std::exception_ptr opened = failureOf(opening);
    ASSERT_FALSE(opened) << describe(opened).toStdString();
    const std::shared_ptr<PortalScreenRecorder> chosen = opening.result();
    QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
        chosen->session().handle(), QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Close")));
    // The portal backend ends its stream only after the picture it has asked
    // the compositor for, which comes when the screen changes: keep it
    // changing (on a still screen the sharing outlives its session).
    WaylandPainter painter(100);
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return chosen->endedBeforeStart() != nullptr; }, 10000))
        << "the stream did not end with its portal session";

    RecordingSession session(displayOptions(false), folder.path());
    session.setChosenSource(chosen);
    const std::exception_ptr started = failureOf(session.start());
    EXPECT_TRUE(started);
    EXPECT_EQ(session.state(), RecordingSession::State::finished);
    EXPECT_TRUE(QDir(folder.path()).isEmpty());
}

// A desktop sends no picture of a screen that stays still: a recording of
// one has no picture, and its stop says so, but the sound it recorded is
// kept in the completed bundle.
TEST_F(WaylandRecording, AStillScreenWithoutAPictureFailsTheStopAndKeepsTheSound)
{
    // Still: the windows of earlier tests gone, and the desktop settled.
    ASSERT_TRUE(orlentis::testing::waitUntil([] { return !desktopShowsWindows(); }, 5000));
    orlentis::testing::processEvents(1000);
    orlentis::testing::Tone tone(1000);
    RecordingSession session(displayOptions(true), folder.path());
    const std::exception_ptr started = failureOf(session.start());
    ASSERT_FALSE(started) << describe(started).toStdString();
    orlentis::testing::processEvents(1500);
    const std::exception_ptr failed = failureOf(session.stop());
    if (!failed) {
        ASSERT_TRUE(QFile::exists(QDir(session.bundlePath()).filePath(QStringLiteral("screen.mov"))))
            << "a recording without a picture was reported finished";
        GTEST_SKIP() << "the desktop sent a picture of a still screen";
    }
    try {
        std::rethrow_exception(failed);
    } catch (const RecorderError& error) {
        EXPECT_EQ(error.errorCase(), RecorderError::Case::noPicture);
    } catch (const std::exception& other) {
        ADD_FAILURE() << localizedDescription(other).toStdString();
    }
    const QDir bundle(session.bundlePath());
    EXPECT_FALSE(bundle.exists(QStringLiteral("screen.mov")));
    EXPECT_FALSE(bundle.exists(QStringLiteral("recovery.json")));
    const RecordingManifest manifest = RecordingManifest::read(session.bundlePath());
    EXPECT_TRUE(manifest.finished);
    EXPECT_EQ(manifest.tracks.value(QStringLiteral("screen")).appended.value_or(-1), 0);
    EXPECT_GT(manifest.tracks.value(QStringLiteral("system")).appended.value_or(0), 0);
    EXPECT_GT(media::MediaReader(bundle.filePath(QStringLiteral("system.mov"))).info().duration, 0.5);
}

TEST_F(WaylandRecording, SystemSoundThroughPipeWiresPulseServerHasTheTone)
{
    orlentis::testing::Tone tone(1000);
    WaylandPainter painter(200); // a picture for the screen track
    ASSERT_TRUE(painter.waitForPaints(1)) << "the painter client did not show its window";
    RecordingSession session(displayOptions(true), folder.path());
    const std::exception_ptr started = failureOf(session.start());
    ASSERT_FALSE(started) << describe(started).toStdString();
    orlentis::testing::processEvents(2500);
    const auto stopped = session.stop();
    const std::exception_ptr failed = failureOf(stopped);
    ASSERT_FALSE(failed) << describe(failed).toStdString();
    const auto system = stopped.result()->tracks.value(QStringLiteral("system"));
    EXPECT_GT(system.appended.value_or(0), 0);

    media::MediaReader reader(QDir(session.bundlePath()).filePath(QStringLiteral("system.mov")));
    std::vector<float> left;
    while (auto sound = reader.nextSound(48000, 2)) {
        for (size_t i = 0; i < sound->samples.size(); i += 2)
            left.push_back(sound->samples[i]);
    }
    ASSERT_GT(left.size(), 48000u);
    // The middle second: the tone, far above a neighbouring pitch.
    const std::vector<float> middle(left.begin() + long(left.size() / 2 - 24000), left.begin() + long(left.size() / 2 + 24000));
    const double at1000 = strengthAt(middle, 1000, 48000);
    const double at1300 = strengthAt(middle, 1300, 48000);
    EXPECT_GT(at1000, 0.05);
    EXPECT_GT(at1000, 20 * at1300);
}
