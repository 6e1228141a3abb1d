// The track writer against a recording stand-in for its movie file: set-up
// from the first sample, pauses, the never-waiting backlog, finishing at the
// common end time; when a resting picture is sharpened; and one real movie
// file.
#include "RecorderKit/TrackWriter.h"

#include "MediaKit/MediaReader.h"
#include "RecorderKit/PauseClock.h"

#include <QDir>
#include <QTemporaryDir>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <gtest/gtest.h>

using namespace orlentis;

namespace {

struct Recorded {
    std::mutex mutex;
    std::optional<TrackOutput::Video> video;
    std::optional<TrackOutput::Audio> audio;
    std::vector<double> videoTimes;
    // Whether the output repeats the resting picture (each repeat as large
    // as one that still sharpens it), and when it did.
    bool repeats = false;
    std::vector<double> repeatTimes;
    std::vector<std::optional<double>> videoDurations;
    // Whether the output can make its last picture last longer, and until when it did.
    bool lastsLonger = true;
    std::optional<double> lastUntil;
    std::vector<std::pair<double, int64_t>> audioChunks; // time, frames
    bool finished = false;
    int created = 0;
    // While set, every append waits for it to be cleared.
    bool stalled = false;
    std::condition_variable resumed;
    // How long encoding a chunk of sound, or opening the file, takes.
    std::chrono::milliseconds soundWork {0};
    std::chrono::milliseconds openWork {0};
};

class RecordingOutput : public TrackOutput {
public:
    explicit RecordingOutput(std::shared_ptr<Recorded> r)
        : m_r(std::move(r))
    {
    }
    void start() override { }
    std::optional<media::EncodedPicture> appendVideo(const media::FrameView&, double seconds,
        std::optional<double> duration, const media::PictureQuality& quality, bool) override
    {
        std::unique_lock lock(m_r->mutex);
        m_r->resumed.wait(lock, [&] { return !m_r->stalled; });
        m_r->videoTimes.push_back(seconds);
        m_r->videoDurations.push_back(duration);
        return media::EncodedPicture {int64_t(1) << 20, double(quality.crf)};
    }
    std::optional<media::EncodedPicture> repeatVideo(double seconds, std::optional<double>,
        const media::PictureQuality& quality) override
    {
        std::lock_guard lock(m_r->mutex);
        if (!m_r->repeats)
            return std::nullopt;
        m_r->repeatTimes.push_back(seconds);
        return media::EncodedPicture {int64_t(1) << 20, double(quality.crf)};
    }
    bool lastUntil(double seconds) override
    {
        std::lock_guard lock(m_r->mutex);
        if (m_r->lastsLonger)
            m_r->lastUntil = seconds;
        return m_r->lastsLonger;
    }
    void appendAudio(const float*, int frames, double seconds) override
    {
        std::this_thread::sleep_for(m_r->soundWork);
        std::unique_lock lock(m_r->mutex);
        m_r->resumed.wait(lock, [&] { return !m_r->stalled; });
        m_r->audioChunks.emplace_back(seconds, frames);
    }
    void appendSilence(double seconds, int64_t frames) override
    {
        std::lock_guard lock(m_r->mutex);
        m_r->audioChunks.emplace_back(seconds, frames);
    }
    void finish() override { m_r->finished = true; }

private:
    std::shared_ptr<Recorded> m_r;
};

TrackOutput::Factory recordingFactory(const std::shared_ptr<Recorded>& r)
{
    return [r](const QString&, const std::optional<TrackOutput::Video>& v, const std::optional<TrackOutput::Audio>& a) {
        std::this_thread::sleep_for(r->openWork);
        std::lock_guard lock(r->mutex);
        r->video = v;
        r->audio = a;
        ++r->created;
        return std::make_unique<RecordingOutput>(r);
    };
}

MediaSample frame(double t, int width = 64, int height = 48)
{
    auto p = std::make_shared<CapturedPicture>();
    p->format = media::PixelFormat::bgra;
    p->width = width;
    p->height = height;
    p->strides[0] = width * 4;
    p->data.assign(size_t(width * height * 4), 0x80);
    return MediaSample::video(std::move(p), t, 0.1);
}

MediaSample sound(double t, int channels = 2, int rate = 48000, int frames = 480)
{
    auto s = std::make_shared<CapturedSound>();
    s->sampleRate = rate;
    s->channels = channels;
    s->samples.assign(size_t(frames * channels), 0.25f);
    return MediaSample::audio(std::move(s), t);
}

TrackWriter::Kind screenKind(int fps = 10)
{
    return TrackWriter::Kind::video(media::VideoCodec::h264, 0.08, fps);
}

} // namespace

