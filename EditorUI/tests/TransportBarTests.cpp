// The transport bar over an editor model without media: texts, tooltips and
// enabled states in each situation (one table), timeline zoom steps, the
// speed menu with and without a selected clip, undo and redo refreshing at
// once, the keyboard commands, and the two arrangements.
#include "EditorViewFixture.h"

#include "EditorKit/testing/Printing.h"
#include "views/TimeRuler.h"
#include "views/TransportBar.h"
#include "testsupport/TestSupport.h"

#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace orlentis;
using namespace orlentis::testing;

namespace {

// What a user can read off the bar at one moment, taken as one value so that a whole situation is
// compared in a single expectation. The fields are filled by position, six texts and then five
// enabled states, here and in each row of the table below, so a field moved or added here must be
// moved or added there too.
struct Shown {
    QString current, total, play, speed, speedHelp, deleteHelp;
    bool zoomOut, fit, remove, undo, redo;

    // Compares the fields one by one in declaration order, so a field added later counts at once.
    bool operator==(const Shown&) const = default;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of Shown. A
// failure then prints readable texts, followed by the flags as 0 or 1 in the order zoom out, fit,
// delete, undo, redo.
void PrintTo(const Shown& s, std::ostream* out)
{
    *out << qPrintable(QStringList({s.current, s.total, s.play, s.speed, s.speedHelp, s.deleteHelp}).join(" | ")) << " "
         << s.zoomOut << s.fit << s.remove << s.undo << s.redo;
}

Shown shown(const TransportBar& bar)
{
    // Buttons are looked up by symbol name and used directly, so each name here must be one the
    // bar has.
    return Shown {bar.currentTimeLabel()->text(), bar.totalLabel()->text(), bar.button("play.fill")->toolTip(),
        bar.speedButton()->text(), bar.speedButton()->toolTip(), bar.button("trash")->toolTip(),
        bar.button("minus.magnifyingglass")->isEnabled(), bar.button("arrow.left.and.right")->isEnabled(),
        bar.button("trash")->isEnabled(), bar.button("arrow.uturn.backward")->isEnabled(),
        bar.button("arrow.uturn.forward")->isEnabled()};
}

TEST(TransportBarTest, TextsAndEnabledStatesPerSituation)
{
    // The expected texts have Latin digits and a decimal point, so the locale is fixed before the
    // first bar is built. Qt keeps this default for the whole process.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QString allClips = "Speed of all clips (select a clip to change only that one)";
    const QString oneClip = "Speed of the selected clip";
    const QString clipDelete = QString::fromUtf8("Delete Selected Clip (\u232B)");
    const QString zoomDelete = QString::fromUtf8("Delete Selected Zoom (\u232B)");
    struct Case {
        const char* situation;
        std::function<void(EditorModel&)> arrange;
        Shown expected;
    };
    // The untouched edit lasts 26 s; the other totals follow from it.
    const QList<Case> cases = {
        {"fresh", [](EditorModel&) {}, {"00:00.0", "00:26.0", "Play (Space)", "1×", allClips, clipDelete, false, false, false, false, false}},
        {"zoomed in, playhead moved, clip selected",
            [](EditorModel& m) {
                m.setTimelineZoom(1.5);
                // 23.47 s shows as 00:23.4: the clock cuts to tenths and does not round up to
                // 23.5.
                m.seek(83.47 - 60);
                m.setSelectedSegment(1);
            },
            {"00:23.4", "00:26.0", "Play (Space)", "1×", oneClip, clipDelete, true, true, true, false, false}},
        {"zoom selected",
            [](EditorModel& m) {
                // The zoom is added to a copy, and the model knows its id only once that copy is
                // committed, so selecting comes last. The commit is also why undo is enabled in
                // this row, while the timeline zoom stays at 1 and its buttons stay disabled.
                EditModel edit = m.edit();
                const QUuid id = *edit.addZoom(2, 3, 2);
                m.commands().commit(edit, "Add Zoom");
                m.setSelectedZoom(id);
            },
            {"00:00.0", "00:26.0", "Play (Space)", "1×", allClips, zoomDelete, false, false, true, true, false}},
        {"mixed speeds, after an undo",
            [](EditorModel& m) {
                // Every clip at 2× halves the length: 26 s becomes 13 s.
                m.commands().setSpeed(2, false); // no clip selected: every clip
                m.setSelectedSegment(0);
                m.commands().setSpeed(0.5, false); // only the first
                m.setSelectedSegment(std::nullopt);
                // Takes back only the 0.5× step. All clips are at 2× again, so the button shows 2×
                // and not Mixed, with one step left to undo and one to redo.
                m.undoStack()->undo();
                // The row expects the texts for no selected clip, whatever the undo left selected.
                m.setSelectedSegment(std::nullopt);
            },
            {"00:00.0", "00:13.0", "Play (Space)", "2×", allClips, clipDelete, false, false, false, true, true}},
        {"mixed speeds",
            [](EditorModel& m) {
                m.setSelectedSegment(0);
                // The first clip is 10 s long and now takes 10 / 1.25 = 8 s, so the total falls
                // from 26 s to 24 s.
                m.commands().setSpeed(1.25, false);
                m.setSelectedSegment(std::nullopt);
            },
            {"00:00.0", "00:24.0", "Play (Space)", "Mixed", allClips, clipDelete, false, false, false, true, false}},
    };
    for (const Case& c : cases) {
        // A new model for each row, so no undo step or selection carries over. It is declared
        // before the bar that refers to it and so outlives it.
        ViewTestModel fixture;
        TransportBar bar(*fixture.model);
        // Runs after the bar is built: the row passes only if the bar refreshes itself on each
        // change.
        c.arrange(*fixture.model);
        EXPECT_EQ(shown(bar), c.expected) << c.situation;
    }
    // One clip and nothing selected but the clip: nothing to delete.
    EditModel single(5, true, Background::none());
    ViewTestModel one(single);
    TransportBar bar(*one.model);
    one.model->setSelectedSegment(0);
    EXPECT_FALSE(bar.button("trash")->isEnabled());
    // No clips (a recording with nothing readable): no speed, not even a mixed one.
    EditModel none(60, true, Background::none());
    // A new EditModel already has one clip, as the case above relies on, so the edit without clips
    // is made by clearing the list.
    none.segments.clear();
    ViewTestModel empty(none);
    TransportBar emptyBar(*empty.model);
    EXPECT_EQ(emptyBar.speedButton()->text(), QString());
}

TEST(TransportBarTest, TimelineZoomSteps)
{
    // Steps in multiply by 1.5. Dividing 1.2 by that would give 0.8, below the whole timeline, so
    // the step out ends at 1.
    EXPECT_EQ(TransportBar::zoomedOut(1.2), 1);
    EXPECT_EQ(TransportBar::zoomedIn(1), 1.5);
    EXPECT_EQ(TransportBar::zoomedIn(1.5), 2.25);
    ViewTestModel fixture;
    TransportBar bar(*fixture.model);
    bar.button("plus.magnifyingglass")->click();
    // The second click starts from the zoom the first one left in the model: 1 × 1.5 × 1.5 = 2.25.
    bar.button("plus.magnifyingglass")->click();
    EXPECT_EQ(fixture.model->timelineZoom(), 2.25);
    bar.button("arrow.left.and.right")->click();
    EXPECT_EQ(fixture.model->timelineZoom(), 1);
    EXPECT_FALSE(bar.button("minus.magnifyingglass")->isEnabled());
}

TEST(TransportBarTest, SpeedMenuChangesTheSelectedClipOrAll)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    ViewTestModel fixture;
    EditorModel& model = *fixture.model;
    TransportBar bar(model);
    QMenu* menu = bar.speedButton()->menu();
    QStringList texts;
    for (QAction* action : menu->actions())
        texts << action->text();
    // The positions in this list are the indexes triggered below: 1 is 0.5×, 3 is 1× and 6 is 2×.
    EXPECT_EQ(texts, QStringList({"0.25×", "0.5×", "0.75×", "1×", "1.25×", "1.5×", "2×", "3×", "4×"}));

