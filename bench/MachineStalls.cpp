// See MachineStalls.h.
#include "MachineStalls.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>

namespace orlentis::bench {

namespace {

// PipeWire's real-time threads' priority.
constexpr int realTimePriority = 88;
constexpr int64_t period = 1'000'000; // ns

int64_t monotonicNow()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

} // namespace

MachineStalls::MachineStalls(double least)
    : m_least(least)
{
    // hardware_concurrency() may return 0 when the count is unknown; one thread still runs then.
    const int cores = std::max(1, int(std::thread::hardware_concurrency()));
    for (int core = 0; core < cores; ++core)
        m_threads.emplace_back([this, core] { watch(core); });
}

MachineStalls::~MachineStalls()
{
    // Set before joining: each watch loop tests it once per wake, so the joins wait about one
    // period.
    m_stop = true;
    for (std::thread& thread : m_threads)
        thread.join();
}

void MachineStalls::watch(int core)
{
    cpu_set_t cores;
    CPU_ZERO(&cores);
    CPU_SET(core, &cores);
    const sched_param priority {realTimePriority};
    // One thread failing here clears the flag for the whole object, yet that thread goes on
    // measuring at ordinary priority.
    if (pthread_setaffinity_np(pthread_self(), sizeof cores, &cores) != 0
        || pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority) != 0)
        m_realTime = false;
    const auto least = int64_t(m_least * 1e9);
    int64_t due = monotonicNow();
    while (!m_stop) {
        // Stepping an absolute deadline keeps the time spent in the loop from adding up as drift.
        due += period;
        const timespec until {time_t(due / 1'000'000'000), long(due % 1'000'000'000)};
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
        const int64_t late = monotonicNow() - due;
        // With the default 0.02 s, a wake 25 ms late is noted and one 5 ms late is not.
        if (late > least) {
            std::lock_guard lock(m_mutex);
            m_stalls.push_back({double(due) / 1e9, double(late) / 1e9, core});
        }
        // After a stall, on from now rather than waking for each period missed.
        if (late > period)
            due = monotonicNow();
    }
}

std::vector<MachineStalls::Stall> MachineStalls::stalls() const
{
    // The watch threads may still be appending, so the copy is made under the lock.
    std::lock_guard lock(m_mutex);
    return m_stalls;
}

bool MachineStalls::stalledBetween(double from, double to) const
{
    std::lock_guard lock(m_mutex);
    // Both ends count: a stall due at 10.00 lasting 0.03 s overlaps [10.02, 11]. A stall still
    // going on is missing, as it is noted only after the late wake.
    for (const Stall& stall : m_stalls)
        if (stall.due <= to && stall.due + stall.seconds >= from)
            return true;
    return false;
}

} // namespace orlentis::bench
