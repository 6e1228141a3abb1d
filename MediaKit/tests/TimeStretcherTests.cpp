// Speed change without pitch change: length scaled by the tempo, the pitch
// kept, and no delay of its own, for both filter chains; a tempo with a
// fraction read as written whatever the locale the tests run under.
#include "MediaKit/TimeStretcher.h"

#include <gtest/gtest.h>
#include <cmath>
#include <vector>

using namespace orlentis::media;

namespace {

constexpr int rate = 48000;

// Stereo: a 440 Hz tone with a short loud click at `clickAt` frames.
std::vector<float> toneWithClick(int frames, int clickAt)
{
    std::vector<float> samples(size_t(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        float v = float(0.3 * std::sin(2 * M_PI * 440.0 * i / rate));
        if (i >= clickAt && i < clickAt + 240)
            v = float(0.95 * std::sin(2 * M_PI * 3000.0 * (i - clickAt) / rate));
        samples[size_t(i) * 2] = samples[size_t(i) * 2 + 1] = v;
    }
    return samples;
}

std::vector<float> stretch(TimeStretcher& stretcher, const std::vector<float>& input)
{
    std::vector<float> output;
    std::vector<float> block(2048 * 2);
    const int frames = int(input.size() / 2);
    for (int at = 0; at < frames; at += 1000) {
        stretcher.push(input.data() + size_t(at) * 2, std::min(1000, frames - at));
        while (const int got = stretcher.pull(block.data(), 2048))
            output.insert(output.end(), block.begin(), block.begin() + got * 2);
    }
    stretcher.finish();
    while (const int got = stretcher.pull(block.data(), 2048))
        output.insert(output.end(), block.begin(), block.begin() + got * 2);
    return output;
}

// Frequency from zero crossings of the left channel over [from, to).
double frequency(const std::vector<float>& s, int from, int to)
{
    int crossings = 0;
    for (int i = from + 1; i < to; ++i)
        if ((s[size_t(i - 1) * 2] < 0) != (s[size_t(i) * 2] < 0))
            ++crossings;
    return crossings / 2.0 / (double(to - from) / rate);
}

} // namespace

TEST(TimeStretcher, KeepsPitchAndTimingAtEveryTempo)
{
    const int frames = 3 * rate;
    const int clickAt = 2 * rate;
    const auto input = toneWithClick(frames, clickAt);
    for (const auto algorithm : {TimeStretcher::Algorithm::rubberband, TimeStretcher::Algorithm::atempo}) {
        if (algorithm == TimeStretcher::Algorithm::rubberband && TimeStretcher::bestAlgorithm() != algorithm)
            continue; // this FFmpeg has no rubberband
        for (const double tempo : {0.25, 0.5, 2.0, 4.0}) {
            SCOPED_TRACE(::testing::Message() << (algorithm == TimeStretcher::Algorithm::rubberband ? "rubberband" : "atempo")
                                              << " at " << tempo);
            TimeStretcher stretcher(rate, 2, tempo, algorithm);
            const auto output = stretch(stretcher, input);
            // All of it comes out (and a little silence after).
            const int produced = int(output.size() / 2);
            EXPECT_GE(produced, frames / tempo);
            // The tone before the click, away from the edges.
            const int toneEnd = int(clickAt / tempo) - rate / 20;
            EXPECT_NEAR(frequency(output, toneEnd / 4, toneEnd), 440, 5);
            // The click comes out where its input time says, within 10 ms
            // (a frame, 33 ms, slowed down: the analysis windows are longer).
            int loudest = 0;
            for (int i = 0; i < produced; ++i)
                if (std::abs(output[size_t(i) * 2]) > std::abs(output[size_t(loudest) * 2]))
                    loudest = i;
            EXPECT_NEAR(loudest, (clickAt + 120) / tempo, rate * (tempo < 1 ? 0.033 : 0.01));
        }
    }
}

// The tempo reaches the filters as text: 1.5 must read as 1.5 also where
// the user's numbers have a decimal comma (the test command runs this once
// more under one).
TEST(TimeStretcher, ATempoWithAFractionIsReadAsWritten)
{
    const int frames = 3 * rate;
    const auto input = toneWithClick(frames, frames);
    for (const auto algorithm : {TimeStretcher::Algorithm::rubberband, TimeStretcher::Algorithm::atempo}) {
        if (algorithm == TimeStretcher::Algorithm::rubberband && TimeStretcher::bestAlgorithm() != algorithm)
            continue;
        for (const double tempo : {0.75, 1.5}) {
            SCOPED_TRACE(::testing::Message() << (algorithm == TimeStretcher::Algorithm::rubberband ? "rubberband" : "atempo")
                                              << " at " << tempo);
            TimeStretcher stretcher(rate, 2, tempo, algorithm);
            const auto output = stretch(stretcher, input);
            // The tone lasts its length divided by the tempo (then a little silence).
            int lastLoud = int(output.size() / 2) - 1;
            while (lastLoud > 0 && std::abs(output[size_t(lastLoud) * 2]) < 0.05f)
                --lastLoud;
            EXPECT_NEAR(lastLoud, frames / tempo, rate * 0.05);
        }
    }
}
