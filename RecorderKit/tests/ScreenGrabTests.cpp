// The screen grab on a private X server, where nothing else draws: a change is
// taken each time, however often the same area changes, a still screen adds
// nothing, no two pictures come closer than the frame rate, a change is dated
// within a slot of when the server drew it, and one taken by a tick that ran
// late is dated by its grab (not long before it was made, when the tick was
// due), a picture the writer dropped is taken again, a server held by another
// program holds up no tick, a server that cannot reach our shared memory is
// still recorded, and the grab and the screen's encoder run ahead of ordinary
// work while it records, no other thread of the process.
#include "RecorderKit/session/RecordingSession.h"

#include "MediaKit/MediaReader.h"
#include "OrlentisPlatform/ThreadPriority.h"
#include "RecordingBundle/RecordingManifest.h"
#include "RecordingBundle/TrackName.h"
#include "RecorderKit/PauseClock.h"
#include "RecorderKit/testing/RecordingTestSupport.h"
#include "RecorderKit/x11/X11ScreenRecorder.h"
#include "WindowsOps/testing/PrivateXServer.h"
#include "testsupport/TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <climits>
#include <cmath>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <xcb/xcb.h>

using namespace orlentis;

namespace {

const QRect area(600, 400, 160, 120);

enum Colour : uint32_t { grey = 0x808080,
    red = 0xd02020,
    green = 0x20b040,
    blue = 0x2040d0 };

// A window over the recorded area that nothing but the test paints.
class Canvas {
public:
    Canvas()
    {
        m_connection = xcb_connect(nullptr, nullptr);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_window = xcb_generate_id(m_connection);
        const uint32_t values[] = {grey, 1};
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, int16_t(area.x()), int16_t(area.y()),
            uint16_t(area.width()), uint16_t(area.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
            XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(m_connection, m_window);
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }
    ~Canvas() { xcb_disconnect(m_connection); }

    // Repaints the whole window in `colour` through `c` (another program's
    // connection when given) and waits until the server has done it.
    void paint(uint32_t colour, xcb_connection_t* c = nullptr)
    {
        c = c ? c : m_connection;
        xcb_change_window_attributes(c, m_window, XCB_CW_BACK_PIXEL, &colour);
        xcb_clear_area(c, 0, m_window, 0, 0, 0, 0);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }

private:
    xcb_connection_t* m_connection = nullptr;
    uint32_t m_window = 0;
};

// The colour nearest to the middle of each picture of a track, with the
// picture's time.
std::vector<std::pair<double, uint32_t>> colours(const QString& path)
{
    media::MediaReader reader(path);
    std::vector<std::pair<double, uint32_t>> found;
    while (auto picture = reader.nextPicture(16, 12)) {
        const uint8_t* p = picture->data.data() + 6 * picture->strides[0] + 8 * 4; // BGRA
        uint32_t nearest = grey;
        int best = INT_MAX;
        for (uint32_t colour : {grey, red, green, blue}) {
            const int db = int(colour & 0xff) - p[0], dg = int((colour >> 8) & 0xff) - p[1], dr = int(colour >> 16) - p[2];
            if (db * db + dg * dg + dr * dr < best) {
                best = db * db + dg * dg + dr * dr;
                nearest = colour;
            }
        }
        found.emplace_back(picture->time, nearest);
    }
    return found;
}

// The colours of colours(), with runs of one colour made one.
std::vector<uint32_t> colourRuns(const QString& path)
{
    std::vector<uint32_t> runs;
    for (const auto& [time, colour] : colours(path)) {
        if (runs.empty() || runs.back() != colour)
            runs.push_back(colour);
    }
    return runs;
}

// The pictures of the track at `path` a frame at `fps` or more apart, on
// the slots of the beat (within a tick of the track's 1/90000 s clock for
// the rounding of each time), so that a player or muxer that takes the
// track at the rate of its slots finds one picture at most in each. (The
// last picture is the one before it again, lasting to the stop: a frame
// after it at least.)
void expectFramesApart(const QString& path, int fps)
{
    const int perFrame = X11ScreenRecorder::slotsPerFrame(fps);
    std::vector<double> times;
    for (const auto& picture : colours(path))
        times.push_back(picture.first);
    ASSERT_GE(times.size(), 2u);
    for (size_t i = 1; i < times.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "pictures " << i - 1 << " and " << i << " at " << times[i - 1] << " s");
        const double frames = (times[i] - times[i - 1]) * fps;
        EXPECT_GE(frames, 1 - fps / 90000.0);
        const double slot = (times[i] - times[0]) * fps * perFrame;
        EXPECT_NEAR(slot, std::round(slot), 2 * fps * perFrame / 90000.0);
    }
}

// ffmpeg, where installed, reads the track at `path` through without a
// complaint (it takes a track whose pictures keep coming at the rate it
// finds in them, where two pictures closer than a frame collide).
void expectReadByFfmpeg(const QString& path)
{
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty())
        return;
    QProcess reader;
    reader.setProcessChannelMode(QProcess::MergedChannels);
    reader.start(ffmpeg, {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path, QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
    ASSERT_TRUE(reader.waitForFinished(60000));
    EXPECT_EQ(reader.readAll().toStdString(), "");
}

class ScreenGrab : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.emplace(false, memoryApart());
        if (!server->isRunning())
            GTEST_SKIP() << "Xvfb or openbox is missing" << (memoryApart() ? ", or unshare may not run" : "");
        ASSERT_TRUE(folder.isValid());
        canvas.emplace();
    }
    virtual bool memoryApart() const { return false; }

