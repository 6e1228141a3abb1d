// Cutting sound into utterances at its pauses: bursts of tone stand for
// speech, and the pieces must hold each burst whole with a little room,
// join bursts across short gaps, ignore clicks and stay within a length.
#include "speech/SilenceSplitter.h"

#include <gtest/gtest.h>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

using namespace orlentis;

namespace {

// Feeds made-up sound through the splitter and checks the sample positions of the pieces it
// returns. Burst lists in seconds become 16 kHz samples in sound(), split() hands these to one
// splitter in chunks and asks for the pieces after the last chunk, and seconds() turns expected
// times into the same sample units. One test compares pieces with a table of expected cuts, the
// other checks rules that must hold for speech without a pause.
constexpr int rate = 16000;

struct Burst {
    double start, end; // seconds
};

// `seconds` of sound with tone bursts of `amplitude`, over a steady hiss at
// `noise` (dBFS).
std::vector<int16_t> sound(double seconds, const std::vector<Burst>& bursts, double noise = -200, double amplitude = 8000)
{
    std::vector<int16_t> samples(size_t(seconds * rate));
    std::mt19937 random(7);
    // The level in dBFS becomes a standard deviation in sample units: -45 gives about 184, while
    // -200 gives a few millionths, which rounds to pure silence.
    std::normal_distribution<double> hiss(0, std::pow(10, noise / 20) * 32768);
    for (size_t i = 0; i < samples.size(); ++i) {
        const double t = double(i) / rate;
        double value = hiss(random);
        for (const Burst& burst : bursts)
            if (t >= burst.start && t < burst.end)
                value += amplitude * std::sin(2 * std::numbers::pi * 300 * t);
        // Clamped before the cast, because a sum beyond 16 bits would otherwise wrap to the
        // opposite sign.
        samples[i] = int16_t(std::clamp(std::lround(value), -32768L, 32767L));
    }
    return samples;
}

QList<SilenceSplitter::Piece> split(const std::vector<int16_t>& samples, size_t chunk = 1000)
{
    SilenceSplitter splitter;
    // The last chunk holds whatever is left: 800000 samples in chunks of 4096 end with one of
    // 1280.
    for (size_t at = 0; at < samples.size(); at += chunk)
        splitter.add(std::span(samples).subspan(at, std::min(chunk, samples.size() - at)));
    return splitter.pieces();
}

SilenceSplitter::Piece seconds(double start, double end)
{
    return {std::llround(start * rate), std::llround(end * rate)};
}

} // namespace

TEST(SilenceSplitter, CutsAtPausesAndKeepsRoomAroundSpeech)
{
    struct Case {
        const char* name;
        double length;
        std::vector<Burst> bursts;
        double noise;
        QList<SilenceSplitter::Piece> expected; // 0.2 s of room on either side
        double amplitude = 8000;
    };
    // A gap of 0.3 s is bridged while one of 1 s cuts, and a burst of 0.03 s counts as a click.
    const Case cases[] = {
        {"two phrases", 5, {{1.0, 2.0}, {3.0, 4.0}}, -200, {seconds(0.8, 2.2), seconds(2.8, 4.2)}},
        {"a short gap is bridged", 4, {{1.0, 1.6}, {1.9, 2.5}}, -200, {seconds(0.8, 2.7)}},
        {"room ends at the ends", 2, {{0.05, 0.6}, {1.5, 2.0}}, -200, {seconds(0, 0.8), seconds(1.3, 2.0)}},
        {"a click is not speech", 3, {{1.0, 1.03}, {2.0, 2.5}}, -200, {seconds(1.8, 2.7)}},
        {"over a steady hiss", 5, {{1.0, 2.0}, {3.0, 4.0}}, -45, {seconds(0.8, 2.2), seconds(2.8, 4.2)}},
        {"a quiet microphone (-61 dBFS)", 5, {{1.0, 2.0}, {3.0, 4.0}}, -200, {seconds(0.8, 2.2), seconds(2.8, 4.2)}, 40},
        {"silence only", 3, {}, -200, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<SilenceSplitter::Piece> pieces = split(sound(c.length, c.bursts, c.noise, c.amplitude));
        ASSERT_EQ(pieces.size(), c.expected.size());
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            // The tolerance is 0.02 s, or 320 samples.
            EXPECT_NEAR(pieces[i].start, c.expected[i].start, 0.02 * rate) << i;
            EXPECT_NEAR(pieces[i].end, c.expected[i].end, 0.02 * rate) << i;
        }
    }
}

TEST(SilenceSplitter, CutsEndlessSpeechIntoBoundedPiecesThatCoverItAll)
{
    const std::vector<int16_t> samples = sound(50, {{0, 50}});
    const QList<SilenceSplitter::Piece> pieces = split(samples, 4096);
    // With at most 20 s to a piece, 50 s need three or more.
    ASSERT_GE(pieces.size(), 3);
    EXPECT_EQ(pieces.first().start, 0);
    EXPECT_EQ(pieces.last().end, int64_t(samples.size()));
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        EXPECT_LE(pieces[i].end - pieces[i].start, 20 * rate);
        EXPECT_GT(pieces[i].end, pieces[i].start);
        if (i > 0) {
            // No gap and no overlap: with the first start and last end checked above, this proves
            // that every sample is in exactly one piece.
            EXPECT_EQ(pieces[i].start, pieces[i - 1].end);
        }
    }
}