TEST(TrackWriter, VideoSetUpFollowsTheFirstSample)
{
    EXPECT_EQ(TrackWriter::averageBitRate(0.08, 1920, 1080, 60), 9953280);
    EXPECT_EQ(TrackWriter::averageBitRate(0.1, 1280, 720, 30), 2764800);
    auto r = std::make_shared<Recorded>();
    TrackWriter writer(QStringLiteral("camera"), QStringLiteral("/nowhere/camera.mov"),
        TrackWriter::Kind::video(media::VideoCodec::h264, 0.1, 30), recordingFactory(r));
    std::vector<std::pair<QString, double>> firsts;
    writer.onFirstSample = [&](const QString& name, double t) { firsts.emplace_back(name, t); };
    writer.append(frame(50.0, 1280, 720));
    writer.append(frame(50.1, 1280, 720));
    const auto summary = writer.finish(std::nullopt);
    ASSERT_TRUE(r->video.has_value());
    EXPECT_EQ(r->video->width, 1280);
    EXPECT_EQ(r->video->height, 720);
    EXPECT_EQ(r->video->fps, 30);
    EXPECT_EQ(r->video->encoder.quality.maxRate, 2764800) << "the budget";
    EXPECT_EQ(r->video->encoder.preset, QStringLiteral("superfast")) << "RGB pictures: a screen's";
    ASSERT_EQ(r->videoTimes.size(), 2u);
    EXPECT_EQ(r->videoTimes[0], 0.0) << "the file starts at its first sample";
    EXPECT_NEAR(r->videoTimes[1], 0.1, 1e-9);
    EXPECT_EQ(firsts, (std::vector<std::pair<QString, double>> {{QStringLiteral("camera"), 50.0}}));
    EXPECT_TRUE(summary.started);
    EXPECT_EQ(summary.appended, 2);
    EXPECT_EQ(summary.dropped, 0);
    EXPECT_FALSE(summary.error.has_value());
    EXPECT_TRUE(r->finished);
}

TEST(TrackWriter, AudioKeepsMonoAndNarrowsWiderSources)
{
    const struct {
        int channels;
        int rate;
        int outChannels;
    } cases[] = {{1, 44100, 1}, {2, 48000, 2}, {6, 48000, 2}};
    for (const auto& c : cases) {
        auto r = std::make_shared<Recorded>();
        TrackWriter writer(QStringLiteral("mic"), QStringLiteral("/nowhere/mic.mov"), TrackWriter::Kind::audio(), recordingFactory(r));
        writer.append(sound(10.0, c.channels, c.rate));
        writer.finish(std::nullopt);
        ASSERT_TRUE(r->audio.has_value());
        EXPECT_EQ(r->audio->channels, c.outChannels) << c.channels;
        EXPECT_EQ(r->audio->sampleRate, c.rate) << c.channels;
    }
}

TEST(TrackWriter, WithoutUsableSampleThereIsNoFile)
{
    auto r = std::make_shared<Recorded>();
    TrackWriter writer(QStringLiteral("system"), QStringLiteral("/nowhere/system.mov"), TrackWriter::Kind::audio(), recordingFactory(r));
    writer.append(MediaSample()); // no payload
    const auto summary = writer.finish(100.0);
    EXPECT_EQ(r->created, 0);
    EXPECT_FALSE(summary.started);
    EXPECT_EQ(summary.appended, 0);
    EXPECT_EQ(summary.dropped, 0);
    EXPECT_FALSE(summary.error.has_value());
}

