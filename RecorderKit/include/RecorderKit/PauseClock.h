// The pauses of one recording on the host clock (CLOCK_MONOTONIC seconds).
// Every track writer and the pointer event recorder ask it how much paused
// time lies before a moment, or whether the moment falls inside a pause, so
// that all files of a recording run on one gapless timeline.
#pragma once

#include "RecorderKit/MediaSample.h"

#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace orlentis {

class PauseClock {
public:
    PauseClock() = default;
    PauseClock(const PauseClock&) = delete;
    PauseClock& operator=(const PauseClock&) = delete;

    // Opens a pause; an open pause keeps its earlier start.
    void pause(double at);
    // Closes the open pause (a time before its start gives a zero span).
    void resume(double at);
    bool isPaused() const;
    // The length of the closed pauses.
    double totalPaused() const;
    // The paused time before `at`, or absent when `at` lies inside a pause
    // (a span's start counts as inside, its end as after).
    std::optional<double> shift(double at) const;
    // The pauses, closed or open (ending at infinity), that overlap the
    // moments from `from` to `to`, in order.
    std::vector<std::pair<double, double>> pausesWithin(double from, double to) const;
    // `at` on the tracks' timeline: less the paused time before it; a moment
    // inside a pause counts as the pause's start.
    double timelineTime(double at) const;

    // The host clock: CLOCK_MONOTONIC in seconds, the clock every capture
    // source stamps its samples with.
    static double hostNow();

    // A copy of `sample` whose valid times lie `shift` seconds earlier; the
    // payload is shared. Absent for a sample without a valid presentation time.
    static std::optional<MediaSample> retimedSampleBuffer(const MediaSample& sample, double shift);

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<double, double>> m_spans;
    std::optional<double> m_pausedAt;
};

} // namespace orlentis
