// What the default output renders, read back by a second client: the
// benchmarks' truth for when a sound was heard.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

struct pa_simple;

namespace orlentis::bench {

// A stream of one channel of floats at MonitorReader::rate to the default
// output, kept `ahead` seconds ahead of it. Null, with the server's reason
// in `error`, when it cannot be opened.
pa_simple* openPlayback(const char* name, double ahead, int* error);

// Reads the default output's monitor in 5 ms blocks and finds the onsets of
// loud sound in it on the host clock (CLOCK_MONOTONIC): each onset's sample
// counted from the earliest arrival of the blocks in the half second from it
// on (an output whose clock is not the host's moves its samples against the
// host clock over a run; a cycle the reader missed on a busy machine moves
// the count of samples of those after it).
class MonitorReader {
public:
    static constexpr int rate = 48000;
    // The host clock the onsets are on.
    static double hostNow();

    MonitorReader();
    ~MonitorReader();
    MonitorReader(const MonitorReader&) = delete;
    MonitorReader& operator=(const MonitorReader&) = delete;

    bool isOpen() const { return m_stream; }
    // The server's reason when it could not be opened.
    int error() const { return m_error; }

    // Host times of the onsets heard so far.
    std::vector<double> onsets() const;

private:
    void read();

    pa_simple* m_stream = nullptr;
    int m_error = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop {false};
    mutable std::mutex m_mutex; // guards the two below
    std::vector<int64_t> m_onsets;
    std::vector<std::pair<int64_t, double>> m_arrivals; // samples read, host time they were there
};

} // namespace orlentis::bench