    // Records the area (or the whole display), without sound, while
    // `during` runs; returns the finished manifest, with the ticks the grab
    // missed in `missed`.
    RecordingManifest record(const std::function<void()>& during, int64_t& missed, bool wholeDisplay = false)
    {
        orlentis::testing::PermissionGuard permissions(std::make_shared<orlentis::testing::FixedPermissions>());
        const uint32_t display = CaptureSources::load().displays.front().id;
        const auto source = wholeDisplay ? RecordingOptions::Source::display(display) : RecordingOptions::Source::area(display, area);
        RecordingSession session(RecordingOptions(source, false, std::nullopt, std::nullopt, 30, true, false), folder.path());
        auto started = session.start();
        orlentis::testing::waitUntil([&] { return started.isFinished(); }, 20000);
        started.waitForFinished();
        bundle = session.bundlePath();
        recording = &session;
        orlentis::testing::processEvents(300);
        during();
        recording = nullptr;
        orlentis::testing::processEvents(300);
        missed = session.screenRecorder()->ticksMissed();
        auto stopped = session.stop();
        orlentis::testing::waitUntil([&] { return stopped.isFinished(); }, 20000);
        return stopped.result().value();
    }

    std::optional<orlentis::testing::PrivateXServer> server; // DISPLAY while the test runs
    std::optional<Canvas> canvas; // closed before the server
    QTemporaryDir folder;
    QString bundle;
    RecordingSession* recording = nullptr; // while `during` runs
};

// A server that cannot attach our shared memory, as one on another machine.
class ScreenGrabFarAway : public ScreenGrab {
protected:
    bool memoryApart() const override { return true; }
};

TEST_F(ScreenGrab, EachRepaintOfTheSameAreaIsTakenAndAStillScreenAddsNothing)
{
    int64_t missed = 0;
    const RecordingManifest manifest = record(
        [&] {
            for (uint32_t colour : {red, green, red, green, blue}) {
                canvas->paint(colour);
                orlentis::testing::processEvents(250);
            }
        },
        missed);
    EXPECT_EQ(colourRuns(QDir(bundle).filePath(QStringLiteral("screen.mov"))),
        (std::vector<uint32_t> {grey, red, green, red, green, blue}));
    // Six pictures, each at most twice (a change seen just as it was
    // grabbed), out of about 60 ticks.
    EXPECT_LE(manifest.tracks.value(TrackName::screen).appended.value_or(0), 12);
}

TEST_F(ScreenGrab, PicturesOfAScreenThatChangesAllTheTimeAreAFrameApart)
{
    // Changed far more often than the rate: every tick takes a picture, and
    // a tick the grab thread reaches late (it always is, by a little) must
    // not bring the next one closer.
    int64_t missed = 0;
    record(
        [&] {
            for (int i = 0; i < 200; ++i) {
                canvas->paint(i % 2 ? red : green);
                orlentis::testing::processEvents(8);
            }
        },
        missed);
    const QString track = QDir(bundle).filePath(QStringLiteral("screen.mov"));
    EXPECT_GE(colours(track).size(), 20u);
    expectFramesApart(track, 30);
    expectReadByFfmpeg(track);
}