    menu->actions().at(6)->trigger(); // 2×, no clip selected: every clip
    for (const SourceRange& clip : model.edit().segments)
        EXPECT_EQ(clip.speed, 2);
    model.setSelectedSegment(1);
    // The menu is never opened here, so the signal that brings it up to date with the selection is
    // sent by hand. With a clip selected it holds the nine speeds, a separator and a submenu, 11
    // entries.
    emit menu->aboutToShow();
    ASSERT_EQ(menu->actions().size(), 11);
    EXPECT_TRUE(menu->actions().at(9)->isSeparator());
    QMenu* all = menu->actions().at(10)->menu();
    ASSERT_TRUE(all);
    EXPECT_EQ(menu->actions().at(10)->text(), "All Clips");
    menu->actions().at(1)->trigger(); // 0.5× for the selected clip only
    EXPECT_EQ(model.edit().segments.at(1).speed, 0.5);
    EXPECT_EQ(model.edit().segments.at(0).speed, 2);
    emit menu->aboutToShow();
    // The submenu is fetched again, not taken from the pointer above, because the signal may have
    // filled the menu anew.
    menu->actions().at(10)->menu()->actions().at(3)->trigger(); // 1× for all
    for (const SourceRange& clip : model.edit().segments)
        EXPECT_EQ(clip.speed, 1);
    const int steps = fixture.undo.count();
    emit menu->aboutToShow();
    menu->actions().at(3)->trigger(); // the speed it already has: no step
    EXPECT_EQ(fixture.undo.count(), steps);
    // Three of the four choices changed a speed; the last left no step.
    EXPECT_EQ(fixture.steps(), QStringList({"Change Speed", "Change Speed", "Change Speed"}));
}

TEST(TransportBarTest, UndoAndRedoButtonsActAndRefreshAtOnce)
{
    ViewTestModel fixture;
    EditorModel& model = *fixture.model;
    TransportBar bar(model);
    QToolButton* undo = bar.button("arrow.uturn.backward");
    QToolButton* redo = bar.button("arrow.uturn.forward");
    EXPECT_EQ(undo->toolTip(), "Undo (Ctrl+Z)");
    EXPECT_EQ(redo->toolTip(), "Redo (Ctrl+Shift+Z)");
    // Five seconds lies inside the first clip, which ends at 10 s, so the split turns three clips
    // into four.
    model.seek(5);
    bar.button("scissors")->click();
    EXPECT_EQ(model.edit().segments.size(), 4);
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_EQ(undo->toolTip(), "Undo Split (Ctrl+Z)"); // names the step it undoes
    const int version = model.undoVersion();
    undo->click();
    EXPECT_EQ(model.edit().segments.size(), 3);
    // The version grows on an undo too; it does not go back to an earlier value.
    EXPECT_GT(model.undoVersion(), version);
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_EQ(undo->toolTip(), "Undo (Ctrl+Z)");
    EXPECT_TRUE(redo->isEnabled());
    EXPECT_EQ(redo->toolTip(), "Redo Split (Ctrl+Shift+Z)");
    redo->click();
    EXPECT_EQ(model.edit().segments.size(), 4);
    // The window's own Undo command names the next step as well.
    model.commands().addZoom(1);
    EXPECT_EQ(undo->toolTip(), "Undo Add Zoom (Ctrl+Z)");
    // Undone on the stack itself, not with the bar's button, so the tooltips must follow changes
    // made elsewhere.
    fixture.undo.undo();
    EXPECT_EQ(undo->toolTip(), "Undo Split (Ctrl+Z)");
    EXPECT_EQ(redo->toolTip(), "Redo Add Zoom (Ctrl+Shift+Z)");
}

TEST(TransportBarTest, KeyboardCommandsOfTheWindow)
{
    ViewTestModel fixture;
    EditorModel& model = *fixture.model;
    QWidget window;
    // The window is the bar's parent and both are on the stack. Declared second, the bar is
    // destroyed first and leaves its parent; the other way round the window would delete it as a
    // child.
    TransportBar bar(model, &window);
    window.show();
    window.activateWindow();
    // Qt matches shortcuts only in the active window, so the keys below would do nothing before
    // this holds.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    model.seek(5);
    QTest::keyClick(&window, Qt::Key_S);
    EXPECT_EQ(model.edit().segments.size(), 4);
    QTest::keyClick(&window, Qt::Key_Z);
    EXPECT_EQ(model.edit().zooms.size(), 1);
    QTest::keyClick(&window, Qt::Key_Backspace); // the zoom just added is selected
    EXPECT_TRUE(model.edit().zooms.isEmpty());
    QTest::keyClick(&window, Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_EQ(model.timelineZoom(), 1.5);
    QTest::keyClick(&window, Qt::Key_0, Qt::ControlModifier);
    EXPECT_EQ(model.timelineZoom(), 1);
    // The two timeline zoom keys leave no step: they change the view, not the edit.
    EXPECT_EQ(fixture.steps(), QStringList({"Split", "Add Zoom", "Delete Zoom"}));
}

TEST(TransportBarTest, StacksWhenOneRowDoesNotFit)
{
    ViewTestModel fixture;
    TransportBar bar(*fixture.model);
    bar.show();
    bar.resize(bar.sizeHint().width() + 50, bar.sizeHint().height());
    // Lets the pending resize and layout events run before the arrangement is read.
    processEvents();
    EXPECT_FALSE(bar.isStacked());
    // The height is asked for this width, since the stacked arrangement needs more of it.
    bar.resize(bar.minimumSizeHint().width(), bar.heightForWidth(bar.minimumSizeHint().width()));
    processEvents();
    EXPECT_TRUE(bar.isStacked());
    EXPECT_GT(bar.heightForWidth(bar.minimumSizeHint().width()), bar.heightForWidth(bar.sizeHint().width()));
}

} // namespace

// Under a locale with digits of its own (Arabic, Egypt) the clock, the
// length, the whole and the fractional speeds of one menu and the ruler's
// labels all take those digits with the locale's separator: the English
// texts, digit for digit, with no Latin digit left.
TEST(TransportBarTest, EveryNumberOfTheBarItsSpeedMenuAndTheRulerInTheLocalesDigits)
{
    // Collects the texts in a fixed order from a model and bar built anew under the locale of the
    // moment, so the two lists can be compared index by index.
    const auto texts = [] {
        ViewTestModel fixture;
        fixture.model->seek(4.97);
        TransportBar bar(*fixture.model);
        QStringList all {bar.currentTimeLabel()->text(), bar.totalLabel()->text(), bar.speedButton()->text()};
        for (QAction* action : bar.speedButton()->menu()->actions())
            all << action->text();
        for (const TimeRuler& ruler : {TimeRuler {2, 150}, TimeRuler {700, 1}}) {
            for (const TimeRuler::Tick& tick : ruler.ticks(300, 0, 300))
                all << tick.label;
        }
        return all;
    };
    QStringList english;
    {
        // The inner block ends this object before the Arabic one is made, so the two never
        // overlap.
        const ShownLocale shown(QLocale(QLocale::English, QLocale::UnitedStates));
        english = texts();
    }
    // Makes sure that the list holds a fractional time, 4.97 s cut to tenths; otherwise the
    // separator would go unchecked.
    ASSERT_TRUE(english.contains("00:04.9")) << english.join(" | ").toStdString();
    const ShownLocale shown(arabicLocale());
    const QStringList arabic = texts();
    // Must stop the test on a difference, because the loop indexes both lists with one counter.
    ASSERT_EQ(arabic.size(), english.size());
    for (qsizetype i = 0; i < arabic.size(); ++i)
        EXPECT_EQ(arabic[i], shownNumbers(english[i])) << english[i].toStdString();
    // U+2066 and U+2069 isolate the number as left-to-right text, so its parts keep their order
    // within right-to-left text.
    EXPECT_TRUE(arabic.contains(QChar(0x2066) + QString::fromUtf8("٠٠:٠٤٫٩") + QChar(0x2069)));
    // Only the number is isolated; the × sign follows outside.
    EXPECT_TRUE(arabic.contains(QChar(0x2066) + QString::fromUtf8("٢") + QChar(0x2069) + QChar(0x00D7)));
    EXPECT_FALSE(arabic.join(" ").contains(QRegularExpression("[0-9]"))) << arabic.join(" | ").toStdString();
}
