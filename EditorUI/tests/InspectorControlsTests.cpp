// The inspector's shared controls: the slider commits once per gesture, the
// colour well commits only the last colour of a burst, the segments report
// clicks and follow their binding, and the value texts round as people read.
#include "inspector/CommitSlider.h"
#include "inspector/CustomColorPicker.h"
#include "inspector/InspectorSegments.h"
#include "inspector/InspectorTexts.h"
#include "EditorUI/ControlRanges.h"
#include "OrlentisUI/KeyboardFocus.h"
#include "OrlentisUI/SliderValue.h"
#include "testsupport/TestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QColorDialog>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

using namespace orlentis;

// Each row compares the whole text, so a wrong digit and a missing percent sign both fail.
TEST(InspectorTexts, RoundHalvesAwayFromZero)
{
    // The value is the one the edit holds, and the multiplier turns it into the number shown: 0.2
    // with 200 reads 40%, so a setting that ends at 0.5 can still read up to 100%.
    struct Case {
        double value;
        double multiplier;
        const char* expected;
    };
    // The halves are the telling rows: 0.125 × 100 is 12.5 and must read 13%, where rounding
    // halves to the even neighbour would give 12%.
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
    // A factor keeps one decimal even when it is whole, so 3 reads 3.0× and the text doesn't
    // change its form while a knob passes over whole numbers.
    EXPECT_EQ(factorText(1.8), orlentis::testing::shownNumbers(QString::fromUtf8("1.8×")));
    EXPECT_EQ(factorText(3), orlentis::testing::shownNumbers(QString::fromUtf8("3.0×")));
    EXPECT_EQ(factorText(0.5), orlentis::testing::shownNumbers(QString::fromUtf8("0.5×")));
}

namespace {

// Plays the slider's caller: it writes down each commit and hands the value back, as an edit
// would. The connection captures this, so a fixture has to stay where it was built.
struct SliderFixture {
    // The lambda is needed because percentText takes a second argument with a default, which a
    // plain function value of this format type would not fill in.
    CommitSlider slider {QStringLiteral("Padding"), {0, 1}, [](double v) { return percentText(v); }};
    QList<double> commits;
    SliderFixture()
    {
        // The value is written down before it is handed back. Handing it back must not emit commit
        // again, or this handler would call itself and the counts in the tests below would be
        // wrong.
        QObject::connect(&slider, &CommitSlider::commit, &slider, [this](double v) {
            commits << v;
            slider.setValue(v); // as the caller's commit changes the edit
        });
        // Done after connecting, so a commit caused by a plain setValue would show up as an extra
        // entry in commits.
        slider.setValue(0.2);
    }
    // setSliderDown sends the same pressed and released signals as a mouse would, with no need for
    // a shown window or for pixel positions on the knob.
    void press() { slider.slider()->setSliderDown(true); }
    // The knob stands on whole thousandths of the range, so 0.4 is position 400. Rounding matters
    // because a product a hair below a whole number would be cut to the position before. This
    // holds only for the fixture's range of 0 to 1.
    void moveTo(double v) { slider.slider()->setValue(int(std::lround(v * 1000))); }
    void release() { slider.slider()->setSliderDown(false); }
};

} // namespace

TEST(CommitSlider, DragCommitsOnceOnReleaseWithTheTextFollowingTheKnob)
{
    SliderFixture f;
    f.press();
    f.moveTo(0.4);
    // The caller still holds 0.2 here. The text comes from the value being dragged, not from the
    // last one handed in.
    EXPECT_EQ(f.slider.valueText(), QStringLiteral("40%"));
    EXPECT_TRUE(f.commits.isEmpty());
    f.moveTo(0.6);
    f.release();
    ASSERT_EQ(f.commits.size(), 1);
    EXPECT_DOUBLE_EQ(f.commits[0], 0.6);
    EXPECT_EQ(f.slider.valueText(), QStringLiteral("60%"));
    // With the draft gone the slider shows the caller's value again, so a later setValue is taken
    // up.
    EXPECT_FALSE(f.slider.draft());
}

