// What a recording keeps of a screen that changes a few times a second and
// then rests, on a private X server of a small window's size: a terminal
// printing lines. Its last picture is held against a screenshot of the
// resting screen, as well as x264 at its default quality (CRF 23) keeps
// the same screenshot encoded once, within the track's budget.
#include "RecorderKit/session/RecordingSession.h"

#include "MediaKit/MediaReader.h"
#include "MediaKit/MovieWriter.h"
#include "RecordingBundle/TrackName.h"
#include "RecorderKit/TrackWriter.h"
#include "RecorderKit/testing/RecordingTestSupport.h"
#include "WindowsOps/testing/PrivateXServer.h"
#include "testsupport/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

using namespace orlentis;

namespace {

const QSize screenSize(480, 320);

// The root window's pixels as BGRA.
media::Picture screenshot(xcb_connection_t* c)
{
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto* reply = xcb_get_image_reply(c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, 0, 0, uint16_t(screenSize.width()), uint16_t(screenSize.height()), ~0u),
        nullptr);
    media::Picture picture;
    if (!reply)
        return picture;
    picture.allocate(media::PixelFormat::bgra, screenSize.width(), screenSize.height());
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

// PSNR of the colours of `a` against `b` (BGRA of one size), in dB.
double psnr(const media::Picture& a, const media::Picture& b)
{
    double sum = 0;
    for (int y = 0; y < a.height; ++y) {
        const uint8_t* p = a.bytes() + size_t(y) * size_t(a.strides[0]);
        const uint8_t* q = b.bytes() + size_t(y) * size_t(b.strides[0]);
        for (int x = 0; x < a.width * 4; ++x) {
            if (x % 4 == 3)
                continue;
            const double d = double(p[x]) - double(q[x]);
            sum += d * d;
        }
    }
    const double mse = sum / (double(a.width) * a.height * 3);
    return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
}

// The last picture of the movie at `path`.
std::optional<media::Picture> lastPicture(const QString& path)
{
    media::MediaReader reader(path);
    std::optional<media::Picture> last;
    while (auto picture = reader.nextPicture())
        last = std::move(picture);
    return last;
}

// `picture` encoded once by x264 at its defaults (preset medium, CRF 23)
// and decoded again.
std::optional<media::Picture> encodedOnce(const media::Picture& picture, const QString& path)
{
    media::MovieWriter writer(path);
    media::MovieWriter::VideoSettings settings;
    settings.width = picture.width;
    settings.height = picture.height;
    settings.preset = QStringLiteral("medium");
    settings.crf = 23;
    writer.addVideo(settings);
    writer.start();
    writer.appendVideo(picture.view(), 0);
    writer.finish();
    return lastPicture(path);
}

TEST(RestingScreen, ATerminalThatRestsIsKeptAsWellAsX264KeepsItsScreenshotWithinTheBudget)
{
    const QString xterm = QStandardPaths::findExecutable(QStringLiteral("xterm"));
    if (xterm.isEmpty())
        GTEST_SKIP() << "needs xterm";
    orlentis::testing::PrivateXServer server(false, false, screenSize);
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
    const uint32_t display = CaptureSources::load().displays.front().id;
    const int fps = 60;
    RecordingSession session(
        RecordingOptions(RecordingOptions::Source::display(display), false, std::nullopt, std::nullopt, fps, true, false),
        folder.path());
    auto started = session.start();
    orlentis::testing::waitUntil([&] { return started.isFinished(); }, 20000);
    started.waitForFinished();
    // The lines (later on a busy machine), then a second and a half of rest.
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return QFileInfo::exists(printed); }, 30000));
    orlentis::testing::processEvents(1500);
    const media::Picture resting = screenshot(server.connection());
    ASSERT_EQ(resting.width, screenSize.width());
    auto stopped = session.stop();
    orlentis::testing::waitUntil([&] { return stopped.isFinished(); }, 20000);
    const RecordingManifest manifest = stopped.result().value();
    terminal.kill();
    terminal.waitForFinished();

    const QString track = QDir(session.bundlePath()).filePath(QStringLiteral("screen.mov"));
    const auto last = lastPicture(track);
    ASSERT_TRUE(last.has_value());
    ASSERT_EQ(last->width, resting.width);
    ASSERT_EQ(last->height, resting.height);
    const auto reference = encodedOnce(resting, folder.filePath(QStringLiteral("once.mov")));
    ASSERT_TRUE(reference.has_value());
    const double ours = psnr(*last, resting);
    const double x264 = psnr(*reference, resting);
    EXPECT_GE(ours, x264) << "the recording's last picture against the resting screen, and x264's once (dB)";

    // Within the track's budget, over the time it lasts.
    const double seconds = media::MediaReader::probe(track).duration;
    const double budget = double(TrackWriter::averageBitRate(0.08, screenSize.width(), screenSize.height(), fps)) / 8;
    EXPECT_LE(double(QFileInfo(track).size()) / seconds, budget);
    EXPECT_GT(manifest.tracks.value(TrackName::screen).appended.value_or(0), 20) << "a picture for most lines";
}

} // namespace
