// The pauses of the recording in progress, kept so that its elapsed time
// leaves them out: whether it is paused now and since when, and how long the
// pauses that ended lasted. A part of the recorder model, on the main thread;
// each setter notifies only on a change.
#pragma once

#include <QDateTime>
#include <QObject>
#include <optional>

namespace orlentis {

class RecordingPauses : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    bool isPaused() const { return m_isPaused; }
    // Seconds of the pauses that ended.
    double pausedTotal() const { return m_pausedTotal; }
    // The start of the pause in progress.
    const std::optional<QDateTime>& pausedSince() const { return m_pausedSince; }

    // A new recording: not paused, no pause counted.
    void reset();
    void pause(const QDateTime& at);
    // Adds the pause that ends `at` to the total.
    void resume(const QDateTime& at);
    // The recording ended: no pause in progress; the total stays.
    void end();

    // Seconds recorded from `started` to `at` without the pauses; never below 0.
    double elapsed(const QDateTime& started, const QDateTime& at) const;

signals:
    void isPausedChanged();
    void pausedTotalChanged();
    void pausedSinceChanged();

private:
    void setIsPaused(bool paused);
    void setPausedTotal(double total);
    void setPausedSince(const std::optional<QDateTime>& since);

    bool m_isPaused = false;
    double m_pausedTotal = 0;
    std::optional<QDateTime> m_pausedSince;
};

} // namespace orlentis
