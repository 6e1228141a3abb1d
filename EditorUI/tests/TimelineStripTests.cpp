// The timeline strip driven with the mouse on an offscreen window, over an
// editor model without media: every edit gesture commits exactly once, when
// it ends, and undo restores the edit; scrubbing commits nothing; a press
// that moves less than 3 points is a click; clicks on the zoom and music rows;
// and the timeline zoom kept within its limits.
#include "EditorViewFixture.h"

#include "EditorKit/testing/Printing.h"
#include "views/TimelineStrip.h"
#include "testsupport/TestSupport.h"

#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

using namespace orlentis;
using namespace orlentis::testing;

namespace {

// Rows, in the timeline's own coordinates.
constexpr double ruler = 10;
constexpr double clips = 56;
constexpr double sound = 106;
constexpr double music = 140;
constexpr double zooms = 174;

class TimelineStripTest : public ::testing::Test {
protected:
    void open(EditModel edit = threeClipEdit())
    {
        fixture = std::make_unique<ViewTestModel>(std::move(edit));
        strip = std::make_unique<TimelineStrip>(*fixture->model);
        strip->resize(1040, strip->height());
        strip->show();
        processEvents(10);
    }

    EditorModel& model() { return *fixture->model; }

    QPoint at(double x, double y) const { return strip->viewportPoint({x, y}).toPoint(); }

    void press(double x, double y) { QTest::mousePress(strip->viewport(), Qt::LeftButton, {}, at(x, y)); }
    void moveTo(double x, double y) { QTest::mouseMove(strip->viewport(), at(x, y)); }
    void release(double x, double y) { QTest::mouseRelease(strip->viewport(), Qt::LeftButton, {}, at(x, y)); }

    void drag(QPointF from, QPointF to)
    {
        press(from.x(), from.y());
        moveTo((from.x() + to.x()) / 2, (from.y() + to.y()) / 2);
        moveTo(to.x(), to.y());
        release(to.x(), to.y());
    }

