// What a recording keeps of a screen that changes and then rests, and what it
// spends on it, on a private X server: a terminal printing lines, a page of
// text scrolled smoothly, a clock printed once a second. The pictures of a
// rest are held against a screenshot of the resting screen, as well as x264
// at its default quality (CRF 23) keeps the same screenshot encoded once,
// within the track's budget; the clock's bytes against x264's own recording
// of the same screen where ffmpeg is at hand.
#include "RecorderKit/session/RecordingSession.h"

#include "MediaKit/MediaReader.h"
#include "MediaKit/MovieWriter.h"
#include "MediaKit/testing/TestMovie.h"
#include "RecordingBundle/TrackName.h"
#include "RecorderKit/PauseClock.h"
#include "RecorderKit/TrackWriter.h"
#include "RecorderKit/testing/RecordingTestSupport.h"
#include "WindowsOps/testing/PrivateXServer.h"
#include "testsupport/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

using namespace orlentis;

namespace {

// The root window's pixels as BGRA.
media::Picture screenshot(xcb_connection_t* c, QSize size)
{
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto* reply = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, 0, 0, uint16_t(size.width()), uint16_t(size.height()), ~0u), nullptr);
    media::Picture picture;
    if (!reply)
        return picture;
    picture.allocate(media::PixelFormat::bgra, size.width(), size.height());
    const uint8_t* data = xcb_get_image_data(reply);
    for (int y = 0; y < picture.height; ++y) {
        uint8_t* row = picture.data.data() + size_t(y) * size_t(picture.strides[0]);
        std::memcpy(row, data + size_t(y) * size_t(picture.width) * 4, size_t(picture.width) * 4);
        for (int x = 0; x < picture.width; ++x)
            row[x * 4 + 3] = 255;
    }
    std::free(reply);
    return picture;
}

// A recording of the whole display at `fps` (no sound) into `folder`.
RecordingSession displaySession(const QString& folder, int fps)
{
    const uint32_t display = CaptureSources::load().displays.front().id;
    return RecordingSession(
        RecordingOptions(RecordingOptions::Source::display(display), false, std::nullopt, std::nullopt, fps, true, false), folder);
}

// Records with `session` while `during` runs; the manifest at the stop.
std::optional<RecordingManifest> record(RecordingSession& session, const std::function<void()>& during)
{
    auto started = session.start();
    orlentis::testing::waitUntil([&] { return started.isFinished(); }, 20000);
    started.waitForFinished();
    during();
    auto stopped = session.stop();
    orlentis::testing::waitUntil([&] { return stopped.isFinished(); }, 20000);
    return stopped.result();
}

// Bytes a second of the track.
double bytesPerSecond(const QString& track)
{
    return double(QFileInfo(track).size()) / media::MediaReader::probe(track).duration;
}

double budget(QSize size, int fps)
{
    return double(TrackWriter::averageBitRate(0.08, size.width(), size.height(), fps)) / 8;
}

// The most the track may take a second: its budget, and the reserve it
// starts with spread over its length.
double budgetWithReserve(const QString& track, QSize size, int fps)
{
    return budget(size, fps) * (1 + screenTrackTable.startSeconds / media::MediaReader::probe(track).duration);
}

QString xtermOrSkip()
{
    return QStandardPaths::findExecutable(QStringLiteral("xterm"));
}

TEST(RestingScreen, ATerminalThatRestsIsKeptAsWellAsX264KeepsItsScreenshotWithinTheBudget)
{
    const QSize size(480, 320);
    const QString xterm = xtermOrSkip();
    if (xterm.isEmpty())
        GTEST_SKIP() << "needs xterm";
    orlentis::testing::PrivateXServer server(false, false, size);
    if (!server.isRunning())
        GTEST_SKIP() << "Xvfb or openbox is missing";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());

    // A terminal over the whole screen, printing a line every 0.2 s for six
    // seconds (it scrolls after 24), then resting.
    const QString printed = folder.filePath(QStringLiteral("printed"));
    QProcess terminal;
    terminal.start(xterm,
        {QStringLiteral("-fn"), QStringLiteral("fixed"), QStringLiteral("-geometry"), QStringLiteral("80x25+0+0"),
            QStringLiteral("-e"), QStringLiteral("/bin/sh"), QStringLiteral("-c"),
            QStringLiteral("sleep 1; for i in $(seq 0 29); do echo \"module_$i loaded at $(date +%H:%M:%S.%N)\"; sleep 0.2; done; "
                           "touch '%1'; exec sleep 600")
                .arg(printed)});
    ASSERT_TRUE(terminal.waitForStarted());
    orlentis::testing::processEvents(700);

    orlentis::testing::PermissionGuard permissions(std::make_shared<orlentis::testing::FixedPermissions>());
    const int fps = 60;
    RecordingSession session = displaySession(folder.path(), fps);
    media::Picture resting;
    const auto manifest = record(session, [&] {
        // The lines (later on a busy machine), then a second and a half of rest.
        ASSERT_TRUE(orlentis::testing::waitUntil([&] { return QFileInfo::exists(printed); }, 30000));
        orlentis::testing::processEvents(1500);
        resting = screenshot(server.connection(), size);
    });
    terminal.kill();
    terminal.waitForFinished();
    ASSERT_TRUE(manifest.has_value());
    ASSERT_EQ(resting.width, size.width());

    const QString track = QDir(session.bundlePath()).filePath(QStringLiteral("screen.mov"));
    const auto last = media::pictureShownAt(track, 1e9);
    ASSERT_TRUE(last.has_value());
    const double x264 = media::colourPsnr(media::encodedOnce(resting, folder.filePath(QStringLiteral("once.mov"))), resting);
    EXPECT_GE(media::colourPsnr(*last, resting), x264) << "the recording's last picture against the resting screen, and x264's once (dB)";
    EXPECT_LE(bytesPerSecond(track), budget(size, fps));
    EXPECT_GT(manifest->tracks.value(TrackName::screen).appended.value_or(0), 20) << "a picture for most lines";
}

