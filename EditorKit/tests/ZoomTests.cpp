// The zoom curve's values, clamping and focus, and adding, resizing, moving
// and deleting zooms within their neighbours.
#include "EditorKit/EditModel.h"
#include "EditorKit/ZoomSegment.h"
#include "EditorKit/testing/Printing.h"

#include <gtest/gtest.h>

using namespace orlentis;

namespace {

// With the default focus the zoom follows the pointer; the id is new on each call, so two zooms
// with equal times are still told apart.
ZoomSegment zoom(double start, double end, double scale = 2, ZoomSegment::Focus focus = {})
{
    return ZoomSegment(QUuid::createUuid(), start, end, scale, focus);
}

// The list is assigned directly, without the neighbour checks of addZoom or setZoomRange, so a
// test can also set up overlapping zooms.
EditModel withZooms(QList<ZoomSegment> zooms, double duration = 10)
{
    EditModel edit(duration, true, Background::none());
    edit.zooms = std::move(zooms);
    return edit;
}

TEST(ZoomCurveTest, AmountEasesInHoldsAndEasesOut)
{
    // The ramps take 0.6 s at each end and mirror each other: 10.3 and 12.7 are both 0.3 s inside
    // the zoom and share one amount. The rise is steepest early, already 0.87 halfway through the
    // ramp.
    const ZoomSegment z = zoom(10, 13);
    const std::pair<double, double> cases[] = {
        {10, 0},
        {13, 0},
        {9, 0},
        {10.6, 1},
        {11.5, 1},
        {12.4, 1},
        {10.3, 0.8704618422447374},
        {12.7, 0.8704618422447374},
        {10.15, 0.5259585524602169},
        {10.45, 0.9743106605668638},
    };
    for (const auto& [time, expected] : cases)
        EXPECT_NEAR(ZoomCurve::amount(time, z), expected, 1e-12) << time;
    // At 0.8 s the zoom is too short for two 0.6 s ramps, so each is cut to half its length. The
    // amount reaches 1 only at the middle, 10.4.
    const ZoomSegment shortZoom = zoom(10, 10.8);
    EXPECT_NEAR(ZoomCurve::amount(10.4, shortZoom), 1, 1e-12);
    EXPECT_LT(ZoomCurve::amount(10.35, shortZoom), 1);
}

TEST(ZoomCurveTest, Clamp)
{
    // The centre must stay 0.5 / scale away from each edge so that the view does not leave the
    // picture. At scale 2 that allows 0.25 to 0.75; at scale 1 only 0.5 is left. A scale below 1
    // is held to the same centre, where the formula alone would give a lower limit above the upper
    // one.
    EXPECT_EQ(ZoomCurve::clamp({0.1, 0.9}, 2), (NormalizedPoint {0.25, 0.75}));
    EXPECT_EQ(ZoomCurve::clamp({0.4, 0.6}, 2), (NormalizedPoint {0.4, 0.6}));
    EXPECT_EQ(ZoomCurve::clamp({0.1, 0.9}, 1), (NormalizedPoint {0.5, 0.5}));
    EXPECT_EQ(ZoomCurve::clamp({0, 1}, 0.5), (NormalizedPoint {0.5, 0.5}));
}

TEST(ZoomCurveTest, PointFocusEasesTowardsTheClampedPoint)
{
    const QList<ZoomSegment> zooms = {zoom(0, 10, 2, ZoomSegment::Focus::at({0, 0}))};
    const ZoomState full = ZoomCurve::state(5, zooms, nullptr);
    EXPECT_EQ(full, (ZoomState {2, {0.25, 0.25}, 1}));

    // Find the time where the amount is one half.
    double low = 0, high = 0.6;
    // Bisection works because the amount only rises during the ramp. The step keeps the amount at
    // `high` at or above one half, and 80 halvings bring the two bounds as close as doubles allow.
    for (int i = 0; i < 80; ++i) {
        const double middle = (low + high) / 2;
        (ZoomCurve::amount(middle, zooms[0]) < 0.5 ? low : high) = middle;
    }
    // Half the amount takes the scale from 1 halfway to 2, so 1.5. The centre is then the edge
    // limit for that scale, 0.5 / 1.5 = 1/3, and not 0.375, the plain mean of 0.5 and 0.25.
    const ZoomState half = ZoomCurve::state(high, zooms, nullptr);
    EXPECT_NEAR(half.scale, 1.5, 1e-9);
    EXPECT_NEAR(half.center.x, 1.0 / 3.0, 1e-9);
    EXPECT_NEAR(half.center.y, 1.0 / 3.0, 1e-9);
}

TEST(ZoomCurveTest, PointerIsAskedOnlyWhenTheZoomShows)
{
    const QList<ZoomSegment> zooms = {zoom(0, 10, 3)};
    int calls = 0;
    // The counter shows whether the state asked for the pointer at all, which the returned state
    // alone could not tell.
    auto pointer = [&calls](double) -> std::optional<NormalizedPoint> {
        ++calls;
        return NormalizedPoint {0.9, 0.5};
    };
    // amount 0.0004 at a time very close to the start: nothing, no call.
    double low = 0, high = 0.1;
    for (int i = 0; i < 80; ++i) {
        const double middle = (low + high) / 2;
        (ZoomCurve::amount(middle, zooms[0]) < 0.0004 ? low : high) = middle;
    }
    // The amount at `high` is about 0.0004, not zero, yet so small that it counts as no zoom. At
    // 11 the zoom is already over.
    EXPECT_EQ(ZoomCurve::state(high, zooms, pointer), ZoomState::none());
    EXPECT_EQ(ZoomCurve::state(11, zooms, pointer), ZoomState::none());
    EXPECT_EQ(calls, 0);
    const ZoomState state = ZoomCurve::state(5, zooms, pointer);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(state.scale, 3);
    // The pointer's 0.9 lies past the limit for scale 3, so the centre stops at 1 - 0.5 / 3, about
    // 0.833.
    EXPECT_NEAR(state.center.x, 1 - 0.5 / 3, 1e-12);

    // With no known pointer position the zoom still shows at full scale, about the middle of the
    // picture.
    auto nowhere = [](double) -> std::optional<NormalizedPoint> { return std::nullopt; };
    EXPECT_EQ(ZoomCurve::state(5, zooms, nowhere), (ZoomState {3, {0.5, 0.5}, 1}));
}

TEST(ZoomCurveTest, FirstContainingZoomWinsAndSmallScalesCountAsOne)
{
    // Time 5 lies in both zooms; list order decides, not the later start or the larger scale.
    const QList<ZoomSegment> overlapping = {zoom(0, 10, 2), zoom(1, 9, 4)};
    EXPECT_EQ(ZoomCurve::state(5, overlapping, nullptr).scale, 2);
    // The scale of 0.5 is raised to 1, which leaves the centre no room and overrides the focus at
    // 0.1. The amount still reads 1.
    const QList<ZoomSegment> shrinking = {zoom(0, 10, 0.5, ZoomSegment::Focus::at({0.1, 0.1}))};
    EXPECT_EQ(ZoomCurve::state(5, shrinking, nullptr), (ZoomState {1, {0.5, 0.5}, 1}));
}

TEST(ZoomEditingTest, AddZoom)
{
    struct Case {
        const char* name;
        QList<ZoomSegment> zooms;
        double at;
        std::optional<ClosedRange> expected;
    };
    // A new zoom wants 3 s but accepts as little as 0.5 s. It is shortened to fit the gap it falls
    // in, and where less than 0.5 s remains its start moves back: 9.8 becomes 9.5 with the end at
    // 10. The gap from 3 to 3.4 can never hold one, so 3.2 is refused.
    const Case cases[] = {
        {"near the end", {}, 9.8, ClosedRange {9.5, 10}},
        {"before the start", {}, -5, ClosedRange {0, 3}},
        {"gap too small", {zoom(0, 3), zoom(3.4, 6)}, 3.2, std::nullopt},
        {"inside a zoom", {zoom(0, 3), zoom(3.4, 6)}, 1, std::nullopt},
        {"at a zoom's end", {zoom(0, 3), zoom(3.4, 6)}, 3, std::nullopt},
        {"shortened by the next zoom", {zoom(0, 3), zoom(5, 6)}, 3.5, ClosedRange {3.5, 5}},
        {"pulled back before the next zoom", {zoom(0, 3), zoom(5, 6)}, 4.8, ClosedRange {4.5, 5}},
    };
    for (const Case& c : cases) {
        EditModel edit = withZooms(c.zooms);
        const auto id = edit.addZoom(c.at, ZoomSegment::defaultLength, 2.5);
        ASSERT_EQ(id.has_value(), c.expected.has_value()) << c.name;
        if (!id) {
            // A refused zoom must leave the list as it was.
            EXPECT_EQ(edit.zooms, c.zooms) << c.name;
            continue;
        }
        // The new zoom is found by its id, as its place in the list depends on its start.
        const auto index = edit.zoomIndex(*id);
        ASSERT_TRUE(index.has_value());
        const ZoomSegment& added = edit.zooms[*index];
        EXPECT_DOUBLE_EQ(added.start, c.expected->lower) << c.name;
        EXPECT_DOUBLE_EQ(added.end, c.expected->upper) << c.name;
        EXPECT_EQ(added.scale, 2.5);
        EXPECT_EQ(added.focus, ZoomSegment::Focus::followPointer());
        // The list stays sorted by start after the insertion.
        for (qsizetype i = 1; i < edit.zooms.size(); ++i)
            EXPECT_LE(edit.zooms[i - 1].start, edit.zooms[i].start) << c.name;
    }
}

TEST(ZoomEditingTest, SetZoomRangeAndMoveZoomStayWithinNeighbours)
{
    // The cases point at these two zooms, and the copies put into each edit keep their ids, so the
    // target is found there too.
    const ZoomSegment first = zoom(0, 3);
    const ZoomSegment second = zoom(6, 9);
    struct Case {
        const char* name;
        bool move;
        const ZoomSegment* target;
        double a, b; // start and end, or the shift
        ClosedRange expected;
    };
    // When a range is under 0.5 s, the end being dragged gives way and the other stays: 0 to 0.2
    // becomes 0 to 0.5, but 8.9 to 9 becomes 8.5 to 9. A move keeps the length instead: shifting 6
    // to 9 by -5 would give 1 to 4, and stops at 3 to 6 against the first zoom.
    const Case cases[] = {
        {"end dragged too close", false, &first, 0, 0.2, {0, 0.5}},
        {"start dragged too close", false, &second, 8.9, 9, {8.5, 9}},
        {"beyond both neighbours", false, &second, 1, 12, {3, 10}},
        {"moved against the previous zoom", true, &second, -5, 0, {3, 6}},
        {"moved against the end", true, &second, 5, 0, {7, 10}},
        {"moved before zero", true, &first, -2, 0, {0, 3}},
    };
    for (const Case& c : cases) {
        EditModel edit = withZooms({first, second});
        if (c.move)
            edit.moveZoom(c.target->id, c.a);
        else
            edit.setZoomRange(c.target->id, c.a, c.b);
        const ZoomSegment& result = edit.zooms[*edit.zoomIndex(c.target->id)];
        EXPECT_DOUBLE_EQ(result.start, c.expected.lower) << c.name;
        EXPECT_DOUBLE_EQ(result.end, c.expected.upper) << c.name;
    }
    // Where the neighbours (here from a hand-edited file) leave less room
    // than the zoom's length, the zoom is cut to the room.
    EditModel tight = withZooms({zoom(0, 3), zoom(2, 6), zoom(5, 9)});
    // The zoom is 4 s long, but only 2 s lie free between the first one's end at 3 and the last
    // one's start at 5.
    tight.moveZoom(tight.zooms[1].id, 0.5);
    EXPECT_DOUBLE_EQ(tight.zooms[1].start, 3);
    EXPECT_DOUBLE_EQ(tight.zooms[1].end, 5);
}

TEST(ZoomEditingTest, UnknownIdsChangeNothing)
{
    EditModel edit = withZooms({zoom(0, 3), zoom(6, 9)});
    // The copy keeps the ids, so it serves both as the expected value and as the source of a known
    // id for the removal below.
    const EditModel before = edit;
    const QUuid unknown = QUuid::createUuid();
    EXPECT_FALSE(edit.zoomIndex(unknown).has_value());
    edit.setZoomRange(unknown, 1, 2);
    edit.moveZoom(unknown, 1);
    edit.removeZoom(unknown);
    EXPECT_EQ(edit, before);
    edit.removeZoom(before.zooms[0].id);
    EXPECT_EQ(edit.zooms, QList<ZoomSegment>({before.zooms[1]}));
}

} // namespace