TEST_F(ScreenGrab, AChangeIsDatedWithinASlotOfWhenItReachedTheScreen)
{
    // Repaints at times that fall all over the beat's frames: each is dated
    // within a slot of when the server drew it, not by the tick that took it
    // (up to a frame later).
    struct Paint {
        double before = 0, after = 0; // on the host clock
    };
    std::vector<Paint> paints;
    int64_t missed = 0;
    const RecordingManifest manifest = record(
        [&] {
            for (int i = 0; i < 10; ++i) {
                std::this_thread::sleep_for(std::chrono::microseconds(3300 * i));
                Paint paint;
                paint.before = PauseClock::hostNow();
                canvas->paint(i % 2 ? green : red);
                paint.after = PauseClock::hostNow();
                paints.push_back(paint);
                orlentis::testing::processEvents(150);
            }
        },
        missed);
    const auto hostStart = manifest.tracks.value(TrackName::screen).hostStart;
    ASSERT_TRUE(hostStart.has_value());
    std::vector<double> changes; // the first picture of each colour after grey
    uint32_t shown = grey;
    for (const auto& [time, colour] : colours(QDir(bundle).filePath(QStringLiteral("screen.mov")))) {
        if (colour != shown && colour != grey)
            changes.push_back(*hostStart + time);
        shown = colour;
    }
    ASSERT_EQ(changes.size(), paints.size());
    const double slot = 1.0 / 30 / X11ScreenRecorder::slotsPerFrame(30);
    // A change the grab took just before its report came is dated by its
    // tick, as a change with no time is: once in a while, never twice.
    int withinASlot = 0;
    for (size_t i = 0; i < paints.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "repaint " << i << " drawn between " << paints[i].before << " and "
                                          << paints[i].after << " s, dated " << changes[i] << " s");
        EXPECT_GE(changes[i], paints[i].before - 1.0 / 30);
        withinASlot += changes[i] >= paints[i].before - slot && changes[i] <= paints[i].after + slot + 0.002;
    }
    EXPECT_GE(withinASlot, int(paints.size()) - 1);
    expectFramesApart(QDir(bundle).filePath(QStringLiteral("screen.mov")), 30);
}

TEST_F(ScreenGrab, AChangeTakenByATickThatRanLateIsDatedByItsGrabNotByTheTick)
{
    if (!orlentis::testing::haveDisplayAndSound())
        GTEST_SKIP() << "needs the test sound server";
    // A recording process of this server, the canvas amid its area, stopped
    // as a process starved on a busy machine is: its tick due meanwhile runs
    // once it goes on, and takes the change made while it stood.
    QProcess recorder;
    const QPoint corner = area.center() - QPoint(160, 120);
    const auto recording = orlentis::testing::startRecording(recorder, QStringLiteral(RECORDERKIT_CRASH_HELPER), folder.path(),
        {QStringLiteral("--area"), QString::number(corner.x()), QString::number(corner.y()), QStringLiteral("--until-input-ends")});
    ASSERT_TRUE(recording) << recorder.readAllStandardError().constData();
    orlentis::testing::processEvents(1000);
    ASSERT_EQ(::kill(pid_t(recorder.processId()), SIGSTOP), 0);
    orlentis::testing::processEvents(300);
    const double paintedAt = PauseClock::hostNow();
    canvas->paint(red);
    orlentis::testing::processEvents(300);
    const double resumedAt = PauseClock::hostNow();
    ASSERT_EQ(::kill(pid_t(recorder.processId()), SIGCONT), 0);
    orlentis::testing::processEvents(1000);
    recorder.closeWriteChannel();
    ASSERT_TRUE(recorder.waitForFinished(60000));
    ASSERT_EQ(recorder.exitCode(), 0) << recorder.readAllStandardError().constData();

    const RecordingManifest manifest = RecordingManifest::read(recording->bundle);
    const auto hostStart = manifest.tracks.value(TrackName::screen).hostStart;
    ASSERT_TRUE(hostStart.has_value());
    const auto pictures = colours(QDir(recording->bundle).filePath(TrackName::fileName(TrackName::screen)));
    const auto changed = std::find_if(pictures.begin(), pictures.end(), [](const auto& picture) { return picture.second == red; });
    ASSERT_NE(changed, pictures.end()) << "no picture of the change";
    const double takenAt = *hostStart + changed->first;
    EXPECT_GE(takenAt, paintedAt - 1.0 / 30 / X11ScreenRecorder::slotsPerFrame(30))
        << "s on the host clock, the change made at " << paintedAt << " s";
    EXPECT_LE(takenAt, resumedAt + 0.5) << "s on the host clock, the recorder going on at " << resumedAt << " s";
    expectFramesApart(QDir(recording->bundle).filePath(TrackName::fileName(TrackName::screen)), 30);
}

