// The screen grab on a private X server, where nothing else draws: a change
// is taken each time, however often the same area changes, a still screen
// adds nothing, a server held by another program holds up no tick, and a
// server that cannot reach our shared memory is still recorded.
#include "RecorderKit/session/RecordingSession.h"

#include "MediaKit/MediaReader.h"
#include "RecordingBundle/TrackName.h"
#include "RecorderKit/testing/RecordingTestSupport.h"
#include "WindowsOps/testing/PrivateXServer.h"
#include "testsupport/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <climits>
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
        orlentis::testing::processEvents(300);
        during();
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
