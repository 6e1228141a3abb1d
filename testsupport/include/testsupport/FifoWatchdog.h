// FIFOs planted by a test, and a watchdog that lets go of whatever waits on
// them, so that code which blocks on a FIFO fails its test instead of
// hanging it (and ctest with it).
#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <thread>

namespace orlentis::testing {

// Makes a FIFO at `path`, replacing a file there; false when that fails.
bool plantFifo(const QString& path);

// From `afterMs` on, a thread of its own opens each of `fifos` for writing
// and closes it again, over and over, until the watchdog ends: a reader
// stuck in open() then returns and reads an empty file. released() tells
// whether it ever found such a reader, that is whether anything waited on
// a FIFO for `afterMs` or longer.
class FifoWatchdog {
public:
    explicit FifoWatchdog(QStringList fifos, int afterMs = 1000);
    ~FifoWatchdog();
    FifoWatchdog(const FifoWatchdog&) = delete;
    FifoWatchdog& operator=(const FifoWatchdog&) = delete;

    bool released() const { return m_released.load(); }
    // Releases once now (whatever the time): true when a reader was waiting.
    bool releaseNow();

private:
    const QStringList m_fifos;
    std::atomic<bool> m_stop {false};
    std::atomic<bool> m_released {false};
    std::thread m_thread;
};

} // namespace orlentis::testing