TEST(RestingScreen, APageScrolledSmoothlyIsSharpWithinHalfASecondOfRestingAndStaysSo)
{
    // Four seconds of a page of text scrolling 3 pixels 30 times a second
    // (every picture a change of the whole screen, more than the budget
    // keeps sharp), then two of rest.
    const QSize size(800, 600);
    orlentis::testing::PrivateXServer server(false, false, size);
    if (!server.isRunning())
        GTEST_SKIP() << "Xvfb or openbox is missing";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    orlentis::testing::PermissionGuard permissions(std::make_shared<orlentis::testing::FixedPermissions>());
    const int fps = 30;
    RecordingSession session = displaySession(folder.path(), fps);
    media::Picture resting;
    std::optional<double> restingSince;
    const auto manifest = record(session, [&] {
        orlentis::testing::ScrollingPage page(QRect(QPoint(0, 0), size), 4);
        ASSERT_TRUE(orlentis::testing::waitUntil([&] { return page.restingSince().has_value(); }, 30000));
        restingSince = page.restingSince();
        orlentis::testing::waitUntil([&] { return PauseClock::hostNow() > *restingSince + 2; }, 5000);
        resting = screenshot(server.connection(), size);
    });
    ASSERT_TRUE(manifest.has_value());
    ASSERT_TRUE(restingSince.has_value());
    ASSERT_EQ(resting.width, size.width());
    const auto hostStart = manifest->tracks.value(TrackName::screen).hostStart;
    ASSERT_TRUE(hostStart.has_value());

    const QString track = QDir(session.bundlePath()).filePath(QStringLiteral("screen.mov"));
    const double x264 = media::colourPsnr(media::encodedOnce(resting, folder.filePath(QStringLiteral("once.mov"))), resting);
    for (const double into : {0.5, 1.0, 1.9}) {
        SCOPED_TRACE(into);
        const auto shown = media::pictureShownAt(track, *restingSince - *hostStart + into);
        ASSERT_TRUE(shown.has_value());
        EXPECT_GE(media::colourPsnr(*shown, resting), x264 - 1) << "s into the rest, against x264's once (dB)";
    }
    EXPECT_LE(bytesPerSecond(track), budgetWithReserve(track, size, fps));
}

TEST(RestingScreen, AClockPrintedOnceASecondTakesAtMostHalfAgainWhatX264TakesRecordingItAtItsQuality)
{
    // A terminal printing the time once a second, recorded for 20 s by a
    // session and, over the same seconds, by ffmpeg's X11 grabber into
    // x264 at CRF 23, preset veryfast.
    const QSize size(480, 320);
    const QString xterm = xtermOrSkip();
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (xterm.isEmpty() || ffmpeg.isEmpty())
        GTEST_SKIP() << "needs xterm and ffmpeg";
    orlentis::testing::PrivateXServer server(false, false, size);
    if (!server.isRunning())
        GTEST_SKIP() << "Xvfb or openbox is missing";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QProcess terminal;
    terminal.start(xterm,
        {QStringLiteral("-fn"), QStringLiteral("fixed"), QStringLiteral("-geometry"), QStringLiteral("80x25+0+0"),
            QStringLiteral("-e"), QStringLiteral("/bin/sh"), QStringLiteral("-c"),
            QStringLiteral("while :; do date '+%A %d %B %Y, %H:%M:%S'; sleep 1; done")});
    ASSERT_TRUE(terminal.waitForStarted());
    orlentis::testing::processEvents(700);

    orlentis::testing::PermissionGuard permissions(std::make_shared<orlentis::testing::FixedPermissions>());
    const int fps = 30, seconds = 20;
    RecordingSession session = displaySession(folder.path(), fps);
    const QString theirs = folder.filePath(QStringLiteral("peer.mp4"));
    QProcess peer;
    const auto manifest = record(session, [&] {
        peer.start(ffmpeg,
            {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
                QStringLiteral("-f"), QStringLiteral("x11grab"), QStringLiteral("-draw_mouse"), QStringLiteral("0"),
                QStringLiteral("-framerate"), QString::number(fps), QStringLiteral("-video_size"),
                QStringLiteral("%1x%2").arg(size.width()).arg(size.height()), QStringLiteral("-i"), qEnvironmentVariable("DISPLAY"),
                QStringLiteral("-t"), QString::number(seconds), QStringLiteral("-c:v"), QStringLiteral("libx264"),
                QStringLiteral("-preset"), QStringLiteral("veryfast"), QStringLiteral("-crf"), QStringLiteral("23"),
                QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), theirs});
        ASSERT_TRUE(peer.waitForStarted());
        orlentis::testing::waitUntil([&] { return peer.state() == QProcess::NotRunning; }, (seconds + 30) * 1000);
    });
    terminal.kill();
    terminal.waitForFinished();
    ASSERT_TRUE(manifest.has_value());
    ASSERT_EQ(peer.exitCode(), 0) << peer.readAllStandardError().constData();

    const QString ours = QDir(session.bundlePath()).filePath(QStringLiteral("screen.mov"));
    EXPECT_LE(bytesPerSecond(ours), 1.5 * bytesPerSecond(theirs))
        << "ours " << QFileInfo(ours).size() << " bytes, x264's " << QFileInfo(theirs).size();
}

} // namespace
