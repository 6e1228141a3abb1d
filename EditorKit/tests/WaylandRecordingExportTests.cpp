// A recording made on a real Wayland desktop (the headless sway, PipeWire and
// ScreenCast portal of scripts/run-tests.sh) and exported: the desktop sends
// a picture only when the screen changes, yet the recording covers from its
// start to its stop, and what was heard at a moment of it is at that moment
// of the export.
#include "EditorKit/export/RecordingExporter.h"
#include "EditorKit/session/EditOpener.h"
#include "MediaKit/MediaReader.h"
#include "OrlentisCore/Cancellation.h"
#include "RecorderKit/PauseClock.h"
#include "RecorderKit/session/RecordingSession.h"
#include "RecorderKit/testing/RecordingTestSupport.h"
#include "RecorderKit/testing/WaylandTestSession.h"
#include "RecordingBundle/RecordingManifest.h"
#include "testsupport/TestSupport.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <pulse/simple.h>
#include <thread>

using namespace orlentis;
using orlentis::testing::near;
using orlentis::testing::rgbAt;
using orlentis::testing::WaylandPainter;
using orlentis::testing::WaylandTestSession;

namespace {

constexpr double beepHertz = 1000;

// Plays silence into the default sink from its making, and a beep of
// `length` seconds once the host clock reaches `at`, through a small buffer;
// when the beep's first sample was played (host clock) is kept.
class Beeper {
public:
    Beeper(double at, double length)
    {
        m_thread = std::thread([this, at, length] {
            const pa_sample_spec format {PA_SAMPLE_FLOAT32LE, 48000, 1};
            pa_buffer_attr buffer {};
            buffer.maxlength = uint32_t(-1);
            buffer.tlength = 480 * 4 * 3; // 30 ms
            buffer.prebuf = uint32_t(-1);
            buffer.minreq = uint32_t(-1);
            buffer.fragsize = uint32_t(-1);
            int error = 0;
            pa_simple* stream = pa_simple_new(
                nullptr, "orlentis-test-beep", PA_STREAM_PLAYBACK, nullptr, "beep", &format, nullptr, &buffer, &error);
            if (!stream)
                return;
            std::vector<float> chunk(240); // 5 ms
            int64_t toned = -1;
            while (!m_stop) {
                const double now = PauseClock::hostNow();
                const pa_usec_t latency = pa_simple_get_latency(stream, &error);
                const double playedAt = now + double(latency) / 1e6;
                const bool beeping = playedAt >= at && (toned < 0 || toned < int64_t(length * 48000));
                if (beeping && toned < 0) {
                    toned = 0;
                    m_playedAt = playedAt;
                }
                for (float& s : chunk) {
                    s = beeping ? float(0.5 * std::sin(2 * M_PI * beepHertz * double(toned++) / 48000.0)) : 0.0f;
                }
                if (pa_simple_write(stream, chunk.data(), chunk.size() * sizeof(float), &error) < 0)
                    break;
            }
            pa_simple_free(stream);
        });
    }
    ~Beeper()
    {
        m_stop = true;
        m_thread.join();
    }
    double playedAt() const { return m_playedAt; }

private:
    std::atomic<bool> m_stop {false};
    std::atomic<double> m_playedAt {0};
    std::thread m_thread;
};

// The strength of `hertz` in `samples` (Goertzel), relative to their length.
double strengthAt(const float* samples, size_t count, double hertz, int rate)
{
    const double w = 2 * M_PI * hertz / rate;
    const double c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (size_t i = 0; i < count; ++i) {
        const double s0 = samples[i] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return std::sqrt(s1 * s1 + s2 * s2 - c * s1 * s2) / double(count);
}

// Where in `samples` (mono, 48 kHz) the beep begins: the first 5 ms window
// in which it is strong, in seconds.
std::optional<double> beepOnset(const std::vector<float>& samples)
{
    constexpr size_t window = 240;
    for (size_t i = 0; i + window <= samples.size(); i += window / 2) {
        if (strengthAt(samples.data() + i, window, beepHertz, 48000) > 0.1)
            return double(i) / 48000;
    }
    return std::nullopt;
}

} // namespace

TEST(WaylandRecordingExport, ARecordingWhoseScreenFirstChangesLateCoversFromItsStartToItsStop)
{
    if (const auto missing = WaylandTestSession::join())
        GTEST_SKIP() << missing->toStdString();
    orlentis::testing::PermissionGuard permissions {std::make_shared<orlentis::testing::FixedPermissions>()};
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());

    // A window of one colour, until it goes 2.5 s after the start: the
    // screen's first change. Until then the desktop sends a picture only
    // when it draws the screen anew (here the window drawn again, unchanged,
    // just after the start, as the countdown's bubble going makes it draw
    // in the recorder); the picture it sends then may be the first of the
    // stream, later than the start.
    auto painter = std::make_unique<WaylandPainter>(1000000);
    ASSERT_TRUE(painter->waitForPaints(1)) << "the painter client did not show its window";
    orlentis::testing::processEvents(300);
    const uint32_t firstColour = painter->paints().back().rgb;