    std::unique_ptr<ViewTestModel> fixture;
    std::unique_ptr<TimelineStrip> strip;
};

TEST_F(TimelineStripTest, GeometryFollowsTheWidthAndTheEdit)
{
    open();
    const TimelineGeometry g = strip->geometry();
    EXPECT_EQ(g.axisWidth, 1000);
    EXPECT_DOUBLE_EQ(g.scale, 1000.0 / 26);
    EXPECT_EQ(strip->height(), 202);
}

TEST_F(TimelineStripTest, ScrubMovesThePlayheadAndCommitsNothing)
{
    open();
    model().setSelectedSegment(1);
    press(100, ruler);
    moveTo(200, ruler);
    EXPECT_TRUE(strip->isScrubbing());
    moveTo(300, ruler);
    release(300, ruler);
    EXPECT_FALSE(strip->isScrubbing());
    EXPECT_NEAR(model().currentTime(), 300 / strip->geometry().scale, 0.05);
    EXPECT_TRUE(fixture->steps().isEmpty());
    EXPECT_EQ(model().selectedSegment(), 1); // the ruler never selects
}

TEST_F(TimelineStripTest, ClickOnTheClipRowSelectsUnlessThePressMovedThreePoints)
{
    struct Case {
        double dx, dy;
        bool selects;
    };
    const QList<Case> cases = {{0, 0, true}, {2, 0, true}, {0, 2, true}, {-2, 2, true}, {3, 0, false}, {0, 3, false}};
    open();
    for (const Case& c : cases) {
        model().setSelectedSegment(std::nullopt);
        press(500, clips);
        moveTo(500 + c.dx, clips + c.dy);
        release(500 + c.dx, clips + c.dy);
        EXPECT_EQ(model().selectedSegment(), c.selects ? std::optional<qsizetype>(1) : std::nullopt) << c.dx << "," << c.dy;
    }
    // Right of the last clip: the last clip, with the playhead at the end.
    press(1010, clips);
    release(1010, clips);
    EXPECT_EQ(model().selectedSegment(), 2);
    EXPECT_DOUBLE_EQ(model().currentTime(), 26);
    EXPECT_TRUE(fixture->steps().isEmpty());
}

// Each gesture changes only the strip while it runs and commits one step when it ends.
TEST_F(TimelineStripTest, EditGesturesCommitOnceWhenTheyEndAndUndoRestores)
{
    struct Case {
        const char* name;
        std::function<void(EditorModel&)> select;
        QPointF from, to;
    };
    const QList<Case> cases = {
        {"Trim", [](EditorModel& m) { m.setSelectedSegment(0); }, {380, clips}, {330, clips}},
        {"Mute", [](EditorModel&) {}, {100, sound}, {300, sound}},
        {"Move Zoom", [](EditorModel&) {}, {130, zooms}, {230, zooms}},
        {"Resize Zoom", [](EditorModel& m) { m.setSelectedZoom(m.edit().zooms.at(0).id); }, {188, zooms}, {240, zooms}},
    };
    for (const Case& c : cases) {
        EditModel edit = threeClipEdit();
        edit.addZoom(2, 3, 1.8); // output 2–5 s
        open(edit);
        c.select(model());
        const EditModel before = model().edit();
        press(c.from.x(), c.from.y());
        moveTo((c.from.x() + c.to.x()) / 2, c.from.y());
        moveTo(c.to.x(), c.to.y());
        EXPECT_TRUE(strip->trim() || strip->muteDrag() || strip->zoomDrag()) << c.name;
        EXPECT_EQ(model().edit(), before) << c.name; // nothing committed while dragging
        release(c.to.x(), c.to.y());
        EXPECT_EQ(fixture->steps(), QStringList({c.name}));
        EXPECT_NE(model().edit(), before) << c.name;
        EXPECT_FALSE(strip->trim() || strip->muteDrag() || strip->zoomDrag()) << c.name;
        fixture->undo.undo();
        EXPECT_EQ(model().edit(), before) << c.name;
    }
}

TEST_F(TimelineStripTest, TrimFollowsTheHandleAndStopsAtATenthOfASecond)
{
    open();
    model().setSelectedSegment(0);
    const double s = strip->geometry().scale;
    press(380, clips);
    moveTo(330, clips);
    ASSERT_TRUE(strip->trim());
    EXPECT_NEAR(strip->trim()->segment.end, 10 - 50 / s, 0.05);
    moveTo(-200, clips);
    EXPECT_DOUBLE_EQ(strip->trim()->segment.end, 0.1);
    release(-200, clips);
    EXPECT_DOUBLE_EQ(model().edit().segments.at(0).end, 0.1);

    // Released where it began: nothing. The clip is now 0.1 s long; its end handle is at its right edge.
    press(2, clips);
    release(2, clips);
    EXPECT_EQ(fixture->steps(), QStringList({"Trim"}));
}

TEST_F(TimelineStripTest, ZoomClicksSelectAndRowClicksAdd)
{
    EditModel edit = threeClipEdit();
    const QUuid id = *edit.addZoom(2, 3, 1.8);
    open(edit);
    // A press on a zoom that ends less than 3 points away selects it, wherever it went.
    press(130, zooms);
    moveTo(180, zooms);
    release(132, zooms);
    EXPECT_EQ(model().selectedZoom(), id);
    EXPECT_TRUE(fixture->steps().isEmpty());
    EXPECT_GT(model().currentTime(), 2);

    // A click on the zoom row where there is room adds a zoom there.
    press(600, zooms);
    release(600, zooms);
    EXPECT_EQ(fixture->steps(), QStringList({"Add Zoom"}));
    EXPECT_EQ(model().edit().zooms.size(), 2);
}

TEST_F(TimelineStripTest, MusicRowAsksForASoundAtTheClickedTime)
{
    open();
    QStringList asked;
    strip->setFileChooser([&](const QList<UniformType>& types, const QString& message) -> std::optional<QString> {
        EXPECT_EQ(types, QList<UniformType>({UniformType::audio()}));
        asked << message;
        return std::nullopt; // cancelled: nothing happens
    });
    const double s = strip->geometry().scale;
    press(5 * s + 1, music);
    release(5 * s + 1, music);
    EXPECT_EQ(asked, QStringList({orlentis::testing::shownNumbers("Choose music or narration to add at 00:05.0")}));
    EXPECT_TRUE(fixture->steps().isEmpty());
}

TEST_F(TimelineStripTest, MuteClickMovesThePlayheadAndMutesNothing)
{
    open();
    press(200, sound);
    release(201, sound);
    EXPECT_NEAR(model().currentTime(), 201 / strip->geometry().scale, 0.05);
    EXPECT_TRUE(model().edit().audio.mutes.isEmpty());

    // Without recorded sound a sweep shows but commits nothing.
    fixture = std::make_unique<ViewTestModel>(threeClipEdit(), viewTestManifest(false));
    strip = std::make_unique<TimelineStrip>(*fixture->model);
    strip->resize(1040, strip->height());
    drag({100, sound}, {300, sound});
    EXPECT_TRUE(fixture->steps().isEmpty());
}

TEST_F(TimelineStripTest, TimelineZoomStaysWithinItsLimits)
{
    EditModel edit(10, true, Background::none());
    open(edit); // 10 s over 1000 points: at most zoom 2
    model().setTimelineZoom(2.25);
    EXPECT_EQ(model().timelineZoom(), 2);
    EXPECT_DOUBLE_EQ(strip->geometry().scale, 200);
    model().setTimelineZoom(1);
    QWheelEvent wheel(QPointF(100, 50), strip->viewport()->mapToGlobal(QPointF(100, 50)), {}, {0, 120}, Qt::NoButton,
        Qt::ControlModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(strip->viewport(), &wheel);
    EXPECT_NEAR(model().timelineZoom(), 1.1, 1e-9);
}

} // namespace
