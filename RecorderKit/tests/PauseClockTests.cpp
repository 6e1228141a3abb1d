// The pause clock: shifts around closed and open pauses, and retiming.
#include "RecorderKit/PauseClock.h"

#include <gtest/gtest.h>

using namespace orlentis;

// A shift of 0.0 is a value and means the time stays as it is; an empty result is kept for times
// inside a pause.
TEST(PauseClock, NewClockShiftsNothing)
{
    PauseClock clock;
    EXPECT_EQ(clock.shift(123.0), 0.0);
    EXPECT_EQ(clock.totalPaused(), 0.0);
    EXPECT_FALSE(clock.isPaused());
}

TEST(PauseClock, ShiftAroundOnePause)
{
    PauseClock clock;
    clock.pause(10);
    clock.resume(12);
    const struct {
        double at;
        // The pause includes its start but not its end: 10 has no shift, while 12 already has the
        // full 2.0.
        std::optional<double> shift;
    } cases[] = {{9.5, 0.0}, {10, std::nullopt}, {11.9, std::nullopt}, {12, 2.0}, {20, 2.0}};
    for (const auto& c : cases)
        EXPECT_EQ(clock.shift(c.at), c.shift) << c.at;
    EXPECT_EQ(clock.totalPaused(), 2.0);
}

TEST(PauseClock, OpenPauseKeepsItsStartAndCountsOnlyWhenClosed)
{
    PauseClock clock;
    clock.pause(10);
    clock.resume(12);
    clock.pause(30);
    clock.pause(31); // still open since 30
    EXPECT_TRUE(clock.isPaused());
    // Before the open pause begins, only the closed one counts.
    EXPECT_EQ(clock.shift(29), 2.0);
    EXPECT_FALSE(clock.shift(30).has_value());
    EXPECT_EQ(clock.totalPaused(), 2.0);
    clock.resume(40);
    // The second pause runs from 30 to 40, so the shift is 2 + 10 = 12.
    EXPECT_EQ(clock.shift(40), 12.0);
}

TEST(PauseClock, ResumeBeforeStartGivesZeroSpanAndResumeWithoutPauseIsIgnored)
{
    PauseClock clock;
    clock.resume(5);
    EXPECT_EQ(clock.totalPaused(), 0.0);
    clock.pause(10);
    // Would be a span of -2; it counts as zero, so time 10 lies in no pause and keeps a shift of
    // 0.
    clock.resume(8);
    EXPECT_EQ(clock.totalPaused(), 0.0);
    EXPECT_EQ(clock.shift(10), 0.0);
    EXPECT_FALSE(clock.isPaused());
}

TEST(PauseClock, RetimingMovesValidTimesOnly)
{
    // 960 values over 2 channels are 480 frames, which at 48000 a second last 0.01 s.
    auto sound = std::make_shared<CapturedSound>(CapturedSound {48000, 2, std::vector<float>(960)});
    MediaSample sample = MediaSample::audio(sound, 100.0);
    const auto moved = PauseClock::retimedSampleBuffer(sample, 2.5);
    ASSERT_TRUE(moved);
    EXPECT_DOUBLE_EQ(moved->presentationTime, 97.5);
    // The decode time was never set and must stay invalid, not become an invalid value less 2.5.
    EXPECT_FALSE(MediaSample::isValidTime(moved->decodeTime));
    EXPECT_DOUBLE_EQ(moved->duration, 0.01);
    EXPECT_EQ(moved->sound.get(), sound.get()) << "the payload is shared";
    sample.decodeTime = 99.0;
    EXPECT_DOUBLE_EQ(PauseClock::retimedSampleBuffer(sample, 1.0)->decodeTime, 98.0);
    // A default sample has no valid time to move, so nothing comes back.
    EXPECT_FALSE(PauseClock::retimedSampleBuffer(MediaSample(), 1.0).has_value());
}

TEST(PauseClock, HostClockIsMonotonicSeconds)
{
    const double a = PauseClock::hostNow();
    const double b = PauseClock::hostNow();
    EXPECT_GE(b, a);
    EXPECT_GT(a, 0);
}

TEST(PauseClock, CommonEndTimeLeavesThePausesOut)
{
    // Stopping closes an open pause, then takes the paused total away.
    PauseClock clock;
    clock.pause(100);
    clock.resume(110);
    clock.resume(130); // nothing open: no change
    EXPECT_EQ(130 - clock.totalPaused(), 120);
    // Adds 5 to the 10 already paused. The stray resume at 130 left no mark, so a pause from 125
    // still counts in full.
    clock.pause(125);
    clock.resume(130);
    EXPECT_EQ(clock.totalPaused(), 15);
    EXPECT_EQ(130 - clock.totalPaused(), 115);
}