TEST(CommitSlider, DragBackToTheStartCommitsTheExactStartValue)
{
    SliderFixture f;
    f.slider.setValue(0.2003); // not on a slider position of its own
    f.press();
    f.moveTo(0.4);
    // 0.2003 lies between positions and its knob rests at 200, the very position this move returns
    // to. Reading the value back from the knob would give 0.2 and look like a change.
    f.moveTo(0.2);
    f.release();
    // A drag that ends where it began still commits, since the knob did move. It is left to the
    // caller to see that nothing changed, which is why the next check compares exactly.
    ASSERT_EQ(f.commits.size(), 1);
    EXPECT_EQ(f.commits[0], 0.2003); // so the caller's comparison finds no change
}

TEST(CommitSlider, PressAndReleaseWithoutMovingCommitsNothing)
{
    SliderFixture f;
    f.press();
    // A press alone already counts as editing, before any move. What decides about a commit is
    // whether the knob moved in between.
    EXPECT_TRUE(f.slider.editing());
    f.release();
    EXPECT_TRUE(f.commits.isEmpty());
    EXPECT_FALSE(f.slider.editing());
}

TEST(CommitSlider, ValuesOutsideADragCommitAtOnceEachTime)
{
    SliderFixture f;
    // No press comes before these steps, as with the arrow keys, so there is no release to wait
    // for. One step is 0.01 of the range: 0.2 becomes 0.21, and the second step goes on from there
    // to 0.22.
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
    // The fixture takes the place of the edit here, so 0.1 arrives by the same call that answers a
    // commit. While the knob is held, the drag wins.
    f.slider.setValue(0.1); // an undo elsewhere while the knob is held
    EXPECT_EQ(f.slider.valueText(), QStringLiteral("70%"));
    EXPECT_TRUE(f.commits.isEmpty());
    f.release();
    // The value under the knob is committed on release, so 0.7 replaces the 0.1 that came in
    // during the drag.
    ASSERT_EQ(f.commits.size(), 1);
    EXPECT_DOUBLE_EQ(f.commits[0], 0.7);
}