TEST(TrackWriter, PausesAreCutOut)
{
    auto r = std::make_shared<Recorded>();
    auto clock = std::make_shared<PauseClock>();
    clock->pause(9.0);
    clock->resume(10.5);
    TrackWriter writer(QStringLiteral("screen"), QStringLiteral("/nowhere/screen.mov"), screenKind(), recordingFactory(r));
    writer.pauseClock = clock;
    double first = 0;
    writer.onFirstSample = [&](const QString&, double t) { first = t; };
    clock->pause(20.0); // open pause: nothing from 20 on
    for (double t : {9.0, 9.5, 10.5, 11.0, 20.0, 21.0})
        writer.append(frame(t));
    const auto summary = writer.finish(std::nullopt);
    EXPECT_DOUBLE_EQ(first, 9.0) << "10.5 less the 1.5 s paused before it";
    ASSERT_EQ(r->videoTimes.size(), 2u);
    EXPECT_NEAR(r->videoTimes[0], 0.0, 1e-9);
    EXPECT_NEAR(r->videoTimes[1], 0.5, 1e-9);
    EXPECT_EQ(summary.appended, 2);
    EXPECT_EQ(summary.dropped, 0) << "paused samples are not counted";
}

// Sound blocks of 20 ms that run into a pause or out of one: what was heard
// before the pause and after it is written at its time, nothing of the pause,
// so that the sound after a pause stays in place (written whole, a block
// crossing into a pause would push it late; left out, one crossing out of it
// would pull it early).
TEST(TrackWriter, SoundIsCutAtThePausesEdges)
{
    struct Case {
        const char* name;
        double pauseFrom, pauseTo; // seconds after the first block
    };
    const Case cases[] = {
        {"into and out of a pause within blocks", 0.105, 0.3125},
        {"a pause inside one block", 0.105, 0.115},
        {"a pause on the blocks' edges", 0.1, 0.3},
        // A resume a few microseconds after a block's start: the block is all
        // heard after the pause.
        {"a resume within half a frame after a block's start", 0.1, 0.300004},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = std::make_shared<Recorded>();
        auto clock = std::make_shared<PauseClock>();
        const double t0 = 50.0;
        clock->pause(t0 + c.pauseFrom);
        clock->resume(t0 + c.pauseTo);
        TrackWriter writer(QStringLiteral("system"), QStringLiteral("/nowhere/system.mov"), TrackWriter::Kind::audio(), recordingFactory(r));
        writer.pauseClock = clock;
        const int block = 960;
        for (int k = 0; k < 25; ++k)
            writer.append(sound(t0 + k * 0.02, 2, 48000, block));
        writer.finish(std::nullopt);
        // The chunks run on without a gap or an overlap, each where its time
        // less the pause puts it, and hold every frame outside the pause
        // (to the frame nearest each edge).
        ASSERT_FALSE(r->audioChunks.empty());
        int64_t written = 0;
        for (const auto& [seconds, frames] : r->audioChunks) {
            EXPECT_NEAR(seconds, double(written) / 48000, 0.5 / 48000 + 1e-9) << "the chunk after " << written << " frames";
            written += frames;
        }
        EXPECT_NEAR(double(written), 25 * block - (c.pauseTo - c.pauseFrom) * 48000, 1.0);
    }
}

