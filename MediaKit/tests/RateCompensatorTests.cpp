// Sound passed through at its own rate, and moved by a few frames spread
// over many without a click.
#include "MediaKit/RateCompensator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace orlentis::media;

TEST(RateCompensator, AddsOrTakesOutTheFramesAskedWithoutAClick)
{
    constexpr int rate = 48000;
    for (const int frames : {0, 48, -48}) {
        SCOPED_TRACE(frames);
        RateCompensator compensator(rate, 2);
        if (frames != 0)
            compensator.compensate(frames, 96000);
        int64_t in = 0;
        int64_t out = 0;
        float previous = 0;
        double steepest = 0;
        // 3 s of a 440 Hz sine in 1024-frame blocks.
        for (int block = 0; block < 3 * rate / 1024; ++block) {
            std::vector<float> samples(2048);
            for (int i = 0; i < 1024; ++i)
                samples[size_t(2 * i)] = samples[size_t(2 * i + 1)] = float(0.5 * std::sin(2 * std::numbers::pi * 440 * double(in + i) / rate));
            in += 1024;
            const auto result = compensator.process(samples);
            for (size_t i = 0; i < result.size(); i += 2) {
                if (out + int64_t(i / 2) > 64)
                    steepest = std::max(steepest, double(std::abs(result[i] - previous)));
                previous = result[i];
            }
            out += int64_t(result.size() / 2);
        }
        EXPECT_NEAR(double(out + compensator.delayFrames() - in), frames, 2);
        // A sine's steepest step between samples, with a hair to spare.
        EXPECT_LT(steepest, 0.5 * 2 * std::numbers::pi * 440 / rate * 1.05);
    }
}
