// The paused-time bookkeeping of a recording (see RecordingPauses.h).
#include "RecorderUI/RecordingPauses.h"

namespace orlentis {

void RecordingPauses::reset()
{
    setIsPaused(false);
    setPausedTotal(0);
    setPausedSince(std::nullopt);
}

void RecordingPauses::pause(const QDateTime& at)
{
    setPausedSince(at);
    setIsPaused(true);
}

// The open pause is measured before setPausedSince() clears it: paused at 12:00:05 and resumed at
// 12:00:12.5 adds 7.5 s. With no pause open it adds 0.
void RecordingPauses::resume(const QDateTime& at)
{
    const double paused = m_pausedSince ? m_pausedSince->msecsTo(at) / 1000.0 : 0.0;
    setPausedTotal(m_pausedTotal + paused);
    setPausedSince(std::nullopt);
    setIsPaused(false);
}

void RecordingPauses::end()
{
    setIsPaused(false);
    setPausedSince(std::nullopt);
}

// Started 60 s ago with 10 s of finished pauses and one open for 5 s gives 45. During a pause both
// differences grow alike, so the result stands still. It is held at 0 if the clock is set back.
double RecordingPauses::elapsed(const QDateTime& started, const QDateTime& at) const
{
    double value = started.msecsTo(at) / 1000.0 - m_pausedTotal;
    if (m_pausedSince)
        value -= m_pausedSince->msecsTo(at) / 1000.0;
    return value > 0 ? value : 0;
}

// Stored before the signal, so a slot reads the new value; an unchanged value emits nothing.
void RecordingPauses::setIsPaused(bool paused)
{
    if (m_isPaused != paused) {
        m_isPaused = paused;
        emit isPausedChanged();
    }
}

void RecordingPauses::setPausedTotal(double total)
{
    if (m_pausedTotal != total) {
        m_pausedTotal = total;
        emit pausedTotalChanged();
    }
}

void RecordingPauses::setPausedSince(const std::optional<QDateTime>& since)
{
    if (m_pausedSince != since) {
        m_pausedSince = since;
        emit pausedSinceChanged();
    }
}

} // namespace orlentis
