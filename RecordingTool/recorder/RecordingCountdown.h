// The seconds counted down before a recording starts. While it runs it shows
// each number through the recorder (the phase "countdown n"); cancelling it
// ends it at its next 50 ms tick with the answer false.
#pragma once

#include <QFuture>
#include <QObject>
#include <functional>
#include <memory>

class QScreen;

namespace orlentis {

class RecordingCountdown : public QObject {
    Q_OBJECT

public:
    using ShowNumber = std::function<void(int)>;
    // `screen` is where the numbers are shown (may be nullptr).
    using Factory = std::function<std::unique_ptr<RecordingCountdown>(int seconds, QScreen* screen)>;

    explicit RecordingCountdown(int seconds, QObject* parent = nullptr)
        : QObject(parent)
        , m_seconds(seconds)
    {
    }

    int seconds() const { return m_seconds; }
    bool isCancelled() const { return m_cancelled; }
    void cancel() { m_cancelled = true; }

    // True when it counted down to the end, false when cancelled.
    virtual QFuture<bool> run(ShowNumber showNumber) = 0;

    // Counts seconds…1 in 20 ticks of 50 ms each, with no picture of its own.
    static std::unique_ptr<RecordingCountdown> ticking(int seconds);

private:
    int m_seconds;
    bool m_cancelled = false;
};

} // namespace orlentis
