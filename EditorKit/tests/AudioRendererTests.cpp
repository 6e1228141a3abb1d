// The timeline's sound rendered from real files: exactly as long as the
// edit, sound where the screen recorded the same moment, and seeking to a
// time gives the samples that playing through gives there.
#include "EditorKit/testing/TestBundle.h"
#include "EditorKit/timeline/AudioRenderer.h"
#include "EditorKit/timeline/EditTimeline.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cmath>

using namespace orlentis;

TEST(AudioRenderer, PlacesStretchesAndSeeksToTheSample)
{
    QTemporaryDir dir;
    TestBundle recipe;
    recipe.screenSize = {64, 36};
    recipe.camera = false;
    recipe.micOffset = 0.25;
    recipe.beepAt = 1.0;
    const auto manifest = writeTestBundle(dir.path(), recipe);
    EditModel edit(5, true, Background());
    edit.segments = {{0.5, 2, 1}, {3, 5, 2}, {4.9, 5, 1}};
    const EditTimeline timeline
        = EditTimeline::build({dir.path(), manifest}, edit, QSize(64, 36), nullptr, std::nullopt);
    AudioRenderer renderer(timeline);
    ASSERT_TRUE(renderer.hasSound());
    EXPECT_EQ(renderer.frameCount(), int64_t(std::llround(ticks::toSeconds(timeline.duration) * 48000)));
    EXPECT_EQ(renderer.frameCount(), 2.6 * 48000);

    std::vector<float> all(size_t(renderer.frameCount()) * 2 + 1000);
    int64_t total = 0;
    while (const int got = renderer.render(all.data() + total * 2, 1000))
        total += got;
    EXPECT_EQ(total, renderer.frameCount());
    // The beep at source 1.0 s plays at output 0.5 s.
    int64_t beep = 0;
    while (beep < total && std::abs(all[size_t(beep) * 2]) < 0.4f)
        ++beep;
    EXPECT_NEAR(double(beep) / 48000, 0.5, 0.002);

    renderer.seek(24000 + 123);
    std::vector<float> part(4800 * 2);
    ASSERT_EQ(renderer.render(part.data(), 4800), 4800);
    for (size_t i = 0; i < part.size(); ++i)
        ASSERT_FLOAT_EQ(part[i], all[size_t(24000 + 123) * 2 + i]) << i;
}
