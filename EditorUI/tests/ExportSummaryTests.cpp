// The export panel's frame-rate choices and summary texts for the choices
// people make most: movie and GIF rates against the recording's rate, the
// GIF size cap and the size estimate's text.
#include "inspector/ExportSummary.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

using namespace orlentis;
using Format = ExportSettings::Format;
using Size = ExportSettings::Size;

// Each row is checked twice: the list of rates offered for a format and source rate, and the
// single rate shown for the same settings.
TEST(ExportSummary, FrameRateChoicesNeverExceedTheRecording)
{
    struct Case {
        Format format;
        int source;
        QList<int> choices;
        // Empty means no rate was set, so the shown rate has to be derived from format and source.
        std::optional<int> set;
        int shown;
    };
    // The shown rate need not be among the choices: a GIF from a 12 fps source offers only 10 but
    // shows 12. A source rate of 0 still yields 1, not an empty list or a zero rate.
    const Case cases[] = {
        {Format::mp4, 30, {30}, std::nullopt, 30},
        {Format::mov, 30, {30}, std::nullopt, 30},
        {Format::mp4, 60, {30, 60}, std::nullopt, 60},
        {Format::gif, 60, {10, 15, 24}, std::nullopt, 15},
        {Format::mp4, 120, {30, 60, 120}, std::nullopt, 120},
        {Format::mp4, 50, {30, 50}, 60, 60}, // the set rate is not offered: no segment marked
        {Format::gif, 12, {10}, std::nullopt, 12},
        {Format::mp4, 0, {1}, std::nullopt, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(frameRateChoices(c.format, c.source), c.choices) << rawValue(c.format).toStdString() << " " << c.source;
        const ExportSettings settings(c.format, Size::original, c.set);
        EXPECT_EQ(shownFrameRate(settings, c.source), c.shown) << rawValue(c.format).toStdString() << " " << c.source;
    }
}

TEST(ExportSummary, DimensionsAndEstimates)
{
    const QSizeF canvas(1920, 1080);
    EXPECT_EQ(dimensionsText({Format::mp4, Size::original}, canvas), QString::fromUtf8("1920 × 1080"));
    EXPECT_EQ(dimensionsText({Format::mp4, Size::hd}, canvas), QString::fromUtf8("1280 × 720"));
    // For GIF the chosen size makes no difference on this canvas: 3840 × 2160 comes out as 960 ×
    // 540 for each one.
    for (Size size : allExportSizes())
        EXPECT_EQ(dimensionsText({Format::gif, size}, QSizeF(3840, 2160)), QString::fromUtf8("960 × 540"));

    // A megabyte is 1,000,000 bytes here: 11.98 rounds to 12, while dividing by 1,048,576 would
    // give about 11.4.
    EXPECT_EQ(estimateText(11984000.7), QString::fromUtf8("≈ 12 MB"));
    EXPECT_EQ(estimateText(1300000), orlentis::testing::shownNumbers(QString::fromUtf8("≈ 1.3 MB")));
    EXPECT_EQ(estimateText(std::nullopt), QStringLiteral("Unknown"));
}

TEST(ExportSummary, ProgressIsCutToWholePercent)
{
    // Rounding would turn 42.6 into 43, and 99.9 into 100 before the work is complete.
    EXPECT_EQ(progressText(QString::fromUtf8("Exporting… "), 0.426), QString::fromUtf8("Exporting… 42%"));
    EXPECT_EQ(progressText(QString::fromUtf8("Exporting… "), 0.999), QString::fromUtf8("Exporting… 99%"));
    EXPECT_EQ(progressText(QString::fromUtf8("Exporting… "), 1), QString::fromUtf8("Exporting… 100%"));
}