TEST(TrackWriter, EveryTrackEndsAtTheStop)
{
    // Pictures at 0 and 0.9, a tenth of a second each. The last lasts to the
    // stop: cut short when it would last past it; written before the stop
    // was known, made to last to it, or, where the output can no longer
    // (gone out with a fragment cut), shown once more a frame after it up to
    // the stop; shown once more for its last frame when the stop is a frame
    // or more later. Pictures stay at least a frame apart. A picture after
    // the stop is not written at all.
    const struct {
        double end;
        bool writtenBeforeTheStop;
        bool lastsLonger;
        std::vector<double> times;
        std::vector<std::optional<double>> durations;
        std::optional<double> lastUntil;
    } cases[] = {
        {0.5, false, true, {0.0, 0.4}, {std::nullopt, 0.1}, std::nullopt},
        {0.95, false, true, {0.0, 0.9}, {std::nullopt, 0.05}, std::nullopt},
        {0.95, true, true, {0.0, 0.9}, {std::nullopt, std::nullopt}, 0.95},
        {1.05, true, true, {0.0, 0.9}, {std::nullopt, std::nullopt}, 1.05},
        {0.95, true, false, {0.0, 0.9}, {std::nullopt, std::nullopt}, std::nullopt},
        {1.05, true, false, {0.0, 0.9, 1.0}, {std::nullopt, std::nullopt, 0.05}, std::nullopt},
        {1.0, false, true, {0.0, 0.9}, {std::nullopt, std::nullopt}, std::nullopt},
        {3.0, true, true, {0.0, 0.9, 2.9}, {std::nullopt, std::nullopt, 0.1}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.end << (c.writtenBeforeTheStop ? " written before the stop" : "")
                                          << (c.lastsLonger ? "" : ", the last picture gone out"));
        auto r = std::make_shared<Recorded>();
        r->lastsLonger = c.lastsLonger;
        TrackWriter writer(QStringLiteral("screen"), QStringLiteral("/nowhere/screen.mov"), screenKind(), recordingFactory(r));
        if (!c.writtenBeforeTheStop)
            writer.endAt(c.end);
        writer.append(frame(0.0));
        writer.append(frame(0.9));
        writer.queue().sync([] {});
        writer.finish(c.end);
        ASSERT_EQ(r->videoTimes.size(), c.times.size()) << ::testing::PrintToString(r->videoTimes);
        for (size_t i = 0; i < c.times.size(); ++i) {
            EXPECT_NEAR(r->videoTimes[i], c.times[i], 1e-9) << i;
            EXPECT_EQ(r->videoDurations[i].has_value(), c.durations[i].has_value()) << i;
            if (r->videoDurations[i] && c.durations[i]) {
                EXPECT_NEAR(*r->videoDurations[i], *c.durations[i], 1e-9) << i;
            }
        }
        EXPECT_EQ(r->lastUntil.has_value(), c.lastUntil.has_value());
        if (r->lastUntil && c.lastUntil) {
            EXPECT_NEAR(*r->lastUntil, *c.lastUntil, 1e-9);
        }
    }

    // Sound: silence up to a later stop; a block that runs past the stop
    // is cut there, and one after it is left out.
    auto r = std::make_shared<Recorded>();
    TrackWriter writer(QStringLiteral("system"), QStringLiteral("/nowhere/system.mov"), TrackWriter::Kind::audio(), recordingFactory(r));
    writer.append(sound(5.0)); // 10 ms
    writer.finish(5.5);
    ASSERT_EQ(r->audioChunks.size(), 2u);
    EXPECT_NEAR(r->audioChunks[1].first, 0.01, 1e-9);
    EXPECT_EQ(r->audioChunks[1].second, 23520) << "silence up to the end";

    auto cut = std::make_shared<Recorded>();
    TrackWriter stopped(QStringLiteral("mic"), QStringLiteral("/nowhere/mic.mov"), TrackWriter::Kind::audio(), recordingFactory(cut));
    stopped.append(sound(5.0, 2, 48000, 4800)); // 0.1 s
    stopped.endAt(5.25);
    stopped.append(sound(5.1, 2, 48000, 9600)); // 0.2 s, half of it past the stop
    stopped.append(sound(5.3, 2, 48000, 4800)); // after the stop
    const auto summary = stopped.finish(5.25);
    ASSERT_EQ(cut->audioChunks.size(), 2u);
    EXPECT_EQ(cut->audioChunks[0], (std::pair<double, int64_t> {0.0, 4800}));
    EXPECT_NEAR(cut->audioChunks[1].first, 0.1, 1e-9);
    EXPECT_EQ(cut->audioChunks[1].second, 7200) << "cut at the stop";
    EXPECT_EQ(summary.dropped, 0) << "what comes after the stop is no loss";
}

