/*
 * Remembers when a recording was paused and converts host clock times to a timeline without those
 * gaps. pause() opens a span and resume() closes it into m_spans; the queries add up the spans
 * before a given time. A mutex guards this state, so threads can share one clock. The times passed
 * in must be on the clock of hostNow().
 */
#include "RecorderKit/PauseClock.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <time.h>

namespace orlentis {

void PauseClock::pause(double at)
{
    std::lock_guard lock(m_mutex);
    // A second pause() keeps the first one's time.
    if (!m_pausedAt)
        m_pausedAt = at;
}

void PauseClock::resume(double at)
{
    std::lock_guard lock(m_mutex);
    if (!m_pausedAt)
        return;
    // A resume time before the pause gives an empty span, never a negative one.
    m_spans.emplace_back(*m_pausedAt, std::max(at, *m_pausedAt));
    m_pausedAt.reset();
}

bool PauseClock::isPaused() const
{
    std::lock_guard lock(m_mutex);
    return m_pausedAt.has_value();
}

// Counts finished pauses only, not one still open.
double PauseClock::totalPaused() const
{
    std::lock_guard lock(m_mutex);
    double total = 0;
    for (const auto& [start, end] : m_spans)
        total += end - start;
    return total;
}

// A pause includes its start but not its end. With one from 10 to 14, time 9 gives 0, 12 gives
// nothing and 14 gives 4.
std::optional<double> PauseClock::shift(double at) const
{
    std::lock_guard lock(m_mutex);
    if (m_pausedAt && at >= *m_pausedAt)
        return std::nullopt;
    double sum = 0;
    for (const auto& [start, end] : m_spans) {
        if (end <= at)
            sum += end - start;
        else if (start <= at)
            return std::nullopt;
    }
    return sum;
}

std::vector<std::pair<double, double>> PauseClock::pausesWithin(double from, double to) const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::pair<double, double>> result;
    for (const auto& [start, end] : m_spans) {
        // Spans are returned whole, not cut to the range, and one that merely touches it is left
        // out.
        if (start < to && end > from)
            result.emplace_back(start, end);
    }
    if (m_pausedAt && *m_pausedAt < to)
        result.emplace_back(*m_pausedAt, std::numeric_limits<double>::infinity());
    return result;
}

// Unlike shift(), this has an answer inside a pause, where the timeline stands still: with a pause
// from 10 to 14, times 12 and 14 both give 10, and 15 gives 11.
double PauseClock::timelineTime(double at) const
{
    std::lock_guard lock(m_mutex);
    double paused = 0;
    for (const auto& [start, end] : m_spans) {
        // Relies on the spans being in ascending order.
        if (start >= at)
            break;
        paused += std::min(end, at) - start;
    }
    if (m_pausedAt && at > *m_pausedAt)
        paused += at - *m_pausedAt;
    return at - paused;
}

double PauseClock::hostNow()
{
    timespec ts {};
    // Monotonic, so setting the system's time does not move it.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

std::optional<MediaSample> PauseClock::retimedSampleBuffer(const MediaSample& sample, double shift)
{
    if (!MediaSample::isValidTime(sample.presentationTime))
        return std::nullopt;
    // Whole nanoseconds, as the tracks' time base.
    const double ns = std::round(shift * 1e9) / 1e9;
    // Both times move by the same amount, which keeps their distance; an invalid decode time stays
    // as it is.
    MediaSample copy = sample;
    copy.presentationTime -= ns;
    if (MediaSample::isValidTime(copy.decodeTime))
        copy.decodeTime -= ns;
    return copy;
}

} // namespace orlentis
