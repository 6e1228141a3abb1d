// Whether the machine itself let a real-time thread wait: a thread on each
// core, at the priority PipeWire's own threads run at, wakes every
// millisecond and notes each wake that came late. A virtual machine whose
// host holds its cores back (a busy host, a CPU quota) stops every thread
// on a core, real-time or not; a sound server's and a recorder's threads
// then miss the graph's cycles where nothing of theirs was slow.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace orlentis::bench {

class MachineStalls {
public:
    struct Stall {
        double due = 0; // host clock (CLOCK_MONOTONIC), seconds
        double seconds = 0; // how late the wake came
        int core = 0;
    };

    // Wakes later than `least` seconds are noted.
    explicit MachineStalls(double least = 0.02);
    ~MachineStalls();
    MachineStalls(const MachineStalls&) = delete;
    MachineStalls& operator=(const MachineStalls&) = delete;

    // Whether every core's thread runs at real-time priority: else what it
    // notes is ordinary scheduling, no stall of the machine.
    bool realTime() const { return m_realTime; }
    int cores() const { return int(m_threads.size()); }
    std::vector<Stall> stalls() const;
    // Whether a stall overlapped [from, to] (host clock, seconds).
    bool stalledBetween(double from, double to) const;

private:
    void watch(int core);

    double m_least;
    std::atomic<bool> m_stop {false};
    std::atomic<bool> m_realTime {true};
    mutable std::mutex m_mutex;
    std::vector<Stall> m_stalls;
    std::vector<std::thread> m_threads;
};

} // namespace orlentis::bench
