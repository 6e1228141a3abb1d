// The inspector's shared controls: the slider commits once per gesture, the
// colour well commits only the last colour of a burst, the segments report
// clicks and follow their binding, and the value texts round as people read.
#include "inspector/CommitSlider.h"
#include "inspector/CustomColorPicker.h"
#include "inspector/InspectorSegments.h"
#include "inspector/InspectorTexts.h"
#include "testsupport/TestSupport.h"

#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QSlider>
#include <gtest/gtest.h>

using namespace orlentis;

TEST(InspectorTexts, RoundHalvesAwayFromZero)
{
    struct Case {
        double value;
        double multiplier;
        const char* expected;
    };
    const Case cases[] = {
        {1, 100, "100%"},
        {0.125, 100, "13%"},
        {2, 100, "200%"},
        {0.555, 100, "56%"},
        {0.3, 100, "30%"},
        {0.1, 1000, "100%"},
        {0.2, 200, "40%"},
        {0.5, 200, "100%"},
        {0.25, 100, "25%"},
        {0, 100, "0%"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(percentText(c.value, c.multiplier), QString::fromUtf8(c.expected)) << c.value << " × " << c.multiplier;
    EXPECT_EQ(factorText(1.8), orlentis::testing::shownNumbers(QString::fromUtf8("1.8×")));
    EXPECT_EQ(factorText(3), orlentis::testing::shownNumbers(QString::fromUtf8("3.0×")));
    EXPECT_EQ(factorText(0.5), orlentis::testing::shownNumbers(QString::fromUtf8("0.5×")));
}

namespace {

struct SliderFixture {
    CommitSlider slider {QStringLiteral("Padding"), {0, 1}, [](double v) { return percentText(v); }};
    QList<double> commits;
    SliderFixture()
    {
        QObject::connect(&slider, &CommitSlider::commit, &slider, [this](double v) {
            commits << v;
            slider.setValue(v); // as the caller's commit changes the edit
        });
        slider.setValue(0.2);
    }
    void press() { slider.slider()->setSliderDown(true); }
    void moveTo(double v) { slider.slider()->setValue(int(std::lround(v * 1000))); }
    void release() { slider.slider()->setSliderDown(false); }
};

} // namespace

TEST(CommitSlider, DragCommitsOnceOnReleaseWithTheTextFollowingTheKnob)
{
    SliderFixture f;
    f.press();
    f.moveTo(0.4);
    EXPECT_EQ(f.slider.valueText(), QStringLiteral("40%"));
    EXPECT_TRUE(f.commits.isEmpty());
    f.moveTo(0.6);
    f.release();
    ASSERT_EQ(f.commits.size(), 1);
    EXPECT_DOUBLE_EQ(f.commits[0], 0.6);
    EXPECT_EQ(f.slider.valueText(), QStringLiteral("60%"));
    EXPECT_FALSE(f.slider.draft());
}

TEST(CommitSlider, DragBackToTheStartCommitsTheExactStartValue)
{
    SliderFixture f;
    f.slider.setValue(0.2003); // not on a slider position of its own
    f.press();
    f.moveTo(0.4);
    f.moveTo(0.2);
    f.release();
    ASSERT_EQ(f.commits.size(), 1);
    EXPECT_EQ(f.commits[0], 0.2003); // so the caller's comparison finds no change
}

TEST(CommitSlider, PressAndReleaseWithoutMovingCommitsNothing)
{
    SliderFixture f;
    f.press();
    EXPECT_TRUE(f.slider.editing());
    f.release();
    EXPECT_TRUE(f.commits.isEmpty());
    EXPECT_FALSE(f.slider.editing());
}

TEST(CommitSlider, ValuesOutsideADragCommitAtOnceEachTime)
{
    SliderFixture f;
    f.slider.slider()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    f.slider.slider()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    ASSERT_EQ(f.commits.size(), 2);
    EXPECT_NEAR(f.commits[0], 0.21, 1e-9);
    EXPECT_NEAR(f.commits[1], 0.22, 1e-9);
}

TEST(CommitSlider, CallerValueDuringADragDoesNotMoveTheKnobOrCommit)
{
    SliderFixture f;
    f.press();
    f.moveTo(0.7);
    f.slider.setValue(0.1); // an undo elsewhere while the knob is held
    EXPECT_EQ(f.slider.valueText(), QStringLiteral("70%"));
    EXPECT_TRUE(f.commits.isEmpty());
    f.release();
    ASSERT_EQ(f.commits.size(), 1);
    EXPECT_DOUBLE_EQ(f.commits[0], 0.7);
}

TEST(CustomColorPicker, BurstCommitsOnlyTheLastColourAfterTheDelay)
{
    QList<RGBA> commits;
    CustomColorPicker well([&](const RGBA& c) { commits << c; });
    QElapsedTimer clock;
    clock.start();
    well.pick(QColor(255, 0, 0));
    orlentis::testing::processEvents(100);
    well.pick(QColor(0, 255, 0));
    orlentis::testing::processEvents(100);
    well.pick(QColor::fromRgbF(0, 0, 1, 0.3f));
    const qint64 lastPick = clock.elapsed();
    EXPECT_EQ(well.shownColor(), QColor::fromRgbF(0, 0, 1, 0.3f));
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return !commits.isEmpty(); }, 3000));
    EXPECT_GE(clock.elapsed() - lastPick, 390);
    orlentis::testing::processEvents(500);
    ASSERT_EQ(commits.size(), 1);
    EXPECT_EQ(commits[0], RGBA(0, 0, 1, 1)); // alpha is always 1
    EXPECT_FALSE(well.isWaiting());
    EXPECT_EQ(well.shownColor(), QColor(Qt::white)); // the caller kept no colour
}

