// Export settings: output sizes, frame rates, presets and the
// settings' file form.
#include "RecordingBundle/JsonCoding.h"
#include "EditorKit/export/ExportSettings.h"
#include "EditorKit/testing/Printing.h"

#include <gtest/gtest.h>

using namespace orlentis;
using Format = ExportSettings::Format;
using Size = ExportSettings::Size;

TEST(ExportSettings, RenderSize)
{
    // The canvas is taller than the GIF and 720 limits, so those cases scale down by height and
    // then drop to an even width: 3024 × 540 / 1964 is 831.4, which gives 830, and 3024 × 720 /
    // 1964 is 1108.6, which gives 1108. A GIF stops at 540 high whichever size is asked for.
    const QSizeF canvas(3024, 1964);
    const struct {
        Format format;
        Size size;
        QSize expected;
    } cases[] = {
        {Format::mp4, Size::original, {3024, 1964}},
        {Format::gif, Size::original, {830, 540}},
        {Format::gif, Size::uhd, {830, 540}},
        {Format::gif, Size::hd, {830, 540}},
        {Format::mp4, Size::hd, {1108, 720}},
        {Format::mov, Size::uhd, {3024, 1964}}, // never enlarged
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExportSettings(c.format, c.size).renderSize(canvas), c.expected)
            << rawValue(c.format).toStdString() << " " << rawValue(c.size).toStdString();
}

TEST(ExportSettings, FrameRateNeverSmootherThanRecorded)
{
    // Without a rate of its own, a GIF takes 15 and an MP4 follows the source. The source then
    // caps the result, so 60 asked of a 30 fps recording gives 30. A source rate of 0 still gives
    // 1, which keeps frame durations finite.
    const struct {
        Format format;
        std::optional<int> fps;
        int source;
        int expected;
    } cases[] = {
        {Format::gif, {}, 60, 15},
        {Format::gif, {}, 24, 15},
        {Format::gif, {}, 10, 10},
        {Format::mp4, 60, 30, 30},
        {Format::mp4, 30, 0, 1},
        {Format::mp4, {}, 48, 48},
    };
    // On failure, -1 stands for a case that sets no rate.
    for (const auto& c : cases)
        EXPECT_EQ(ExportSettings(c.format, Size::original, c.fps).frameRate(c.source), c.expected)
            << c.source << " " << c.fps.value_or(-1);
}

TEST(ExportSettings, PresetsTitlesAndDetails)
{
    const auto& presets = ExportSettings::presets();
    // Stops the test here on a wrong count, because the lookups below index into the list.
    ASSERT_EQ(presets.size(), 5);
    EXPECT_EQ(presets[1].name, "Video sites (MP4, 1080p, 60 fps)");
    EXPECT_EQ(presets[1].settings, ExportSettings(Format::mp4, Size::fullHD, 60));
    EXPECT_EQ(presets.last().name, "GIF (15 fps)");
    EXPECT_EQ(presets.last().settings, ExportSettings(Format::gif, Size::hd, 15));
    EXPECT_EQ(presets.first().settings, ExportSettings(Format::mov, Size::original));
    EXPECT_EQ(title(Format::mov), "MOV");
    EXPECT_EQ(detail(Format::mov), "HEVC: smaller files; not every player plays them.");
    EXPECT_EQ(title(Size::original), "Original");
    EXPECT_EQ(rawValue(Size::uhd), "4K");
}

TEST(ExportSettings, FileFormRoundTripsAndRejectsUnknownValues)
{
    for (const auto& preset : ExportSettings::presets())
        EXPECT_EQ(ExportSettings::fromJson(preset.settings.toJson()), preset.settings) << preset.name.toStdString();
    // An unset rate is a value of its own: its key is left out of the file, and both equality and
    // the hash tell it from 30.
    const ExportSettings noRate(Format::mov, Size::original);
    EXPECT_FALSE(noRate.toJson().contains("fps"));
    EXPECT_NE(noRate, ExportSettings(Format::mov, Size::original, 30));
    EXPECT_NE(qHash(noRate), qHash(ExportSettings(Format::mov, Size::original, 30)));
    EXPECT_THROW(ExportSettings::fromJson(QJsonObject {{"format", "webm"}, {"size", "4K"}}), DecodingError);
    // Raw values match by exact case, so "4k" is not "4K".
    EXPECT_THROW(ExportSettings::fromJson(QJsonObject {{"format", "mp4"}, {"size", "4k"}}), DecodingError);
    // The size is required, while a missing rate is accepted, as the first preset's round trip
    // shows.
    EXPECT_THROW(ExportSettings::fromJson(QJsonObject {{"format", "mp4"}}), DecodingError);
}
