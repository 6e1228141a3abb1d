// The screen grab on a private X server, where nothing else draws: a change
// is taken each time, however often the same area changes, a still screen
// adds nothing, no two pictures come closer than the frame rate, a picture
// the writer dropped is taken again, a server held by another program holds
// up no tick, and a server that cannot reach our shared memory is still
// recorded.
#include "RecorderKit/session/RecordingSession.h"

#include "MediaKit/MediaReader.h"
#include "RecordingBundle/TrackName.h"
#include "RecorderKit/testing/RecordingTestSupport.h"
#include "WindowsOps/testing/PrivateXServer.h"
#include "testsupport/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <atomic>
#include <climits>
#include <cmath>
#include <gtest/gtest.h>
#include <thread>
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

// The colour nearest to the middle of each picture of a track, with runs of
// one colour made one.
std::vector<uint32_t> colourRuns(const QString& path)
{
    media::MediaReader reader(path);
    std::vector<uint32_t> runs;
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
        if (runs.empty() || runs.back() != nearest)
            runs.push_back(nearest);
    }
    return runs;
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

    // Records the area, without sound, while `during` runs; returns the
    // finished manifest, with the ticks the grab missed in `missed`.
    RecordingManifest record(const std::function<void()>& during, int64_t& missed)
    {
        orlentis::testing::PermissionGuard permissions(std::make_shared<orlentis::testing::FixedPermissions>());
        const uint32_t display = CaptureSources::load().displays.front().id;
        RecordingSession session(
            RecordingOptions(RecordingOptions::Source::area(display, area), false, std::nullopt, std::nullopt, 30, true, false),
            folder.path());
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
    media::MediaReader reader(QDir(bundle).filePath(QStringLiteral("screen.mov")));
    std::vector<double> times;
    while (auto picture = reader.nextPicture(16, 12))
        times.push_back(picture->time);
    ASSERT_GE(times.size(), 20u);
    // Whole frames apart, on the beat, so that a player or muxer that takes
    // the track at its rate finds one picture in each frame (one tick of the
    // track's 1/90000 s clock for the rounding of each time). The last
    // picture is the one before it again, lasting to the stop.
    for (size_t i = 1; i < times.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "pictures " << i - 1 << " and " << i << " at " << times[i - 1] << " s");
        const double frames = (times[i] - times[i - 1]) * 30;
        EXPECT_GE(frames, 1 - 30.0 / 90000);
        if (i + 1 < times.size()) {
            EXPECT_NEAR(frames, std::round(frames), 30.0 / 90000);
        }
    }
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

} // namespace