// A screen reader hears the value the text shows, as text and as the
// number in it, follows it as keys move the knob, and sets it in the
// numbers it hears.
TEST(CommitSlider, AScreenReaderHearsTheValueTheTextShows)
{
    // The number and setTo are in the units a listener hears, value and committed in those of the
    // edit. For Roundness, 50 heard is 50 / 200 = 0.25 in the edit.
    struct Case {
        const char* title;
        ClosedRange range;
        CommitSlider::Format format;
        double value;
        double number;
        double setTo;
        double committed;
    };
    const Case cases[] = {
        {"Zoom", controlRange::zoom, factorText, 1.8, 1.8, 2.5, 2.5},
        {"Smoothing", controlRange::pointerSmoothing, [](double v) { return percentText(v); }, 0.4, 40, 55, 0.55},
        {"Roundness", controlRange::cameraRoundness, [](double v) { return percentText(v, 200); }, 0.2, 40, 50, 0.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        CommitSlider slider(QString::fromUtf8(c.title), c.range, c.format);
        QList<double> commits;
        QObject::connect(&slider, &CommitSlider::commit, &slider, [&](double v) {
            commits << v;
            slider.setValue(v);
        });
        slider.setValue(c.value);
        // Asked of the slider inside the control, which is what takes the focus and the keys. Qt
        // keeps and owns the interface, so it is not deleted here and can be read again after each
        // change.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(slider.slider());
        ASSERT_NE(accessible, nullptr);
        ASSERT_NE(accessible->valueInterface(), nullptr);
        EXPECT_EQ(accessible->text(QAccessible::Name), QString::fromUtf8(c.title));
        EXPECT_EQ(accessible->text(QAccessible::Value), slider.valueText());
        EXPECT_NEAR(accessible->valueInterface()->currentValue().toDouble(), c.number, 1e-9);
        // The limits are expected in heard units too: the format turns the end of the range into
        // text, and the number is read back out of that text.
        EXPECT_NEAR(accessible->valueInterface()->minimumValue().toDouble(), shownNumber(c.format(c.range.lower)), 1e-9);
        EXPECT_NEAR(accessible->valueInterface()->maximumValue().toDouble(), shownNumber(c.format(c.range.upper)), 1e-9);

        // A key outside a drag commits at once, and the interface fetched before the key has to
        // give the new text.
        QTest::keyClick(slider.slider(), Qt::Key_Right);
        ASSERT_EQ(commits.size(), 1);
        EXPECT_EQ(accessible->text(QAccessible::Value), slider.valueText());

        // Takes the heard number, so 55 has to be divided back to 0.55 before it reaches the knob.
        // It counts as a change outside a drag and commits straight away.
        accessible->valueInterface()->setCurrentValue(c.setTo);
        ASSERT_EQ(commits.size(), 2);
        // On the knob's position nearest to it.
        EXPECT_NEAR(commits.last(), c.committed, (c.range.upper - c.range.lower) / 1000);
        // The committed value may be off by part of a knob step, but the number heard is the
        // rounded one of the text, so it has to match what was set.
        EXPECT_NEAR(accessible->valueInterface()->currentValue().toDouble(), c.setTo, 1e-9);
    }
}

// The well takes the focus like any button, shows it with the one ring, and
// Space or Return opens the colour dialog.
TEST(CustomColorPicker, TakesTheFocusAndOpensFromSpaceOrReturn)
{
    // The Return pass of the loop below depends on this being installed on the application before
    // any key is sent.
    installReturnPressesButtons(QCoreApplication::instance());
    QWidget window;
    auto* before = new QPushButton(QStringLiteral("Before"), &window);
    auto* well = new CustomColorPicker([](const RGBA&) {}, &window);
    // There is no layout in this window, so the well is moved by hand from under the other button
    // and given its own size.
    well->move(0, 40);
    well->resize(well->sizeHint());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Tests the one flag, so a policy that also takes the focus on a click passes as well.
    EXPECT_TRUE(well->focusPolicy() & Qt::TabFocus);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(well);
    EXPECT_EQ(accessible->role(), QAccessible::Button);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Custom Color");

    before->setFocus(Qt::TabFocusReason);
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), well);
    // The ring is checked as a difference between two pictures of the well, with the focus and
    // without, so the test doesn't depend on its colour or width.
    const QImage focused = well->grab().toImage();
    QTest::keyClick(well, Qt::Key_Backtab);
    EXPECT_NE(well->grab().toImage(), focused) << "the focus shows";
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), well);

    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        QTest::keyClick(well, key);
        // Looked up anew at each call, because closing the dialog deletes it and a kept pointer
        // would dangle.
        const auto dialog = [&] { return window.findChild<QColorDialog*>(); };
        ASSERT_TRUE(orlentis::testing::waitUntil([&] { return dialog() && dialog()->isVisible(); }));
        dialog()->close();
        // Waits until the dialog is really gone, or the pass for Return could find the one opened
        // by Space and succeed without opening any.
        ASSERT_TRUE(orlentis::testing::waitUntil([&] { return !dialog(); }));
        // A window that isn't active has no focus widget to report, so activation has to come back
        // from the dialog before the next key is tried.
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        well->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), well);
    }
}

TEST(CustomColorPicker, BurstCommitsOnlyTheLastColourAfterTheDelay)
{
    QList<RGBA> commits;
    // The list is declared before the well because the callback writes into it by reference.
    CustomColorPicker well([&](const RGBA& c) { commits << c; });
    QElapsedTimer clock;
    clock.start();
    well.pick(QColor(255, 0, 0));
    // Shorter than the delay, so the next pick arrives while this one still waits and has to take
    // its place.
    orlentis::testing::processEvents(100);
    well.pick(QColor(0, 255, 0));
    orlentis::testing::processEvents(100);
    well.pick(QColor::fromRgbF(0, 0, 1, 0.3f));
    // Read just after the pick, so the wait had already begun a moment earlier. A delay counted
    // from the first pick would end about 200 ms sooner and fail the check below.
    const qint64 lastPick = clock.elapsed();
    // While it waits, the well shows the colour as picked, with its alpha of 0.3. Only the
    // committed colour is made opaque.
    EXPECT_EQ(well.shownColor(), QColor::fromRgbF(0, 0, 1, 0.3f));
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return !commits.isEmpty(); }, 3000));
    EXPECT_GE(clock.elapsed() - lastPick, 390);
    // Gives a commit left over from one of the earlier picks time to arrive before the count is
    // taken.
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
    // No events run between the pick and this, so the delay cannot have ended yet. The colour must
    // not depend on the well still being there, and the callback must not touch the well.
    delete well;
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return !commits.isEmpty(); }, 3000));
    EXPECT_EQ(commits.size(), 1);
}

