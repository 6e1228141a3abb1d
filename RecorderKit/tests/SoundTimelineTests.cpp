// Where a capture's sound goes on the host clock, from the blocks a stream
// reads, with no server and no clock: every block handed on starts where the
// one before it ended (the time before the sound, the time between two
// devices, the time while none is recorded and what the server lost are
// silence, a second at most to a block), and the sound lies where the
// server heard it.
#include "SoundTimeline.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orlentis::timeline {

constexpr int rate = SoundTimeline::sampleRate;
constexpr int blockFrames = 480; // 10 ms

struct Handed {
    std::vector<MediaSample> samples;
    std::vector<std::pair<double, double>> losses; // at, seconds
};

// What a recording hands on, steps given in order.
class Recording {
public:
    explicit Recording(double connectedAt)
        : m_timeline(
            1, connectedAt, true, [this](MediaSample s) { m_run.samples.push_back(std::move(s)); },
            [this](double at, double seconds) { m_run.losses.emplace_back(at, seconds); })
    {
    }
    // The device's blocks heard from `from` for `seconds`, each arriving
    // 12 ms after it was first heard; `lostAt` (seconds after `from`): the
    // server lost 100 ms of sound there.
    void sound(double from, double seconds, std::optional<double> lostAt = std::nullopt)
    {
        const int blocks = int(std::lround(seconds * rate / blockFrames));
        for (int k = 0; k < blocks; ++k) {
            double heard = from + double(k) * blockFrames / rate;
            SoundBlock block;
            if (lostAt && std::abs(double(k) * blockFrames / rate - *lostAt) < 0.005) {
                block.lostBefore = rate / 10;
                m_lost += 0.1;
            }
            heard += m_lost;
            block.samples.assign(blockFrames, 0.5f);
            block.frames = blockFrames;
            block.heard = heard;
            block.arrival = heard + 0.012;
            m_timeline.read(block);
            m_timeline.release(block.arrival, false);
        }
    }
    // No device from `from` for `seconds`, the capture looking twice a second.
    void nothing(double from, double seconds)
    {
        for (double now = from; now < from + seconds; now += 0.5) {
            m_timeline.silenceUntil(now);
            m_timeline.release(now, false);
        }
    }
    SoundTimeline& timeline() { return m_timeline; }
    const Handed& finish()
    {
        m_timeline.finish();
        return m_run;
    }

private:
    Handed m_run;
    double m_lost = 0;
    SoundTimeline m_timeline;
};

// The run's samples, one after another: each starts where the one before
// it ended (to the frame), none longer than a second; where it starts and
// ends, and where its sound (the blocks' level, not silence) begins and ends.
struct Shape {
    double start = 0;
    double end = 0;
    std::vector<std::pair<double, double>> sound;
};
Shape shapeOf(const Handed& run)
{
    Shape shape;
    EXPECT_FALSE(run.samples.empty());
    if (run.samples.empty())
        return shape;
    shape.start = run.samples.front().presentationTime;
    double end = shape.start;
    bool inSound = false;
    double soundFrom = 0;
    for (const MediaSample& sample : run.samples) {
        EXPECT_NEAR(sample.presentationTime, end, 1.0 / rate) << "a break or an overlap at " << end;
        EXPECT_LE(sample.sound->frameCount(), rate);
        const auto& values = sample.sound->samples;
        for (size_t i = 0; i < values.size(); ++i) {
            const double at = sample.presentationTime + double(i) / rate;
            const bool loud = std::abs(values[i]) > 0.25f;
            if (loud && !inSound) {
                inSound = true;
                soundFrom = at;
            }
            if (!loud && inSound && std::abs(values[i]) < 0.01f) {
                shape.sound.emplace_back(soundFrom, at);
                inSound = false;
            }
        }
        end = sample.endTime();
    }
    if (inSound)
        shape.sound.emplace_back(soundFrom, end);
    shape.end = end;
    return shape;
}

// The resampler that takes out drift holds a few frames back: the sound
// lies this much after where it was heard, and its edges are that soft.
constexpr double resampler = 0.002;

