// Waveform peaks: buckets counted from the duration, sound placed by its
// offset from the screen, silence when there is no sound to read.
#include "EditorKit/testing/TestBundle.h"
#include "EditorKit/timeline/Waveform.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <algorithm>

using namespace orlentis;

TEST(Waveform, BurstLandsInTheBucketOfItsScreenTime)
{
    QTemporaryDir dir;
    TestBundle recipe;
    recipe.screenSize = {64, 36};
    recipe.seconds = 4;
    recipe.camera = false;
    recipe.micOffset = 1.0; // the microphone started a second after the screen
    recipe.beepAt = 1.05; // its own 0.05 s
    recipe.toneLevel = 0;
    recipe.flashAt = -1;
    const auto manifest = writeTestBundle(dir.path(), recipe);
    const auto peaks = Waveform::peaks({dir.path(), manifest}, 4, 0.5);
    ASSERT_EQ(peaks.size(), 8u);
    EXPECT_EQ(std::max_element(peaks.begin(), peaks.end()) - peaks.begin(), 2);
    EXPECT_FLOAT_EQ(peaks[2], 1.0f);
    EXPECT_LT(peaks[0], 0.01f);
    EXPECT_LT(peaks[1], 0.01f);
    EXPECT_LT(peaks[5], 0.01f);
}

TEST(Waveform, OnlyAScreenGivesZeros)
{
    QTemporaryDir dir;
    TestBundle recipe;
    recipe.screenSize = {64, 36};
    recipe.seconds = 1;
    recipe.camera = false;
    recipe.mic = false;
    const auto manifest = writeTestBundle(dir.path(), recipe);
    const auto peaks = Waveform::peaks({dir.path(), manifest}, 10, 0.05);
    EXPECT_EQ(peaks, std::vector<float>(200, 0.0f));
    EXPECT_EQ(Waveform::peaks({dir.path(), manifest}, 0, 0.05).size(), 1u);
}

TEST(Waveform, SamplesBeforeZeroCountOnlyWithinOneBucket)
{
    std::vector<float> buckets(4, 0.0f);
    // 0.3 s of samples from −0.25 s; bucket 0 reaches back to −0.1 s.
    std::vector<float> samples(2400, 0.2f);
    std::fill(samples.begin(), samples.begin() + 1200, 0.9f); // −0.25 … −0.1 s: dropped
    std::fill(samples.begin() + 1300, samples.begin() + 1400, 0.6f); // −0.0875 … −0.075 s: bucket 0
    Waveform::accumulate(samples.data(), int64_t(samples.size()), -0.25, 0.1, buckets);
    EXPECT_FLOAT_EQ(buckets[0], 0.6f);
    EXPECT_FLOAT_EQ(buckets[1], 0.0f);
}