TEST(TrackWriter, SilenceToAStopHoursAwayIsCountedWhole)
{
    // A microphone that went away at once in a recording stopped thirteen
    // hours later: more frames of silence than 32 bits count.
    auto r = std::make_shared<Recorded>();
    TrackWriter writer(QStringLiteral("mic"), QStringLiteral("/nowhere/mic.mov"), TrackWriter::Kind::audio(), recordingFactory(r));
    writer.append(sound(5.0)); // 10 ms
    writer.finish(5.01 + 13 * 3600);
    ASSERT_EQ(r->audioChunks.size(), 2u);
    EXPECT_NEAR(r->audioChunks[1].first, 0.01, 1e-9);
    EXPECT_EQ(r->audioChunks[1].second, int64_t(13) * 3600 * 48000);
}

// A source that delivers seconds of sound at once (a Bluetooth microphone,
// a large quantum) hands the writer a burst it writes in moments: nothing
// is dropped, however much of it waits.
TEST(TrackWriter, BurstsOfSoundAreKeptWhole)
{
    auto r = std::make_shared<Recorded>();
    r->soundWork = std::chrono::milliseconds(5); // as AAC takes for a third of a second of sound
    TrackWriter writer(QStringLiteral("mic"), QStringLiteral("/nowhere/mic.mov"), TrackWriter::Kind::audio(), recordingFactory(r));
    // Three bursts of two seconds in blocks of 16384 frames, as PulseAudio's
    // sine source delivers them.
    const int blockFrames = 16384;
    double t = 100.0;
    int64_t blocks = 0;
    for (int burst = 0; burst < 3; ++burst) {
        for (double end = t + 2.0; t < end; t += double(blockFrames) / 48000, ++blocks)
            writer.append(sound(t, 2, 48000, blockFrames));
        writer.queue().sync([] {});
    }
    const auto summary = writer.finish(std::nullopt);
    EXPECT_EQ(summary.dropped, 0);
    EXPECT_EQ(summary.appended, blocks);
}

// A writer that has not finished its oldest picture after the backlog's time
// has fallen behind: it drops what comes, and tells once of the stretch it
// lost; opening its file, however long that takes, is no falling behind.
TEST(TrackWriter, OnlyAWriterThatFallsBehindDropsAndTellsOfTheStretch)
{
    auto r = std::make_shared<Recorded>();
    TrackWriter writer(QStringLiteral("screen"), QStringLiteral("/nowhere/screen.mov"), screenKind(), recordingFactory(r));
    std::vector<TrackWriter::Loss> losses;
    std::mutex mutex;
    writer.onLoss = [&](const QString& track, const TrackWriter::Loss& loss) {
        EXPECT_EQ(track, QStringLiteral("screen"));
        std::lock_guard lock(mutex);
        losses.push_back(loss);
    };
    const auto stall = [&](bool stalled) {
        {
            std::lock_guard lock(r->mutex);
            r->stalled = stalled;
        }
        r->resumed.notify_all();
    };
    const auto waitPastTheBacklog = [] {
        std::this_thread::sleep_for(std::chrono::milliseconds(int(TrackWriter::backlogSeconds * 1000) + 200));
    };
    // Pictures that wait while the file opens slowly.
    r->openWork = std::chrono::milliseconds(int(TrackWriter::backlogSeconds * 1000) + 200);
    double t = 100.0;
    writer.append(frame(t));
    writer.append(frame(t += 0.1));
    writer.append(frame(t += 0.1));
    writer.queue().sync([] {});
    stall(true);
    writer.append(frame(t += 0.1)); // waits from now on
    waitPastTheBacklog();
    for (int i = 0; i < 5; ++i)
        writer.append(frame(t += 0.1));
    stall(false);
    writer.queue().sync([] {});
    writer.append(frame(t += 2.0)); // caught up again
    const auto summary = writer.finish(std::nullopt);

    EXPECT_EQ(summary.dropped, 5) << "none while the file opened";
    EXPECT_EQ(summary.appended, 5);
    std::lock_guard lock(mutex);
    ASSERT_EQ(losses.size(), 1u);
    EXPECT_NEAR(losses[0].from, 100.4, 1e-9);
    EXPECT_NEAR(losses[0].to, 100.9, 1e-9);
    EXPECT_EQ(losses[0].samples, 5);
    EXPECT_NEAR(losses[0].seconds, 0.5, 1e-9);
}