TEST_F(ScreenGrab, APictureTheWriterDroppedIsTakenAgainOnceItCanWrite)
{
    int64_t missed = 0;
    std::atomic<bool> busy {true};
    const RecordingManifest manifest = record(
        [&] {
            // The screen writer's queue held, as an encoder that stalls on
            // a loaded machine: red waits for it; green, painted more than
            // the writer's backlog later, is dropped; then the screen rests
            // and the writer catches up.
            TrackWriter* screen = nullptr;
            for (const auto& writer : recording->writers())
                screen = writer->name() == TrackName::screen ? writer.get() : screen;
            ASSERT_NE(screen, nullptr);
            screen->queue().async([&busy] {
                while (busy)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            });
            canvas->paint(red);
            orlentis::testing::processEvents(int(1000 * TrackWriter::backlogSeconds) + 300);
            canvas->paint(green);
            orlentis::testing::processEvents(500);
            busy = false;
            orlentis::testing::processEvents(700);
        },
        missed);
    busy = false;
    EXPECT_GE(manifest.tracks.value(TrackName::screen).dropped.value_or(0), 1) << "nothing was dropped";
    EXPECT_EQ(colourRuns(QDir(bundle).filePath(QStringLiteral("screen.mov"))), (std::vector<uint32_t> {grey, red, green}));
}

TEST_F(ScreenGrab, AServerHeldByAnotherProgramHoldsUpNoTick)
{
    int64_t missed = 0;
    record(
        [&] {
            // Another program takes the server for itself, paints, and holds
            // it for a while (as some screenshot tools and window managers do):
            // our grab of its change waits, the ticks after it go on.
            std::thread holder([&] {
                xcb_connection_t* c = xcb_connect(nullptr, nullptr);
                xcb_grab_server(c);
                canvas->paint(blue, c);
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                xcb_ungrab_server(c);
                xcb_disconnect(c);
            });
            orlentis::testing::processEvents(100);
            holder.join();
        },
        missed);
    EXPECT_LE(missed, 2);
    EXPECT_EQ(colourRuns(QDir(bundle).filePath(QStringLiteral("screen.mov"))), (std::vector<uint32_t> {grey, blue}));
}

TEST_F(ScreenGrabFarAway, IsRecordedThroughPlainImages)
{
    int64_t missed = 0;
    record(
        [&] {
            for (uint32_t colour : {red, green}) {
                canvas->paint(colour);
                orlentis::testing::processEvents(250);
            }
        },
        missed);
    EXPECT_EQ(colourRuns(QDir(bundle).filePath(QStringLiteral("screen.mov"))), (std::vector<uint32_t> {grey, red, green}));
    EXPECT_LE(missed, 2);
}

TEST_F(ScreenGrab, TheGrabAndTheScreenEncoderRunAheadOfOrdinaryWorkAndNoOtherThread)
{
    if (const std::string why = orlentis::testing::whyNoNice(pictureThreadNice); !why.empty())
        GTEST_SKIP() << why << "; RealtimeKit's way is not tried here";
    const int ordinary = getpriority(PRIO_PROCESS, id_t(gettid()));
    std::vector<orlentis::testing::ProcessThread> recording;
    int64_t missed = 0;
    record(
        [&] {
            for (uint32_t colour : {red, green, blue}) {
                canvas->paint(colour);
                orlentis::testing::processEvents(150);
            }
            recording = orlentis::testing::threadsOfThisProcess();
        },
        missed, true); // the whole display: its encoder works in slices, a thread each
    // The screen writer's queue goes by the end of its label; the encoder's
    // threads, started from it, by its name.
    const QByteArray grab = "screen-grab", writer = QByteArrayLiteral("com.orlentis.track.screen").right(15);
    int grabs = 0, writers = 0;
    for (const auto& thread : recording) {
        SCOPED_TRACE(::testing::Message() << "thread " << thread.id << " \"" << thread.name.constData() << "\"");
        if (thread.name == grab || thread.name == writer) {
            ++(thread.name == grab ? grabs : writers);
            EXPECT_EQ(thread.nice, pictureThreadNice);
        } else {
            EXPECT_GE(thread.nice, ordinary);
        }
    }
    EXPECT_EQ(grabs, 1);
    EXPECT_GT(writers, 1) << "the encoder's threads (in real time a slice each) take the queue's level";
    // They end with the recording: none keeps the level.
    for (const auto& thread : orlentis::testing::threadsOfThisProcess())
        EXPECT_GE(thread.nice, ordinary) << "thread " << thread.id << " \"" << thread.name.constData() << "\"";
}

} // namespace
