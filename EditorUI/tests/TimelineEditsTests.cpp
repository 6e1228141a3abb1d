// The timeline's geometry and what its gestures do to an edit, apart from
// the widget: zoom limits and scale, trims held within their clip's room,
// sweeps that never turn inside out, zoom drags, zooms in cut parts, and
// waveform bars limited to the painted part.
#include "EditorUI/views/TimelineEdits.h"
#include "EditorUI/views/TimelineGeometry.h"

#include "EditorKit/testing/Printing.h"

#include <gtest/gtest.h>

using namespace orlentis;
using namespace orlentis::TimelineEdits;

namespace {

TEST(TimelineGeometryTest, ZoomLimitsAndScale)
{
    struct Case {
        double stripWidth, duration, zoom;
        double maximum, effective, scale;
    };
    const QList<Case> cases = {
        {1040, 10, 2.25, 2, 2, 200}, // 200 points per second at most
        {1040, 60, 1, 12, 1, 1000.0 / 60}, // the content as wide as the axis
        {1040, 0, 3, 1, 1, 1000 / 0.1}, // nothing to zoom into
        {30, 10, 1, 2000, 1, 0.1}, // a strip narrower than its insets
        {1040, 10, std::nan(""), 2, 1, 100},
    };
    for (const Case& c : cases) {
        const TimelineGeometry g(c.stripWidth, c.duration, c.zoom);
        EXPECT_DOUBLE_EQ(g.maximumZoom, c.maximum) << c.stripWidth << " " << c.duration;
        EXPECT_DOUBLE_EQ(g.zoom, c.effective) << c.stripWidth << " " << c.duration;
        EXPECT_DOUBLE_EQ(g.scale, c.scale) << c.stripWidth << " " << c.duration;
    }
    EXPECT_EQ(TimelineGeometry::stripHeight, 202);
    EXPECT_EQ(TimelineGeometry::zoomsY, 160);
}

EditModel threeClips()
{
    EditModel edit(30, true, Background::none());
    edit.segments = {SourceRange(0, 10, 1), SourceRange(12, 20, 2), SourceRange(22, 30, 1)};
    return edit;
}

TEST(TimelineEditsTest, TrimsStayWithinTheClipsRoom)
{
    const EditModel edit = threeClips();
    struct Case {
        qsizetype index;
        TrimEdge edge;
        double translation; // points at 10 points per second
        SourceRange shown;
    };
    const QList<Case> cases = {
        {0, TrimEdge::end, -20, SourceRange(0, 8, 1)},
        {0, TrimEdge::end, 500, SourceRange(0, 12, 1)}, // stops at the next clip
        {0, TrimEdge::end, -500, SourceRange(0, 0.1, 1)}, // never under 0.1 s
        {1, TrimEdge::start, 10, SourceRange(14, 20, 2)}, // a second of output is two of source
        {1, TrimEdge::start, -100, SourceRange(10, 20, 2)}, // back to the clip before
        {2, TrimEdge::end, 100, SourceRange(22, 30, 1)}, // the recording's end
    };
    for (const Case& c : cases) {
        const auto trim = trimmed(edit, c.index, c.edge, c.translation, 10);
        ASSERT_TRUE(trim);
        EXPECT_EQ(trim->segment, c.shown) << c.index << " " << c.translation;
        EXPECT_EQ(withTrim(edit, *trim).segments.at(c.index), c.shown);
    }
    EXPECT_FALSE(trimmed(edit, 3, TrimEdge::end, 5, 10));
    EXPECT_EQ(withTrim(edit, *trimmed(edit, 1, TrimEdge::start, 0, 10)), edit); // released where it began
}

TEST(TimelineEditsTest, SweepsAreOrderedAndInsideTheEdit)
{
    EXPECT_EQ(muteSweep(100, 40, 10, 30), (ClosedRange {4, 10}));
    EXPECT_EQ(muteSweep(-50, 500, 10, 30), (ClosedRange {0, 30}));
    EXPECT_FALSE(muteSweep(50, 80, 10, 0.05)); // wholly past the end of a tiny edit
}

TEST(TimelineEditsTest, ZoomDragsKeepTheirRoom)
{
    EditModel edit = threeClips();
    const QUuid first = *edit.addZoom(2, 3, 2);
    const QUuid second = *edit.addZoom(14, 3, 2);
    // At 10 points per second; the second zoom starts in a clip at speed 2.
    EXPECT_EQ(draggedZoom(edit, first, ZoomEdit::move, 20, 10)->start, 4);
    EXPECT_EQ(draggedZoom(edit, first, ZoomEdit::end, -100, 10)->end, 2.5); // at least 0.5 s
    EXPECT_EQ(draggedZoom(edit, second, ZoomEdit::start, 10, 10)->start, 16);
    EXPECT_EQ(draggedZoom(edit, second, ZoomEdit::move, -1000, 10)->start, 5); // up to the zoom before
    EXPECT_FALSE(draggedZoom(edit, QUuid::createUuid(), ZoomEdit::move, 10, 10));
    const ZoomSegment moved = *draggedZoom(edit, first, ZoomEdit::move, 20, 10);
    EXPECT_EQ(withZoomRange(edit, moved).zooms.at(0).start, 4);
}

TEST(TimelineEditsTest, ZoomsAndMutesInCutParts)
{
    EditModel edit = threeClips();
    ZoomSegment inCut(QUuid::createUuid(), 10.2, 11.8, 2, ZoomSegment::Focus::followPointer());
    EXPECT_FALSE(zoomOutputRange(edit, inCut));
    ZoomSegment acrossCut(QUuid::createUuid(), 8, 14, 2, ZoomSegment::Focus::followPointer());
    EXPECT_EQ(zoomOutputRange(edit, acrossCut), (ClosedRange {8, 10})); // its first kept piece
    edit.audio.mutes = {SourceRange(9, 13, 1)};
    EXPECT_EQ(mutedOutputRanges(edit), QList<ClosedRange>({{9, 10}, {10, 10.5}}));
}

TEST(TimelineEditsTest, WaveformBarsFollowClipsSpeedsAndMutes)
{
    EditModel edit(4, true, Background::none());
    edit.segments = {SourceRange(0, 1, 1), SourceRange(2, 4, 2)};
    std::vector<float> peaks(80, 0.5f);
    peaks[40] = 1; // source 2.0 s
    const QList<ClosedRange> muted = {{0, 0.5}};
    // 30 points per second: clip 0 is 30 points (10 bars), clip 1 also 30 points.
    const auto bars = waveformBars(edit, peaks, 0.05, 30, 28, muted, 0, 1000);
    ASSERT_EQ(bars.size(), 20);
    EXPECT_EQ(bars[0].rect, QRectF(0, 8.5, 1.5, 11));
    EXPECT_TRUE(bars[5].muted); // x 15 = 0.5 s, both ends included
    EXPECT_FALSE(bars[6].muted);
    EXPECT_EQ(bars[10].rect, QRectF(30, 3, 1.5, 22)); // the loud peak at the second clip's start
    EXPECT_TRUE(waveformBars(edit, {}, 0.05, 30, 28, muted, 0, 1000).isEmpty());

    // A day-long clip at 200 points per second: only the painted part.
    EditModel day(86400, true, Background::none());
    EXPECT_LE(waveformBars(day, peaks, 0.05, 200, 28, {}, 1e7, 1e7 + 1500).size(), 502);
}

} // namespace