TEST(TrackWriter, SoundSplitAtAPauseTellsOfAPieceDroppedByABusyWriter)
{
    // A writer that keeps one block waiting, busy with the first: a block
    // that runs across a pause is cut in two, neither of which it can take.
    // The caller hears of it as of any block dropped; once the writer caught
    // up, a block is taken again.
    auto r = std::make_shared<Recorded>();
    r->stalled = true;
    auto clock = std::make_shared<PauseClock>();
    clock->pause(10.05);
    clock->resume(10.06);
    TrackWriter writer(QStringLiteral("mic"), QStringLiteral("/nowhere/mic.mov"), TrackWriter::Kind::audio(),
        recordingFactory(r), 1);
    writer.pauseClock = clock;
    EXPECT_TRUE(writer.append(sound(10.0)));
    EXPECT_FALSE(writer.append(sound(10.04, 2, 48000, 2400))) << "both pieces dropped";
    {
        std::lock_guard lock(r->mutex);
        r->stalled = false;
    }
    r->resumed.notify_all();
    writer.queue().sync([] {});
    EXPECT_TRUE(writer.append(sound(10.1, 2, 48000, 2400)));
    const auto summary = writer.finish(std::nullopt);
    EXPECT_EQ(summary.dropped, 2);
}

TEST(TrackWriter, ABusyEncoderDropsInsteadOfWaiting)
{
    auto r = std::make_shared<Recorded>();
    r->stalled = true;
    TrackWriter writer(QStringLiteral("screen"), QStringLiteral("/nowhere/screen.mov"), screenKind(), recordingFactory(r), 4);
    for (int i = 0; i < 20; ++i)
        writer.append(frame(i * 0.1)); // returns at once although nothing is encoded
    {
        std::lock_guard lock(r->mutex);
        r->stalled = false;
    }
    r->resumed.notify_all();
    const auto summary = writer.finish(std::nullopt);
    EXPECT_EQ(summary.appended + summary.dropped, 20);
    EXPECT_LE(summary.appended, 4);
    EXPECT_GE(summary.dropped, 16);
    writer.append(frame(99.0));
    EXPECT_EQ(writer.finish(std::nullopt).appended, summary.appended) << "nothing after finishing";
}

TEST(TrackWriter, UncreatableFileIsTheTracksError)
{
    TrackWriter writer(QStringLiteral("screen"), QStringLiteral("/nonexistent-folder/screen.mov"), screenKind());
    writer.append(frame(1.0));
    writer.append(frame(1.1));
    const auto summary = writer.finish(2.0);
    EXPECT_FALSE(summary.started);
    EXPECT_EQ(summary.appended, 0);
    ASSERT_TRUE(summary.error.has_value());
    EXPECT_TRUE(summary.error->startsWith(QStringLiteral("MediaError("))) << summary.error->toStdString();
}

TEST(TrackWriter, RealMovieStartsAtItsFirstSampleAndLastsToTheEnd)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("screen.mov"));
    TrackWriter writer(QStringLiteral("screen"), path, screenKind(10));
    for (int i = 0; i < 10; ++i) {
        writer.append(frame(500.0 + i * 0.1, 160, 120));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const auto summary = writer.finish(502.0);
    EXPECT_GT(summary.appended, 0);
    EXPECT_EQ(summary.appended + summary.dropped, 10);
    const media::MediaReader reader(path);
    ASSERT_TRUE(reader.info().video.has_value());
    EXPECT_EQ(reader.info().video->width, 160);
    EXPECT_EQ(reader.info().video->codec, QStringLiteral("h264"));
    EXPECT_NEAR(reader.info().duration, 2.0, 0.11);
}