    constexpr double recordSeconds = 5;
    constexpr double beepAfter = 0.5;
    constexpr int fps = 30;
    const RecordingOptions options(RecordingOptions::Source::display(1), true, std::nullopt, std::nullopt, fps, true, false);
    RecordingSession session(options, folder.path());
    auto starting = session.start();
    std::unique_ptr<Beeper> beeper;
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return starting.isFinished(); }, 30000));
    ASSERT_NO_THROW(starting.waitForFinished());
    ASSERT_EQ(session.state(), RecordingSession::State::recording);
    const double started = PauseClock::hostNow();
    beeper = std::make_unique<Beeper>(started + beepAfter, 0.3);
    // More than once: the desktop's portal may still be ending the stream
    // of an earlier test, which can take the first drawing for its own.
    for (int i = 0; i < 3; ++i) {
        painter->redraw();
        orlentis::testing::processEvents(100);
    }
    orlentis::testing::processEvents(2200);
    painter.reset();
    orlentis::testing::processEvents(int(recordSeconds * 1000) - 2500);
    const double stopAsked = PauseClock::hostNow();
    auto stopping = session.stop();
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return stopping.isFinished(); }, 30000));
    const double beepPlayed = beeper->playedAt();
    beeper.reset();
    ASSERT_NO_THROW(stopping.waitForFinished());
    const RecordingManifest manifest = *stopping.result();

    // Every track begins at the start, with the screen's, and the screen's
    // track lasts as long as the recording: its first picture
    // is the screen as it stood at the start, its last one held to the stop.
    const auto screen = manifest.tracks.value(QStringLiteral("screen"));
    ASSERT_TRUE(screen.hostStart);
    EXPECT_NEAR(*screen.hostStart, started, 0.1);
    // (The sound server's first block may come a little after the start.)
    for (const QString& track : manifest.tracks.keys()) {
        SCOPED_TRACE(track.toStdString());
        ASSERT_TRUE(manifest.offset(track));
        EXPECT_LE(std::abs(*manifest.offset(track)), 2.0 / fps);
    }
    const QDir bundle(session.bundlePath());
    const media::MediaInfo screenFile = media::MediaReader::probe(bundle.filePath(QStringLiteral("screen.mov")));
    ASSERT_TRUE(screenFile.video);
    EXPECT_NEAR(screenFile.video->start, 0, 0.5 / fps);
    EXPECT_NEAR(screenFile.video->start + screenFile.video->duration, stopAsked - *screen.hostStart, 1.0 / fps)
        << "the screen does not reach the stop";

    // The export is as long, shows the screen as it was at the start from
    // its first frame, and has the beep where it was played.
    const QString movie = QDir(folder.path()).filePath(QStringLiteral("export.mp4"));
    const EditModel edit = EditOpener::open(session.bundlePath()).edit;
    RecordingExporter::exportRecording(session.bundlePath(), edit, ExportSettings(ExportSettings::Format::mp4, ExportSettings::Size::hd),
        movie, nullptr, {}, CancellationToken());
    const media::MediaInfo exported = media::MediaReader::probe(movie);
    ASSERT_TRUE(exported.video && exported.audio);
    EXPECT_GE(exported.duration, recordSeconds - 1.0 / fps);

    media::MediaReader pictures(movie);
    const auto first = pictures.nextPicture(480, 270);
    ASSERT_TRUE(first);
    EXPECT_NEAR(first->time, 0, 0.5 / fps);
    EXPECT_TRUE(near(rgbAt(*first, 320, 200), firstColour)) << "the first frame is not the screen at the start";
    // The first second, kept to look at.
    if (const QString artifacts = qEnvironmentVariable("ORLENTIS_TEST_ARTIFACTS"); !artifacts.isEmpty()) {
        QDir().mkpath(artifacts + QStringLiteral("/screenshots"));
        QImage strip(480 * 3, 270, QImage::Format_RGB32);
        strip.fill(Qt::black);
        for (int k = 0; k < 3; ++k) {
            media::MediaReader at(movie);
            std::optional<media::Picture> shown;
            while (auto picture = at.nextPicture(480, 270)) {
                if (picture->time > k * 0.5 + 0.001)
                    break;
                shown = std::move(picture);
            }
            if (!shown)
                continue;
            const QImage frame(shown->data.data(), shown->width, shown->height, int(shown->strides[0]), QImage::Format_RGB32);
            for (int y = 0; y < frame.height(); ++y)
                for (int x = 0; x < frame.width(); ++x)
                    strip.setPixel(k * 480 + x, y, frame.pixel(x, y));
        }
        strip.save(artifacts + QStringLiteral("/screenshots/wayland-export-first-second.png"));
    }

    ASSERT_GT(beepPlayed, 0) << "the beep was not played";
    std::vector<float> left;
    media::MediaReader sound(movie);
    while (auto chunk = sound.nextSound(48000, 2)) {
        for (size_t i = 0; i < chunk->samples.size(); i += 2)
            left.push_back(chunk->samples[i]);
    }
    const std::optional<double> onset = beepOnset(left);
    ASSERT_TRUE(onset) << "the beep is not in the export";
    // The sound server's first blocks are placed within a few frames.
    EXPECT_NEAR(*onset, beepPlayed - *screen.hostStart, 0.1);
    EXPECT_NEAR(*onset, beepAfter, 0.15);
}
