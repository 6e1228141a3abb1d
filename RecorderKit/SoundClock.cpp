#include "RecorderKit/SoundClock.h"

#include <algorithm>
#include <cmath>

namespace orlentis {

namespace {

double median(std::vector<double> values)
{
    std::nth_element(values.begin(), values.begin() + long(values.size() / 2), values.end());
    return values[values.size() / 2];
}

} // namespace

SoundClock::SoundClock(bool reportsFollowTheSound)
    : m_reportsFollow(reportsFollowTheSound)
{
}

void SoundClock::read(int frames, double arrival, std::optional<double> heard)
{
    if (frames <= 0)
        return;
    // Until it is settled, the first block counts as heard when it arrived.
    if (!m_started) {
        m_started = true;
        m_firstArrival = arrival;
        m_start = std::max(arrival - double(frames) / sampleRate, m_earliest);
    }
    const double since = arrival - m_firstArrival;
    const double before = outFrames() / sampleRate;
    if (!m_settled) {
        // A block arrives late, never early: the earliest start the arrivals
        // of the warm-up's last second give (its first blocks come in a burst).
        if (since >= warmUpSeconds - 1.0) {
            const double byArrival = arrival - before - double(frames) / sampleRate;
            m_arrivalStart = std::min(m_arrivalStart.value_or(byArrival), byArrival);
        }
        if (since >= warmUpSeconds) {
            if (!m_reportsFollow) {
                settle(m_arrivalStart.value_or(m_start));
            } else {
                if (heard) {
                    m_reports.push_back(*heard - before);
                    if (m_reports.size() > reportsToAgree)
                        m_reports.erase(m_reports.begin());
                }
                const auto [low, high] = std::minmax_element(m_reports.begin(), m_reports.end());
                if ((m_reports.size() == reportsToAgree && *high - *low <= agreement) || since >= settleSeconds)
                    settleNow();
            }
        }
    } else {
        watchArrival(frames, arrival);
        if (m_reportsFollow && heard)
            look(*heard - outFrames() / sampleRate - m_start, arrival);
    }
    m_read += frames;
    if (m_remaining > 0) {
        const int64_t step = std::min<int64_t>(frames, m_remaining);
        m_shift += m_perFrame * double(step);
        m_remaining -= step;
    }
}

void SoundClock::watchArrival(int frames, double arrival)
{
    const double lag = arrival - (place() + double(frames) / sampleRate);
    const double gap = m_lastArrival ? arrival - *m_lastArrival : 0.0;
    m_lastArrival = arrival;
    m_away = std::max(m_away, gap);
    if (!m_lagWindowStart) {
        m_lagWindowStart = arrival;
        m_lagFrames = 0;
        m_lagLeast = lag;
        return;
    }
    m_lagLeast = std::min(m_lagLeast, lag);
    m_lagFrames += frames;
    const double span = arrival - *m_lagWindowStart;
    if (span < holeWindow)
        return;
    m_lagWindowStart.reset();
    // A burst of what waited is no measure of the way.
    if (double(m_lagFrames) / sampleRate > span + holeBound)
        return;
    const double later = m_usualLag ? m_lagLeast - *m_usualLag : 0.0;
    // Sound is lost only while nothing was read for at least as long: a
    // server that merely delivers later (a longer way) loses nothing.
    if (later <= holeBound || m_away < later) {
        m_usualLag = m_lagLeast;
        // The block that ended the window may be the first after a stop:
        // what it shows comes with the next window.
        m_away = gap;
        return;
    }
    const auto lost = int64_t(std::llround(later * sampleRate));
    m_newHole = Hole {place(), lost};
    m_lost += lost;
    m_away = 0;
    // What the reports said before the hole is no drift of what follows.
    m_window.clear();
    m_windows.clear();
    m_windowEnd.reset();
}

void SoundClock::look(double error, double arrival)
{
    if (std::abs(error - m_error) > holeBound)
        return;
    // Windows of arrivals, not of sound: what waited and came in one burst
    // (its reports are off while it drains) is one window's say.
    if (!m_windowEnd)
        m_windowEnd = arrival + windowSeconds;
    m_window.push_back(error);
    if (arrival < *m_windowEnd)
        return;
    m_windowEnd = arrival + windowSeconds;
    m_windows.push_back(median(std::exchange(m_window, {})));
    if (m_windows.size() > driftWindows)
        m_windows.pop_front();
    if (m_windows.size() < driftWindows)
        return;
    m_error = median({m_windows.begin(), m_windows.end()});
    // One correction at a time; the next looks at what it left. Drift moves
    // the windows by a fraction of a millisecond; reports still finding
    // their way back after a burst or a loss, by far more: no drift yet.
    const auto [low, high] = std::minmax_element(m_windows.begin(), m_windows.end());
    if (m_remaining > 0 || std::abs(m_error) <= driftBound || *high - *low > driftBound)
        return;
    const int frames = int(std::lround(m_error * sampleRate));
    const int distance = int(std::ceil(std::abs(frames) / correctionRate));
    m_perFrame = double(frames) / distance;
    m_remaining = distance;
    m_newCorrection = Correction {frames, distance};
    m_windows.clear();
}

double SoundClock::lost(int64_t frames)
{
    const double at = place();
    m_lost += std::max<int64_t>(frames, 0);
    return at;
}

void SoundClock::settleNow()
{
    if (!m_started || m_settled)
        return;
    settle(!m_reports.empty() ? median(m_reports) : m_arrivalStart.value_or(m_start));
}

void SoundClock::settle(double at)
{
    m_settled = true;
    m_start = std::max(at, m_earliest);
    m_windowEnd.reset();
}

} // namespace orlentis
