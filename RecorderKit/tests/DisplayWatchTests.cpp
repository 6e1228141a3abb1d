// A recording whose display goes away or changes: on an X server of the
// test's own, monitors are set, changed and removed with xrandr while a
// display or an area of it is recorded. What may go on goes on; what cannot
// stops as a Stop would, with the reason.
#include "RecorderKit/session/RecordingSession.h"
#include "RecorderKit/x11/X11DisplayWatch.h"

#include "RecordingBundle/TrackName.h"
#include "RecorderKit/testing/RecordingTestSupport.h"
#include "WindowsOps/testing/PrivateXServer.h"
#include "testsupport/TestSupport.h"

#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <sys/resource.h>
#include <thread>
#include <gtest/gtest.h>
#include <optional>

using namespace orlentis;
using orlentis::testing::processEvents;
using orlentis::testing::waitUntil;
using orlentis::testing::xrandr;

namespace {

XMonitor monitor(uint32_t id, QRect frame)
{
    XMonitor m;
    m.id = id;
    m.name = QStringLiteral("LAPTOP");
    m.frame = frame;
    return m;
}

CaptureSetup displaySetup(uint32_t id, QRect frame, QRectF area = {})
{
    CaptureSetup setup;
    setup.filter.kind = CaptureFilter::Kind::display;
    setup.filter.displayID = id;
    setup.filter.displayFrame = frame;
    setup.configuration.sourceRect = area;
    return setup;
}

} // namespace

TEST(DisplayLoss, WhatARecordingOfADisplayOrAreaSurvives)
{
    const QRect laptop(1920, 0, 1366, 768);
    const QRectF area(100, 50, 484, 301);
    const QSize screen(3286, 1080);
    using Case = RecorderError::Case;
    struct Row {
        const char* what;
        QRectF area;
        std::vector<XMonitor> monitors;
        QSize screen;
        std::optional<Case> loss;
    };
    const Row rows[] = {
        {"the display as it was", {}, {monitor(7, laptop)}, screen, std::nullopt},
        {"another display gone beside it", {}, {monitor(7, laptop)}, QSize(3286, 768), std::nullopt},
        {"its monitor removed", {}, {monitor(8, laptop)}, screen, Case::displayDisconnected},
        {"no monitor left", {}, {}, screen, Case::displayDisconnected},
        {"the screen shrunk under it", {}, {monitor(7, laptop)}, QSize(1920, 1080), Case::displayDisconnected},
        {"the display moved", {}, {monitor(7, laptop.translated(-1920, 0))}, screen, Case::displayChanged},
        {"the display smaller", {}, {monitor(7, QRect(1920, 0, 1280, 720))}, screen, Case::displayChanged},
        {"an area, the display larger", area, {monitor(7, QRect(1920, 0, 1366, 1080))}, screen, std::nullopt},
        {"an area, the display smaller around it", area, {monitor(7, QRect(1920, 0, 800, 600))}, screen, std::nullopt},
        {"an area, the display cut through it", area, {monitor(7, QRect(1920, 0, 500, 600))}, screen, Case::displayChanged},
        {"an area, the display moved", area, {monitor(7, laptop.translated(0, 10))}, QSize(3286, 1080), Case::displayChanged},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::optional<RecorderError> loss = displayLoss(displaySetup(7, laptop, row.area), {row.monitors, row.screen});
        EXPECT_EQ(loss ? std::optional(loss->errorCase()) : std::nullopt, row.loss);
    }
    // A window is followed by its own grab.
    CaptureSetup window;
    window.filter.kind = CaptureFilter::Kind::window;
    EXPECT_FALSE(displayLoss(window, {}));
}

namespace {

struct Change {
    const char* what;
    bool area; // the area (100, 100, 400, 300) of the monitor, else the whole monitor
    QStringList xrandr;
    std::optional<RecorderError::Case> stop; // none: the recording goes on
};

} // namespace