TEST(SoundTimeline, ATrackStartsAtTheConnectionWithSilenceUpToItsSound)
{
    const struct {
        const char* name;
        double soundFrom;
        double trackStart;
    } cases[] = {
        {"sound a second after the connection", 101.0, 100.0},
        {"sound 30 ms after the connection", 100.03, 100.03},
        {"sound 60 ms after the connection", 100.06, 100.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recording recording(100.0);
        recording.sound(c.soundFrom, 5);
        const Shape shape = shapeOf(recording.finish());
        EXPECT_NEAR(shape.start, c.trackStart, resampler);
        ASSERT_EQ(shape.sound.size(), 1u);
        EXPECT_NEAR(shape.sound[0].first, c.soundFrom, resampler);
        EXPECT_NEAR(shape.sound[0].second, c.soundFrom + 5, resampler);
    }
}

TEST(SoundTimeline, SoundTheServerLostIsSilenceOfItsLengthAndTold)
{
    Recording recording(100.0);
    recording.sound(100.0, 4, 3.0);
    const Handed& run = recording.finish();
    const Shape shape = shapeOf(run);
    ASSERT_EQ(run.losses.size(), 1u);
    EXPECT_NEAR(run.losses[0].first, 103.0, resampler);
    EXPECT_NEAR(run.losses[0].second, 0.1, 1e-9);
    ASSERT_EQ(shape.sound.size(), 2u);
    EXPECT_NEAR(shape.sound[0].second, 103.0, resampler);
    EXPECT_NEAR(shape.sound[1].first, 103.1, resampler);
    EXPECT_NEAR(shape.end, 104.1, resampler);
}

TEST(SoundTimeline, ACycleMissedWhoseSoundCameInALaterReadLeavesNoHole)
{
    // PipeWire's cycles of 1024 frames, each read as the next begins; the
    // reader missed the one at 2 s, whose sound came with the next read (the
    // stream told nothing lost): the sound runs on whole, where it was heard.
    Recording recording(100.0);
    constexpr int cycle = 1024;
    const int cycles = 4 * rate / cycle;
    const int missed = 2 * rate / cycle;
    for (int k = 0; k < cycles; ++k) {
        if (k == missed)
            continue;
        for (const int read : k == missed + 1 ? std::vector<int> {missed, k} : std::vector<int> {k}) {
            SoundBlock block;
            block.samples.assign(cycle, 0.5f);
            block.frames = cycle;
            block.heard = 100.0 + double(read) * cycle / rate;
            block.arrival = 100.0 + double(k + 1) * cycle / rate + 0.001;
            recording.timeline().read(block);
        }
        recording.timeline().release(100.0 + double(k + 1) * cycle / rate, false);
    }
    const Handed& run = recording.finish();
    EXPECT_TRUE(run.losses.empty());
    const Shape shape = shapeOf(run);
    ASSERT_EQ(shape.sound.size(), 1u);
    EXPECT_NEAR(shape.sound[0].first, 100.0, resampler);
    EXPECT_NEAR(shape.sound[0].second, 100.0 + double(cycles) * cycle / rate, resampler);
}

TEST(SoundTimeline, WhileNoDeviceIsRecordedSilenceRunsOnASecondBehind)
{
    // A microphone that went away 5 s in, in a recording stopped at 120 s:
    // silence follows as the time passes, a second at a time, not all at
    // the stop.
    Recording recording(100.0);
    recording.sound(100.0, 5);
    recording.timeline().leave();
    recording.nothing(105.0, 115);
    const Handed& run = recording.finish();
    const Shape shape = shapeOf(run);
    ASSERT_EQ(shape.sound.size(), 1u);
    EXPECT_NEAR(shape.sound[0].second, 105.0, resampler);
    EXPECT_NEAR(shape.end, 220.0 - 0.5 - SoundTimeline::silenceLagSeconds, 1.0 / rate);
}

TEST(SoundTimeline, TheNextDeviceRunsOnFromTheLastWithSilenceBetween)
{
    // The system sound's output went away at 3 s; another one came at 6 s,
    // its sound heard from 6.2 s.
    Recording recording(100.0);
    recording.sound(100.0, 3);
    recording.timeline().leave();
    recording.nothing(103.0, 3);
    recording.timeline().follow();
    recording.sound(106.2, 5);
    const Shape shape = shapeOf(recording.finish());
    ASSERT_EQ(shape.sound.size(), 2u);
    EXPECT_NEAR(shape.sound[0].second, 103.0, resampler);
    EXPECT_NEAR(shape.sound[1].first, 106.2, resampler);
    EXPECT_NEAR(shape.end, 111.2, resampler);
}

} // namespace orlentis::timeline
