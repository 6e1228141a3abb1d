// Mapping between source and output time, cut editing and muting, from the
// worked examples, plus property checks of split and of the two mappings.
#include "EditorKit/EditModel.h"
#include "EditorKit/testing/Printing.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace orlentis;

namespace {

// Builds small edits from hand-written segment lists and checks what EditModel makes of them:
// times converted in both directions, then segments split, trimmed, sped up, removed and muted.
// Segments, trims and stored mutes are in source seconds, while split() and mute() take output
// seconds, so many expected numbers depend on which clock is meant. The helpers return a fresh
// edit per call, which lets a test compare an edited model with an untouched one. The last test
// runs random edits from a fixed seed, with tolerances in place of exact values.
EditModel withSegments(QList<SourceRange> segments, double sourceDuration = 10)
{
    EditModel edit(sourceDuration, true, Background::none());
    edit.segments = std::move(segments);
    return edit;
}

EditModel oneFastSegment() { return withSegments({SourceRange(0, 10, 2)}); }
EditModel twoSegments() { return withSegments({SourceRange(0, 4, 1), SourceRange(6, 10, 1)}); }
EditModel noSegments() { return withSegments({}); }

TEST(TimeMappingTest, SingleSegmentAtDoubleSpeed)
{
    const EditModel edit = oneFastSegment();
    // Ten source seconds at speed 2 play in 10 / 2 = 5 output seconds, so source 4 is heard at
    // output 2 and back again.
    EXPECT_EQ(edit.outputDuration(), 5);
    EXPECT_EQ(edit.outputTime(4), 2);
    EXPECT_EQ(edit.sourceTime(2), 4);
    // Output times outside 0 to 5 are clamped: 7 gives the segment's end, 10, and -1 gives its
    // start, 0.
    EXPECT_EQ(edit.sourceTime(7), 10);
    EXPECT_EQ(edit.sourceTime(-1), 0);
    EXPECT_EQ(edit.segmentIndex(-1), 0);
    EXPECT_EQ(edit.speed(5), 2);
    // 11 lies beyond the segment on either clock, and the answer there is normal speed, not the
    // segment's 2.
    EXPECT_EQ(edit.speed(11), 1);
}

TEST(TimeMappingTest, TwoSegmentsAroundACut)
{
    const EditModel edit = twoSegments();
    EXPECT_EQ(edit.outputStarts(), QList<double>({0, 4}));
    EXPECT_FALSE(edit.outputTime(5).has_value());
    EXPECT_EQ(edit.outputTime(4), 4); // boundary maps through the earlier segment
    // A source time inside the cut moves on to the next kept moment: 5 goes to source 6, which
    // plays at output 4. After the last segment the result is the full length, 8.
    EXPECT_EQ(edit.outputTimeOrNext(5), 4);
    EXPECT_EQ(edit.outputTimeOrNext(11), 8);
    EXPECT_EQ(edit.outputTimeOrNext(-1), 0);
    // Output 4 both ends the first segment and starts the second. The index goes to the later one,
    // although outputTime() above resolves source 4 through the earlier one.
    EXPECT_EQ(edit.segmentIndex(4), 1);
    EXPECT_EQ(edit.segmentIndex(3.999), 0);
    // Source 3 to 7 loses its cut part 4 to 6. What is left, 3 to 4 and 6 to 7, plays back to back
    // but stays two ranges, one per segment.
    EXPECT_EQ(edit.outputRanges(SourceRange(3, 7, 1)), QList<ClosedRange>({{3, 4}, {4, 5}}));
    EXPECT_TRUE(edit.outputRanges(SourceRange(4.5, 5.5, 1)).isEmpty());
    EXPECT_TRUE(edit.outputRanges(SourceRange(4, 6, 1)).isEmpty()); // touches only at instants
    // The two ends may come in either order. Output 3 to 5 is source 3 to 4 before the cut and 6
    // to 7 after it.
    EXPECT_EQ(edit.sourceRanges(5, 3), QList<SourceRange>({SourceRange(3, 4, 1), SourceRange(6, 7, 1)}));
    EXPECT_EQ(edit.sourceRanges(-5, 100), QList<SourceRange>({SourceRange(0, 4, 1), SourceRange(6, 10, 1)}));
}

TEST(TimeMappingTest, WithoutSegments)
{
    EditModel edit = noSegments();
    EXPECT_EQ(edit.outputDuration(), 0);
    EXPECT_TRUE(edit.outputStarts().isEmpty());
    EXPECT_FALSE(edit.outputTime(1).has_value());
    EXPECT_EQ(edit.outputTimeOrNext(1), 0);
    EXPECT_EQ(edit.sourceTime(1), 0);
    EXPECT_FALSE(edit.segmentIndex(1).has_value());
    EXPECT_EQ(edit.speed(1), 1);
    EXPECT_TRUE(edit.outputRanges(SourceRange(0, 5, 1)).isEmpty());
    EXPECT_TRUE(edit.sourceRanges(0, 5).isEmpty());
    EXPECT_FALSE(edit.split(1));
    EXPECT_FALSE(edit.removeSegment(0));
    // The setters take the value first and the index second. With no segments, index 0 is already
    // out of range, so the comparison at the end expects an unchanged edit.
    edit.setSpeed(2, 0);
    edit.setStart(1, 0);
    edit.setEnd(1, 0);
    edit.mute(0, 5);
    EXPECT_EQ(edit, noSegments());
}

TEST(TimeMappingTest, SpeedsAtOrBelowTheFloorNeitherFailNorRunBackwards)
{
    const EditModel edit = withSegments({SourceRange(0, 1, 0), SourceRange(1, 2, -1)});
    // Each segment covers one source second and lasts 100 output seconds, an effective speed of
    // 0.01 for both 0 and -1. Output 150 is 50 seconds into the second segment: 1 + 50 * 0.01 =
    // 1.5.
    EXPECT_DOUBLE_EQ(edit.outputDuration(), 200);
    EXPECT_DOUBLE_EQ(*edit.outputTime(0.5), 50);
    EXPECT_DOUBLE_EQ(edit.sourceTime(150), 1.5);
}

TEST(CutEditingTest, SplitNeedsATenthOfASecondOnEachSide)
{
    EditModel edit = withSegments({SourceRange(0, 10, 1)});
    // 0.09 leaves too little on the left and 9.95 only 0.05 on the right. Exactly 0.1 is accepted,
    // so the limit is inclusive.
    EXPECT_FALSE(edit.split(0.09));
    EXPECT_FALSE(edit.split(9.95));
    EXPECT_EQ(edit.segments.size(), 1);
    EXPECT_TRUE(edit.split(0.1));
    EXPECT_EQ(edit.segments, QList<SourceRange>({SourceRange(0, 0.1, 1), SourceRange(0.1, 10, 1)}));
}

TEST(CutEditingTest, SetSpeedClampsAndIgnoresBadIndices)
{
    EditModel edit = twoSegments();
    // Speeds are held between 0.25 and 4: 0 becomes 0.25 and 10 becomes 4. Indices -1 and 2 lie
    // just outside the two segments and change nothing.
    edit.setSpeed(0, 0);
    EXPECT_EQ(edit.segments[0].speed, 0.25);
    edit.setSpeed(10, 1);
    EXPECT_EQ(edit.segments[1].speed, 4);
    const EditModel before = edit;
    edit.setSpeed(2, -1);
    edit.setSpeed(2, 2);
    EXPECT_EQ(edit, before);
}

TEST(CutEditingTest, TrimmingStaysWithinNeighbours)
{
    struct Case {
        const char* name;
        bool start;
        qsizetype index;
        double value;
        double expected;
    };
    // A trim stops at the neighbouring segment, at the ends of the 10 second recording, or 0.1
    // short of the segment's own other end. For example, start 9.95 in segment 6 to 10 becomes 10
    // - 0.1 = 9.9.
    const Case cases[] = {
        {"start below previous end", true, 1, 2, 4},
        {"start too close to end", true, 1, 9.95, 9.9},
        {"first start below zero", true, 0, -3, 0},
        {"end beyond next start", false, 0, 8, 6},
        {"end too close to start", false, 0, 0, 0.1},
        {"last end beyond recording", false, 1, 99, 10},
    };
    for (const Case& c : cases) {
        // A fresh edit for each case, since a trim kept from an earlier case would move the limits
        // of the next.
        EditModel edit = twoSegments();
        if (c.start)
            edit.setStart(c.value, c.index);
        else
            edit.setEnd(c.value, c.index);
        const SourceRange& segment = edit.segments[c.index];
        EXPECT_DOUBLE_EQ(c.start ? segment.start : segment.end, c.expected) << c.name;
    }
    EditModel edit = twoSegments();
    edit.setStart(1, 5);
    edit.setEnd(1, -1);
    EXPECT_EQ(edit, twoSegments());
}

TEST(CutEditingTest, RemoveSegmentKeepsTheLastOne)
{
    EditModel one = withSegments({SourceRange(0, 10, 1)});
    EXPECT_FALSE(one.removeSegment(0));
    EXPECT_EQ(one.segments.size(), 1);
    EditModel two = twoSegments();
    EXPECT_FALSE(two.removeSegment(2));
    EXPECT_TRUE(two.removeSegment(0));
    EXPECT_EQ(two.segments, QList<SourceRange>({SourceRange(6, 10, 1)}));
}

TEST(MuteTest, MergesSortsAndDropsTinyStretches)
{
    AudioEdit audio(1, {SourceRange(1, 2, 1), SourceRange(5, 6, 1)}, {});
    // The new stretch touches both neighbours, at 2 and at 5, and so joins them into one range
    // from 1 to 6.
    audio.mute(SourceRange(2, 5, 1));
    EXPECT_EQ(audio.mutes, QList<SourceRange>({SourceRange(1, 6, 1)}));
    audio.mute(SourceRange(3, 3.005, 1));
    EXPECT_EQ(audio.mutes, QList<SourceRange>({SourceRange(1, 6, 1)}));

    AudioEdit sorted;
    sorted.mute(SourceRange(8, 9, 1));
    // Added second but listed first, because mutes are ordered by start. The gap from 7.5 to 8
    // keeps the two apart.
    sorted.mute(SourceRange(7, 7.5, 1));
    EXPECT_EQ(sorted.mutes, QList<SourceRange>({SourceRange(7, 7.5, 1), SourceRange(8, 9, 1)}));
}

TEST(MuteTest, OutputStretchAcrossACutAndAcrossASplit)
{
    EditModel cut = twoSegments();
    // mute() takes output times but stores source ranges: output 3 to 5 crosses the cut and
    // becomes two stretches.
    cut.mute(3, 5);
    EXPECT_EQ(cut.audio.mutes, QList<SourceRange>({SourceRange(3, 4, 1), SourceRange(6, 7, 1)}));

    EditModel split = withSegments({SourceRange(0, 10, 1)});
    ASSERT_TRUE(split.split(4));
    // The ends are given in reverse. The split at 4 divides the stretch into 3 to 4 and 4 to 5,
    // which touch in source time and are therefore stored as one.
    split.mute(5, 3);
    EXPECT_EQ(split.audio.mutes, QList<SourceRange>({SourceRange(3, 5, 1)}));
}

// Random edits: splitting never changes the output length (beyond rounding),
// and the two mappings undo each other on every segment boundary.
TEST(TimeMappingPropertyTest, SplitKeepsDurationAndMappingsAreInverseAtBoundaries)
{
    QRandomGenerator random(20240501);
    for (int round = 0; round < 200; ++round) {
        QList<SourceRange> segments;
        double at = random.bounded(2.0);
        const int count = 1 + int(random.bounded(5));
        for (int i = 0; i < count; ++i) {
            const double length = 0.2 + random.bounded(6.0);
            const double speed = SourceRange::speedRange.lower + random.bounded(3.75);
            segments.append(SourceRange(at, at + length, speed));
            // About half the segments follow the previous one without a gap, so shared boundaries
            // are tested as well as cuts.
            at += length + (random.bounded(2) ? 0 : random.bounded(3.0));
        }
        EditModel edit = withSegments(segments, at + 1);
        for (int splits = 0; splits < 6; ++splits) {
            const double before = edit.outputDuration();
            // The position runs from 0.5 before the start to 0.5 after the end, so some splits are
            // refused. The result is ignored because the length must hold either way.
            edit.split(random.bounded(before + 1.0) - 0.5);
            ASSERT_NEAR(edit.outputDuration(), before, 1e-9) << "round " << round;
        }
        const QList<double> starts = edit.outputStarts();
        for (qsizetype i = 0; i < edit.segments.size(); ++i) {
            const SourceRange& segment = edit.segments[i];
            ASSERT_NEAR(edit.sourceTime(starts[i]), segment.start, 1e-9) << "round " << round << " segment " << i;
            // Where two segments touch, this source time resolves through the earlier one. Its
            // output end equals this segment's output start, so the expected value is the same.
            const auto output = edit.outputTime(segment.start);
            ASSERT_TRUE(output.has_value());
            ASSERT_NEAR(*output, starts[i], 1e-9);
            const double end = starts[i] + segment.outputDuration();
            const auto endOutput = edit.outputTime(segment.end);
            ASSERT_TRUE(endOutput.has_value());
            ASSERT_NEAR(*endOutput, end, 1e-9);
            // At the end of one segment the next one plays (or the last one ends).
            const double expectedSource = i + 1 < edit.segments.size() ? edit.segments[i + 1].start : segment.end;
            ASSERT_NEAR(edit.sourceTime(end), expectedSource, 1e-9);
        }
    }
}

} // namespace