TEST(DisplayWatch, ARecordingStopsWhenItsDisplayGoesAwayOrChangesAndGoesOnWhenItStillCan)
{
    using Case = RecorderError::Case;
    const Change changes[] = {
        {"the monitor removed", false, {"--delmonitor", "LAPTOP"}, Case::displayDisconnected},
        // The server takes a monitor of the same name only in the place of
        // one removed by the same request list.
        {"the monitor made smaller", false, {"--delmonitor", "LAPTOP", "--setmonitor", "LAPTOP", "1280/300x720/200+0+0", "none"},
            Case::displayChanged},
        {"an area, its monitor made larger", true,
            {"--delmonitor", "LAPTOP", "--setmonitor", "LAPTOP", "1920/300x1080/200+0+0", "none"}, std::nullopt},
        {"another monitor added", false, {"--setmonitor", "EXTRA", "554/100x768/200+1366+0", "none"}, std::nullopt},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        orlentis::testing::PrivateXServer server; // DISPLAY while it runs
        if (!server.isRunning())
            GTEST_SKIP() << "Xvfb or openbox is missing";
        ASSERT_TRUE(xrandr({"--setmonitor", "LAPTOP", "1366/300x768/200+0+0", "none"}));
        const std::optional<uint32_t> laptop = orlentis::testing::monitorID(QStringLiteral("LAPTOP"));
        ASSERT_TRUE(laptop);
        orlentis::testing::PermissionGuard permissions(std::make_shared<orlentis::testing::FixedPermissions>());
        orlentis::testing::ChangingWindow changing(QRect(150, 150, 300, 200));
        QTemporaryDir folder;
        const RecordingOptions::Source source = change.area ? RecordingOptions::Source::area(*laptop, QRectF(100, 100, 400, 300))
                                                            : RecordingOptions::Source::display(*laptop);
        RecordingSession session(RecordingOptions(source, false, std::nullopt, std::nullopt, 30, true, false), folder.path());
        std::optional<RecorderError> stoppedBy;
        bool stoppedOtherwise = false;
        session.onUnexpectedStop = [&](const std::exception& error) {
            if (auto* own = dynamic_cast<const RecorderError*>(&error))
                stoppedBy = *own;
            else
                stoppedOtherwise = true;
        };
        auto started = session.start();
        ASSERT_TRUE(waitUntil([&] { return started.isFinished(); }, 20000));
        started.waitForFinished();
        processEvents(800);

        ASSERT_TRUE(xrandr(change.xrandr));
        if (change.stop) {
            // Stopped and finished by itself, as a Stop would have.
            ASSERT_TRUE(waitUntil([&] { return stoppedBy || stoppedOtherwise; }, 5000)) << "the recording went on";
            ASSERT_TRUE(stoppedBy);
            EXPECT_EQ(stoppedBy->errorCase(), *change.stop);
            EXPECT_EQ(session.state(), RecordingSession::State::finished);
            const RecordingManifest manifest = RecordingManifest::read(session.bundlePath());
            EXPECT_TRUE(manifest.finished);
            EXPECT_GT(manifest.tracks.value(TrackName::screen).appended.value_or(0), 0);
        } else {
            processEvents(1500);
            EXPECT_FALSE(stoppedBy || stoppedOtherwise);
            EXPECT_EQ(session.state(), RecordingSession::State::recording);
            auto stopped = session.stop();
            ASSERT_TRUE(waitUntil([&] { return stopped.isFinished(); }, 20000));
            EXPECT_TRUE(stopped.result().value().finished);
        }
    }
}

namespace {

// How many threads of this process carry `name`.
int threadsNamed(const QByteArray& name)
{
    const auto threads = orlentis::testing::threadsOfThisProcess();
    return int(std::count_if(threads.begin(), threads.end(), [&](const auto& thread) { return thread.name == name; }));
}

} // namespace

// Everyone following the X server shares one watch, told by the server: of
// the windows that come and go, and of what is drawn where each looks.
TEST(DisplayWatch, OneWatchTellsEachFollowerOfWindowsComingAndGoingAndOfDrawingWhereItLooks)
{
    orlentis::testing::PrivateXServer server;
    if (!server.isRunning())
        GTEST_SKIP() << "Xvfb or openbox is missing";
    std::optional<orlentis::testing::TitledWindow> notes;
    notes.emplace(QStringLiteral("Notes"), QRect(1200, 200, 400, 300));
    ASSERT_TRUE(notes->waitUntilListed());
    // Where the window manager put it, and somewhere well away from both.
    const QRect there = notes->frame();
    const QRect away = there.center().x() > 960 ? QRect(0, 700, 500, 380) : QRect(1420, 700, 500, 380);
    ASSERT_FALSE(away.intersects(there.adjusted(-40, -40, 40, 40)));

    std::atomic<int> windowChanges {0};
    std::atomic<int> drawnThere {0};
    std::atomic<int> drawnAway {0};
    X11DisplayWatch::Follower windows;
    windows.windows = [&] { ++windowChanges; };
    X11DisplayWatch::Follower onNotes;
    onNotes.picture = [&] { ++drawnThere; };
    onNotes.pictureArea = there;
    X11DisplayWatch::Follower elsewhere;
    elsewhere.picture = [&] { ++drawnAway; };
    elsewhere.pictureArea = away;
    {
        const auto first = X11DisplayWatch::follow(windows);
        const auto second = X11DisplayWatch::follow(onNotes);
        const auto third = X11DisplayWatch::follow(elsewhere);
        // (named once it runs)
        EXPECT_TRUE(waitUntil([] { return threadsNamed("display-watch") == 1; }, 5000));
        processEvents(100);
        EXPECT_EQ(threadsNamed("display-watch"), 1);
        EXPECT_FALSE(first->initial().monitors.empty());

        // Painted again and again: told where it lies, not elsewhere.
        for (int i = 0; i < 6; ++i) {
            notes->paint(i % 2 ? 0x2040c0 : 0xc04020);
            processEvents(250);
        }
        EXPECT_TRUE(waitUntil([&] { return drawnThere > 0; }, 5000)) << "drawing where the follower looks was not told";
        EXPECT_EQ(drawnAway, 0);

        orlentis::testing::TitledWindow todo(QStringLiteral("To do"), QRect(300, 300, 300, 200));
        ASSERT_TRUE(todo.waitUntilListed());
        EXPECT_TRUE(waitUntil([&] { return windowChanges > 0; }, 5000)) << "a window opened was not told";
        const int opened = windowChanges;
        notes.reset();
        EXPECT_TRUE(waitUntil([&] { return windowChanges > opened; }, 5000)) << "a window closed was not told";
    }
    // Followed no more: the watch and its thread are gone (the system
    // forgets a thread just ended a moment later).
    EXPECT_TRUE(waitUntil([] { return threadsNamed("display-watch") == 0; }, 5000));
}