TEST(CustomColorPicker, ShowsTheCallersColourElseWhite)
{
    CustomColorPicker well([](const RGBA&) {});
    EXPECT_EQ(well.shownColor(), QColor(Qt::white));
    well.setColor(RGBA(1, 0.5, 0, 1));
    // Compared as 8-bit channels, because the half is a double on one side and a float on the
    // other and need not match bit for bit.
    EXPECT_EQ(well.shownColor().rgb(), QColor::fromRgbF(1, 0.5f, 0).rgb());
}

TEST(CustomColorPicker, ColoursOutsideSRGBAreDropped)
{
    EXPECT_FALSE(rgbaFromColor(QColor()));
    // A red of 1.4 can only be held by the extended format. It gives no colour at all instead of
    // being clamped to 1.
    EXPECT_FALSE(rgbaFromColor(QColor::fromRgbF(1.4f, 0, 0).toExtendedRgb()));
    // Hue 0 at full saturation and value is pure red, so this checks the conversion from another
    // colour model, and that the alpha of 0.5 becomes 1.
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
    // The widest and the narrowest that the whole label can be drawn, from the control's own font.
    // Between the two it has to shrink.
    const double natural = QFontMetricsF(font).horizontalAdvance(QStringLiteral("Wallpaper"));
    font.setPointSizeF(font.pointSizeF() * 0.75);
    const double smallest = QFontMetricsF(font).horizontalAdvance(QStringLiteral("Wallpaper"));
    // The sweep starts too narrow for the label and ends with room to spare, in steps small enough
    // to pass through the shrinking range.
    for (int width = 120; width <= 480; width += 3) {
        control.resize(width, control.sizeHint().height());
        control.show();
        orlentis::testing::processEvents(1);
        // The room for the label is the segment's width less 8 pixels.
        const int box = control.segment(0)->width() - 8;
        // If the label took 64 pixels in full and 48 at three quarters, 64 and up would be whole,
        // 49 to 63 shrunk and below 47 cut. Within one pixel of the smallest width nothing is
        // checked, since rounding of the font's measures can tip it either way.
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
    // The control is given a way to read the value and a way to report a choice. It keeps no
    // selection of its own that could drift from the caller's.
    auto* control = InspectorSegments::bound<Kind>(
        QStringLiteral("Kind"), {Kind::a, Kind::b, Kind::c},
        [](const Kind& k) { return k == Kind::a ? QStringLiteral("A") : k == Kind::b ? QStringLiteral("B")
                                                                                     : QStringLiteral("A rather long label that will not fit"); },
        [&] { return selection; }, [&](const Kind& k) { chosen << k; });
    // The control has no parent, so the test owns it. Being declared after the variables its
    // lambdas refer to, it is destroyed before them.
    std::unique_ptr<InspectorSegments> owner(control);
    control->resize(300, 30);
    control->show();
    orlentis::testing::processEvents();
    EXPECT_EQ(control->accessibleName(), QStringLiteral("Kind"));
    EXPECT_EQ(control->selectedIndex(), 1);
    // Equal shares of the row.
    EXPECT_LE(std::abs(control->segment(0)->width() - control->segment(2)->width()), 1);

    // A checkable button checks itself when clicked, so the control has to put the mark back on
    // the bound value after reporting the choice.
    control->segment(2)->click();
    EXPECT_EQ(chosen, QList<Kind>({Kind::c}));
    EXPECT_EQ(control->selectedIndex(), 1); // the caller has not changed its value
    EXPECT_TRUE(control->segment(1)->isChecked());
    EXPECT_FALSE(control->segment(2)->isChecked());
    selection = Kind::c;
    // Nothing tells the control that the variable changed. The mark moves only when refresh reads
    // it again.
    control->refresh();
    EXPECT_TRUE(control->segment(2)->isChecked());
    control->segment(2)->click(); // the marked one still reports
    EXPECT_EQ(chosen.size(), 2);
}