TEST(CustomColorPicker, WaitingColourIsCommittedAfterTheWellIsGone)
{
    QList<RGBA> commits;
    auto* well = new CustomColorPicker([&](const RGBA& c) { commits << c; });
    well->pick(QColor(10, 20, 30));
    delete well;
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return !commits.isEmpty(); }, 3000));
    EXPECT_EQ(commits.size(), 1);
}

TEST(CustomColorPicker, ShowsTheCallersColourElseWhite)
{
    CustomColorPicker well([](const RGBA&) {});
    EXPECT_EQ(well.shownColor(), QColor(Qt::white));
    well.setColor(RGBA(1, 0.5, 0, 1));
    EXPECT_EQ(well.shownColor().rgb(), QColor::fromRgbF(1, 0.5f, 0).rgb());
}

TEST(CustomColorPicker, ColoursOutsideSRGBAreDropped)
{
    EXPECT_FALSE(rgbaFromColor(QColor()));
    EXPECT_FALSE(rgbaFromColor(QColor::fromRgbF(1.4f, 0, 0).toExtendedRgb()));
    const auto converted = rgbaFromColor(QColor::fromHsvF(0, 1, 1, 0.5f));
    ASSERT_TRUE(converted);
    EXPECT_EQ(*converted, RGBA(1, 0, 0, 1));
}

// A label a little too wide for its segment is drawn smaller, whole; only
// one that does not fit at three quarters of the font is cut.
TEST(InspectorSegments, LabelsShrinkBeforeTheyAreCut)
{
    InspectorSegments control(QStringLiteral("Background kind"), {"Wallpaper", "Gradient", "Color", "Image"});
    QFont font = control.font();
    const double natural = QFontMetricsF(font).horizontalAdvance(QStringLiteral("Wallpaper"));
    font.setPointSizeF(font.pointSizeF() * 0.75);
    const double smallest = QFontMetricsF(font).horizontalAdvance(QStringLiteral("Wallpaper"));
    for (int width = 120; width <= 480; width += 3) {
        control.resize(width, control.sizeHint().height());
        control.show();
        orlentis::testing::processEvents(1);
        const int box = control.segment(0)->width() - 8;
        if (box >= natural) {
            EXPECT_EQ(control.shownLabel(0), QStringLiteral("Wallpaper")) << width;
        } else if (box >= smallest + 1) {
            EXPECT_EQ(control.shownLabel(0), QStringLiteral("Wallpaper")) << "shrunk, at " << width << " (" << box << " px)";
        } else if (box < smallest - 1) {
            EXPECT_TRUE(control.shownLabel(0).endsWith(QChar(0x2026))) << width;
        }
    }
}

TEST(InspectorSegments, ClicksReportTheValueAndTheMarkFollowsTheBinding)
{
    enum class Kind { a,
        b,
        c };
    Kind selection = Kind::b;
    QList<Kind> chosen;
    auto* control = InspectorSegments::bound<Kind>(
        QStringLiteral("Kind"), {Kind::a, Kind::b, Kind::c},
        [](const Kind& k) { return k == Kind::a ? QStringLiteral("A") : k == Kind::b ? QStringLiteral("B")
                                                                                     : QStringLiteral("A rather long label that will not fit"); },
        [&] { return selection; }, [&](const Kind& k) { chosen << k; });
    std::unique_ptr<InspectorSegments> owner(control);
    control->resize(300, 30);
    control->show();
    orlentis::testing::processEvents();
    EXPECT_EQ(control->accessibleName(), QStringLiteral("Kind"));
    EXPECT_EQ(control->selectedIndex(), 1);
    // Equal shares of the row.
    EXPECT_LE(std::abs(control->segment(0)->width() - control->segment(2)->width()), 1);

    control->segment(2)->click();
    EXPECT_EQ(chosen, QList<Kind>({Kind::c}));
    EXPECT_EQ(control->selectedIndex(), 1); // the caller has not changed its value
    EXPECT_TRUE(control->segment(1)->isChecked());
    EXPECT_FALSE(control->segment(2)->isChecked());
    selection = Kind::c;
    control->refresh();
    EXPECT_TRUE(control->segment(2)->isChecked());
    control->segment(2)->click(); // the marked one still reports
    EXPECT_EQ(chosen.size(), 2);
}
