// The clip block, the time ruler and the time and speed texts: which film
// strip picture each tile shows, when badge and length label appear, tick
// spacing and labels, their anchoring at the ends, and extreme edits that
// must not loop or overflow.
#include "EditorUI/views/ClipView.h"
#include "views/TimeRuler.h"
#include "EditorUI/views/TimeText.h"
#include "OrlentisCore/ByteCount.h"
#include "inspector/InspectorTexts.h"
#include "testsupport/TestSupport.h"

#include <QLocale>
#include <QPainter>
#include "EditorKit/testing/Printing.h"

#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <limits>
#include <tuple>

using namespace orlentis;

namespace {

TEST(TimeTextTest, MinutesSecondsAndCutTenths)
{
    const QList<std::pair<double, QString>> cases = {
        {0, "00:00.0"},
        {65.37, "01:05.3"},
        {59.99, "00:59.9"},
        {3725.35, "62:05.3"},
        {-3, "00:00.0"},
        {83.47, "01:23.4"},
        {3725, "62:05.0"},
        {std::numeric_limits<double>::quiet_NaN(), "00:00.0"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(timeText(seconds), orlentis::testing::shownNumbers(text)) << seconds;
    EXPECT_FALSE(timeText(1e300).isEmpty()); // no overflow
}

TEST(TimeTextTest, ALengthReadsTheSameAsATimeAndAsAClipLabel)
{
    // The transport's and the export panel's length, and the clip block's.
    const QList<std::tuple<double, QString, QString>> cases = {
        {14.37, "00:14.3", "14.3s"},
        {3.4 - 0.4, "00:03.0", "3.0s"},
        {0.7 - 0.4, "00:00.3", "0.3s"},
        {59.99, "00:59.9", "59.9s"},
        {65.37, "01:05.3", "65.3s"},
        {0, "00:00.0", "0.0s"},
    };
    for (const auto& [seconds, time, length] : cases) {
        EXPECT_EQ(timeText(seconds), orlentis::testing::shownNumbers(time)) << seconds;
        EXPECT_EQ(lengthText(seconds), orlentis::testing::shownNumbers(length)) << seconds;
    }
}

TEST(TimeTextTest, SpeedTextFollowsTheLocale)
{
    const QList<std::pair<double, QString>> cases = {
        {2, "2×"},
        {0.75, "0.75×"},
        {1.5, "1.5×"},
        {0.25, "0.25×"},
        {1.25, "1.25×"},
        {4, "4×"},
        {1, "1×"},
    };
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    for (const auto& [factor, text] : cases)
        EXPECT_EQ(speedText(factor), text) << factor;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(speedText(1.5), "1,5×");
    EXPECT_EQ(speedText(3), "3×");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

// Every kind of number the editor shows takes the user's decimal separator.
TEST(ShownNumbersTest, SpeedZoomTimesAndSizesFollowTheUsersLocale)
{
    struct Case {
        const char* what;
        std::function<QString()> text;
        QString c, german;
    };
    const std::vector<Case> cases {
        {"speed", [] { return speedText(1.5); }, "1.5×", "1,5×"},
        {"speed after a cut", [] { return speedText(2 - 1e-9); }, "2×", "2×"},
        {"zoom", [] { return factorText(1.8); }, "1.8×", "1,8×"},
        {"time", [] { return timeText(2.04); }, "00:02.0", "00:02,0"},
        {"length", [] { return lengthText(14.37); }, "14.3s", "14,3s"},
        {"size", [] { return formatByteCount(1500000); }, "1.5 MB", "1,5 MB"},
        {"large size", [] { return formatByteCount(2250000000LL); }, "2.25 GB", "2,25 GB"},
        {"percentage", [] { return percentText(0.125); }, "13%", "13%"},
    };
    // Under Arabic (Egypt) the C texts in the locale's own digits and separator.
    for (const QLocale& locale :
        {QLocale::c(), QLocale(QLocale::German, QLocale::Germany), QLocale(QLocale::French), orlentis::testing::arabicLocale()}) {
        const orlentis::testing::ShownLocale shown(locale);
        for (const Case& c : cases) {
            const QString expected = locale == QLocale::c() ? c.c
                : locale.language() == QLocale::Arabic      ? orlentis::testing::shownNumbers(c.c)
                                                            : c.german;
            EXPECT_EQ(c.text(), expected) << c.what << " in " << locale.name().toStdString();
        }
    }
}

TEST(TimeRulerTest, StepIsTheFirstThatPutsTicks70PointsApart)
{
    const QList<std::pair<double, double>> cases = {
        {150, 0.5},
        {140, 0.5},
        {100, 1},
        {16.7, 5},
        {35, 2},
        {0.25, 300},
        {0.1, 600},
        {0.05, 600},
    };
    for (const auto& [scale, step] : cases)
        EXPECT_EQ(TimeRuler::step(scale), step) << scale;
    // Far past the longest step the ticks still stay 8 points apart.
    EXPECT_GE(TimeRuler::step(1e-6) * 1e-6, 8);
    EXPECT_EQ(TimeRuler::step(0), 0);
    EXPECT_EQ(TimeRuler::step(std::numeric_limits<double>::quiet_NaN()), 0);
}

TEST(TimeRulerTest, TicksLabelsMinorTicksAndAnchors)
{
    // 10 s at 14 points per second: a step of 5 s, ruler exactly as wide as the content.
    const TimeRuler ruler {10, 14};
    const auto ticks = ruler.ticks(140, 0, 140);
    ASSERT_EQ(ticks.size(), 3);
    EXPECT_EQ(ticks[0].label, "00:00");
    EXPECT_EQ(ticks[1].label, "00:05");
    EXPECT_EQ(ticks[2].label, "00:10");
    EXPECT_EQ(ticks[0].anchor, Qt::AlignLeft);
    EXPECT_EQ(ticks[1].anchor, Qt::AlignHCenter);
    EXPECT_EQ(ticks[2].anchor, Qt::AlignRight);
    EXPECT_TRUE(ticks[1].hasMinor);
    EXPECT_FALSE(ticks[2].hasMinor); // past the end of the ruler
    EXPECT_TRUE(ruler.ticks(200, 0, 200)[2].hasMinor); // a wider ruler has room for it

    const TimeRuler fine {2, 150};
    QStringList labels;
    for (const auto& tick : fine.ticks(300, 0, 300))
        labels << tick.label;
    EXPECT_EQ(labels.join(' '), orlentis::testing::shownNumbers("00:00.0 00:00.5 00:01.0 00:01.5 00:02.0"));

    const TimeRuler hour {3600, 0.05};
    EXPECT_EQ(hour.ticks(180, 0, 180).last().label, "60:00"); // minutes are not wrapped
}

TEST(TimeRulerTest, OnlyTicksNearTheExposedPartAreMade)
{
    // A hand-made edit of a billion seconds at 200 points per second.
    const TimeRuler huge {1e9, 200};
    const auto ticks = huge.ticks(2e11, 1e11, 1e11 + 1000);
    EXPECT_LE(ticks.size(), 20);
    ASSERT_FALSE(ticks.isEmpty());
    EXPECT_GE(ticks.first().x, 1e11 - 100);
    // Zoomed out as far as it goes, it still makes a handful.
    EXPECT_LE((TimeRuler {1e9, 1e-6}.ticks(1000, 0, 1000).size()), 1000 / 8 + 20);
}

QList<EditorThumbnail> film(std::initializer_list<double> times)
{
    QList<EditorThumbnail> list;
    for (double t : times)
        list.append({t, QImage(4, 4, QImage::Format_RGB32)});
    return list;
}

TEST(ClipViewTest, TilesShowTheLastPictureNotAfterTheirMiddle)
{
    const QList<EditorThumbnail> thumbnails = film({1, 2, 4, 8});
    ClipView clip {SourceRange(0, 10, 1), 10, &thumbnails, 1, false};
    // Tiles 20 wide (height 20 × aspect 1); middles at 1, 3, 5, 7, 9 s.
    QList<qsizetype> shown;
    for (const auto& tile : clip.tiles(100, 20, 0, 100))
        shown << tile.thumbnail;
    EXPECT_EQ(shown, QList<qsizetype>({0, 1, 2, 2, 3}));

    clip.segment = SourceRange(0.5, 10, 2); // twice as much recording per tile, shifted by the trim
    shown.clear();
    for (const auto& tile : clip.tiles(100, 20, 0, 100))
        shown << tile.thumbnail;
    EXPECT_EQ(shown, QList<qsizetype>({1, 2, 3, 3, 3})); // 2.5, 6.5, 10.5, …

    clip.segment = SourceRange(0, 10, 1);
    EXPECT_EQ(clip.thumbnailIndex(0.2), 0); // before every picture: the first
    clip.aspect = 0;
    EXPECT_EQ(clip.tiles(40, 20, 0, 40).size(), 5); // still every 8 points
    const QList<EditorThumbnail> none;
    clip.thumbnails = &none;
    EXPECT_TRUE(clip.tiles(40, 20, 0, 40).isEmpty());
}

TEST(ClipViewTest, TilesOfAHugeClipAreLimitedToTheExposedPart)
{
    const QList<EditorThumbnail> thumbnails = film({0});
    ClipView clip {SourceRange(0, 1e9, 1), 200, &thumbnails, 16.0 / 9, false};
    EXPECT_LE(clip.tiles(2e11, 60, 5e10, 5e10 + 1400).size(), 15);
}

TEST(ClipViewTest, BadgeAndLengthLabel)
{
    struct Case {
        SourceRange segment;
        double scale;
        std::optional<QString> badge;
        std::optional<QString> length;
    };
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QList<Case> cases = {
        {SourceRange(0, 3, 1), 20, std::nullopt, "3.0s"}, // 60 points
        {SourceRange(0, 3, 1), 18, std::nullopt, std::nullopt}, // 54 points
        {SourceRange(0, 3.5, 1), 16, std::nullopt, std::nullopt}, // exactly 56 points
        {SourceRange(0, 5, 1.25), 20, "1.25×", "4.0s"},
        {SourceRange(0, 4, 0.5), 10, "0.5×", "8.0s"},
        // Tenths cut, as every time of the editor reads (00:14.3), not rounded;
        // a length a hair short of a tenth (3.4 − 0.4) is that tenth.
        {SourceRange(0, 14.37, 1), 20, std::nullopt, "14.3s"},
        {SourceRange(0.4, 3.4, 1), 20, std::nullopt, "3.0s"},
        {SourceRange(0, 28.75, 2), 20, "2×", "14.3s"},
    };
    for (const Case& c : cases) {
        const ClipView clip {c.segment, c.scale, nullptr, 1, false};
        EXPECT_EQ(clip.badgeText(), c.badge) << c.segment.end << " " << c.scale;
        EXPECT_EQ(clip.lengthText(), c.length) << c.segment.end << " " << c.scale;
    }
}

} // namespace