// The last follower leaving while the X server hangs, with the watch's
// thread waiting for its reply: the watch still ends, and following another
// server meanwhile is not held up by it.
TEST(DisplayWatch, AWatchOfAHungServerEndsAndHoldsUpNoOtherFollowing)
{
    orlentis::testing::PrivateXServer other;
    orlentis::testing::PrivateXServer hanging; // DISPLAY names it now
    if (!other.isRunning() || !hanging.isRunning())
        GTEST_SKIP() << "Xvfb or openbox is missing";
    orlentis::testing::TitledWindow notes(QStringLiteral("Notes"), QRect(200, 200, 400, 300));
    ASSERT_TRUE(notes.waitUntilListed());
    std::atomic<int> drawn {0};
    X11DisplayWatch::Follower pictures;
    pictures.picture = [&] { ++drawn; };
    pictures.picturePeriod = std::chrono::milliseconds(2000);
    std::unique_ptr<X11DisplayWatch::Following> following = X11DisplayWatch::follow(pictures);
    processEvents(200);
    notes.mark(QRect(0, 0, 100, 100), 0xc04020);
    ASSERT_TRUE(waitUntil([&] { return drawn > 0; }, 15000));

    // Drawn again, then the server hangs before the watch takes the drawing
    // (once a period): the watch's thread waits for a reply that never comes.
    notes.mark(QRect(0, 0, 100, 100), 0x2040c0);
    processEvents(100);
    ASSERT_EQ(::kill(hanging.serverProcess(), SIGSTOP), 0);
    struct Resume {
        pid_t pid;
        ~Resume() { ::kill(pid, SIGCONT); }
    } resume {hanging.serverProcess()};
    processEvents(2500);
    EXPECT_EQ(drawn, 1);

    std::atomic<bool> ended {false};
    std::thread leaving([&] {
        following.reset();
        ended = true;
    });
    qputenv("DISPLAY", other.displayName().toLocal8Bit());
    std::atomic<bool> followed {false};
    std::thread joining([&] {
        X11DisplayWatch::Follower layout;
        layout.layout = [](const DisplayLayout&) {};
        const auto another = X11DisplayWatch::follow(layout);
        followed = !another->initial().monitors.empty();
    });
    EXPECT_TRUE(waitUntil([&] { return followed.load(); }, 15000)) << "following another server waited for the hung one";
    EXPECT_TRUE(waitUntil([&] { return ended.load(); }, 15000)) << "the watch of the hung server did not end";
    ::kill(hanging.serverProcess(), SIGCONT); // whatever still waits goes on
    leaving.join();
    joining.join();
}

// The watch's thread ends on an error of its own (here its wait on the
// server refused: the process may hold no more files): its followers are
// told that no monitor is left, and the next following starts a new watch,
// which is told of changes again.
TEST(DisplayWatch, AWatchWhoseThreadFailsTellsItsFollowersAndIsReplaced)
{
    orlentis::testing::PrivateXServer server;
    if (!server.isRunning())
        GTEST_SKIP() << "Xvfb or openbox is missing";
    std::atomic<int> emptied {0};
    X11DisplayWatch::Follower first;
    first.layout = [&](const DisplayLayout& layout) {
        if (layout.monitors.empty())
            ++emptied;
    };
    const auto following = X11DisplayWatch::follow(first);
    processEvents(200);

    rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit one = saved;
    one.rlim_cur = 1; // fewer than the two things the thread waits on
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &one), 0);
    {
        const auto waking = X11DisplayWatch::follow({}); // the thread waits again, and fails
        for (int i = 0; i < 300 && emptied == 0; ++i)
            ::usleep(10000);
    }
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_EQ(emptied, 1);

    std::atomic<bool> told {false};
    X11DisplayWatch::Follower next;
    next.layout = [&](const DisplayLayout& layout) {
        told = std::any_of(layout.monitors.begin(), layout.monitors.end(),
            [](const XMonitor& monitor) { return monitor.name == QStringLiteral("EXTRA"); });
    };
    const auto replaced = X11DisplayWatch::follow(next);
    ASSERT_TRUE(xrandr({"--setmonitor", "EXTRA", "554/100x768/200+1366+0", "none"}));
    EXPECT_TRUE(waitUntil([&] { return told.load(); }, 5000)) << "the new following was not told of a change";
}