// The screen's movie ends at the stop, not a frame after it, and its
// pictures stay whole frames apart on their beat (players and muxers that
// take the track at its rate refuse pictures closer than that, and guess
// the rate from the beat): whether its last
// picture came just before the stop (within a frame, or two), long before it
// (a still screen), or is still being grabbed when the stop comes.
TEST(TrackWriter, AScreenThatChangesAgainSoonIsSharpenedOnlyOnceItRests)
{
    // Lines printed every 0.2 s, on the host's clock, then a rest: the
    // repeats that sharpen a resting picture wait long enough that none
    // comes between two lines, and the rest is sharpened from its start.
    auto r = std::make_shared<Recorded>();
    r->repeats = true;
    const int fps = 30;
    TrackWriter writer(QStringLiteral("screen"), QStringLiteral("unused"), screenKind(fps), recordingFactory(r));
    const double start = PauseClock::hostNow();
    const int lines = 10;
    for (int i = 0; i < lines; ++i) {
        std::this_thread::sleep_until(std::chrono::steady_clock::now()
            + std::chrono::duration<double>(std::max(0.0, start + 0.2 * i - PauseClock::hostNow())));
        auto picture = frame(PauseClock::hostNow());
        picture.duration = 1.0 / fps;
        writer.append(picture);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    writer.queue().sync([] {});
    std::lock_guard lock(r->mutex);
    ASSERT_EQ(r->videoTimes.size(), size_t(lines));
    const double last = r->videoTimes.back();
    int between = 0;
    for (double t : r->repeatTimes)
        between += t < last ? 1 : 0;
    // (One late line on a loaded machine may let one rest be sharpened.)
    EXPECT_LE(between, 1) << ::testing::PrintToString(r->repeatTimes);
    ASSERT_GT(r->repeatTimes.size(), size_t(between));
    EXPECT_NEAR(r->repeatTimes[size_t(between)], last + 1.0 / fps, 1e-6);
}

TEST(TrackWriter, RealMovieEndsAtTheStopWithPicturesAFrameApart)
{
    const auto every = [](int fps, int count) {
        std::vector<double> times;
        for (int i = 0; i < count; ++i)
            times.push_back(double(i) / fps);
        return times;
    };
    const struct {
        int fps;
        std::vector<double> pictures;
        double stop;
        bool stopKnownFirst; // the stop came before the last pictures were written
    } cases[] = {
        {2, {0.0, 0.5, 1.0, 1.5, 2.0, 2.5}, 2.7, false},
        {1, {0.0, 1.0, 2.0, 3.0, 4.0}, 4.05, false},
        {1, {0.0}, 3.3, false},
        {2, {0.0, 0.5, 1.0, 1.5, 2.0, 2.5}, 2.2, true},
        {30, every(30, 16), 0.5 + 0.01, false},
        {30, every(30, 16), 0.5 + 0.05, false},
        {30, every(30, 16), 0.5 + 0.09, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.fps << " fps, stop at " << c.stop);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("screen.mov"));
        TrackWriter writer(QStringLiteral("screen"), path, screenKind(c.fps));
        if (c.stopKnownFirst)
            writer.endAt(300.0 + c.stop);
        for (double t : c.pictures) {
            auto picture = frame(300.0 + t, 160, 120);
            picture.duration = 1.0 / c.fps;
            writer.append(picture);
            writer.queue().sync([] {});
        }
        writer.finish(300.0 + c.stop);
        media::MediaReader reader(path);
        EXPECT_NEAR(reader.info().duration, c.stop, 0.002);
        std::optional<double> before;
        while (auto picture = reader.nextPicture(16, 12)) {
            if (before) {
                EXPECT_GE(picture->time - *before, 1.0 / c.fps - 1.0 / 90000) << "at " << picture->time;
            }
            // On the pictures' beat (within a tick of the track's clock).
            const double frames = picture->time * c.fps;
            EXPECT_NEAR(frames, std::round(frames), c.fps / 90000.0) << "at " << picture->time;
            before = picture->time;
        }
    }
}
