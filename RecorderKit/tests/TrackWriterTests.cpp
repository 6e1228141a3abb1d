// The track writer against a recording stand-in for its movie file: set-up
// from the first sample, pauses, the never-waiting backlog, finishing at the
// common end time; and one real movie file.
#include "RecorderKit/TrackWriter.h"

#include "MediaKit/MediaReader.h"

#include <QDir>
#include <QTemporaryDir>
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
    std::vector<std::pair<double, int>> audioChunks; // time, frames
    bool finished = false;
    int created = 0;
    // While set, every append waits for it to be cleared.
    bool stalled = false;
    std::condition_variable resumed;
};

class RecordingOutput : public TrackOutput {
public:
    explicit RecordingOutput(std::shared_ptr<Recorded> r)
        : m_r(std::move(r))
    {
    }
    void start() override { }
    bool appendVideo(const media::FrameView&, double seconds) override
    {
        std::unique_lock lock(m_r->mutex);
        m_r->resumed.wait(lock, [&] { return !m_r->stalled; });
        m_r->videoTimes.push_back(seconds);
        return true;
    }
    void appendAudio(const float*, int frames, double seconds) override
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
    EXPECT_EQ(r->video->averageBitRate, 2764800);
    EXPECT_EQ(r->video->maxKeyFrameInterval, 60);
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

TEST(TrackWriter, FinishingExtendsOnlyToALaterEnd)
{
    for (const double end : {0.5, 1.0, 3.0}) {
        auto r = std::make_shared<Recorded>();
        TrackWriter writer(QStringLiteral("screen"), QStringLiteral("/nowhere/screen.mov"), screenKind(), recordingFactory(r));
        writer.append(frame(0.0));
        writer.append(frame(0.9)); // the last sample ends at 1.0
        writer.finish(end);
        if (end <= 1.0) {
            EXPECT_EQ(r->videoTimes.size(), 2u) << end;
        } else {
            ASSERT_EQ(r->videoTimes.size(), 3u);
            EXPECT_NEAR(r->videoTimes[2], 2.9, 1e-9) << "the last picture again, lasting to the end";
        }
    }
    auto r = std::make_shared<Recorded>();
    TrackWriter writer(QStringLiteral("system"), QStringLiteral("/nowhere/system.mov"), TrackWriter::Kind::audio(), recordingFactory(r));
    writer.append(sound(5.0)); // 10 ms
    writer.finish(5.5);
    ASSERT_EQ(r->audioChunks.size(), 2u);
    EXPECT_NEAR(r->audioChunks[1].first, 0.01, 1e-9);
    EXPECT_EQ(r->audioChunks[1].second, 23520) << "silence up to the end";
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
