// Where a recorded sound stream's frames lie on the host clock, from what its
// sound server says, not from when the blocks happen to arrive: the sound
// runs on as one gapless count of frames from a place settled at its start;
// only sound lost becomes silence (frames the server says it lost, or sound
// it lost without a word: its buffer overflowed while the process was
// stopped, and the blocks keep arriving later than any drift explains), and
// drift between the device's clock and the host clock is taken out smoothly
// by a correction the resampler spreads over many frames. It needs no
// server: the capture feeds it each block, and tests feed it recorded traces.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

namespace orlentis {

class SoundClock {
public:
    static constexpr int sampleRate = 48000;
    // The server's reports count from this long after the first block on (a
    // starting stream's first ones can be off by half a second); the place
    // is settled once `reportsToAgree` reports in a row agree within
    // `agreement`, or `settleSeconds` after the first block at the latest.
    static constexpr double warmUpSeconds = 1.5;
    static constexpr size_t reportsToAgree = 20;
    static constexpr double agreement = 0.002;
    static constexpr double settleSeconds = 3.0;
    // Once settled, what the reports say of the place is taken as the median
    // of each window of `windowSeconds` of arrivals, and the median of the last
    // `driftWindows` windows is the sound's error; beyond `driftBound` a
    // correction takes it out at `correctionRate` (half a millisecond a
    // second, far below a change of pitch anyone hears). A clock without
    // drift never gets that far: its reports wander by a millisecond.
    static constexpr double windowSeconds = 1.0;
    static constexpr size_t driftWindows = 5;
    static constexpr double driftBound = 0.004;
    static constexpr double correctionRate = 0.0005;
    // A block arrives once its last frame was heard, late by the way it came
    // (a fragment, a quantum, a busy machine's moment); a reader that fell
    // behind gets what waited in one burst and then keeps up. Blocks that
    // all came more than `holeBound` later than the usual through
    // `holeWindow` of arrivals, the reader keeping up after it read nothing
    // for at least as long, say the sound before them was lost: that much
    // silence goes in before the next block.
    // Reports that far from the drift so far are no drift either: they are
    // left out of its windows (PulseAudio's lag for seconds after a loss),
    // so a correction stays within what the resampler takes.
    static constexpr double holeBound = 0.1;
    static constexpr double holeWindow = 0.25;

    // `reportsFollowTheSound`: whether the server's latency reports keep
    // following the sound once it runs (PulseAudio's do; those of PipeWire's
    // PulseAudio server wander by tens of milliseconds with its quantum, and
    // a second stream's arrivals then lag by as much while nothing is lost:
    // such a stream is placed once from its first arrivals and then runs on
    // by its count).
    explicit SoundClock(bool reportsFollowTheSound = true);

    // The place is never before `earliest` (host clock): where the sound of
    // a device recorded before ended.
    void setEarliestStart(double earliest) { m_earliest = earliest; }

    // A block of `frames` arrived at `arrival` (host clock); `heard`: where
    // the server's report places its first frame on the host clock, if it
    // said.
    void read(int frames, double arrival, std::optional<double> heard);
    // The server says `frames` were lost before the next block: silence goes
    // in at place(), which is where it returns.
    double lost(int64_t frames);

    bool started() const { return m_started; }
    bool settled() const { return m_settled; }
    // Settles the place now at what was seen so far (a stop before the
    // reports agreed).
    void settleNow();
    // Where the frames handed on start on the host clock: frame k of them is
    // heard at start() plus k frames.
    double start() const { return m_start; }
    // Where the next frame handed on lies.
    double place() const { return m_start + outFrames() / sampleRate; }

    // A change of the frames handed on: `frames` more (fewer when negative)
    // spread over the next `distance` frames read.
    struct Correction {
        int frames = 0;
        int distance = 0;
    };
    // The correction decided since the last call, once.
    std::optional<Correction> takeCorrection() { return std::exchange(m_newCorrection, std::nullopt); }
    // Sound lost without a word, found by read(): `frames` of silence at
    // `at` (host clock), before the block just read, once.
    struct Hole {
        double at = 0;
        int64_t frames = 0;
    };
    std::optional<Hole> takeHole() { return std::exchange(m_newHole, std::nullopt); }
    // What the reports say of the place now less where the sound is, in
    // seconds (positive: the sound is heard later than it is placed).
    double error() const { return m_error; }

private:
    double outFrames() const { return double(m_read + m_lost) + m_shift; }
    void settle(double at);
    void look(double error, double arrival);
    // The block of `frames` that arrived at `arrival` may end a window of
    // arrivals that says sound was lost.
    void watchArrival(int frames, double arrival);

    bool m_reportsFollow;
    double m_earliest = -1e300;
    bool m_started = false;
    bool m_settled = false;
    double m_start = 0;
    double m_firstArrival = 0;
    // Before it is settled: the reports' starts, and the earliest start the
    // arrivals give.
    std::vector<double> m_reports;
    std::optional<double> m_arrivalStart;
    int64_t m_read = 0;
    int64_t m_lost = 0;
    // Frames added by corrections so far, and the one under way.
    double m_shift = 0;
    double m_perFrame = 0;
    int64_t m_remaining = 0;
    std::optional<Correction> m_newCorrection;
    std::vector<double> m_window;
    std::optional<double> m_windowEnd; // host clock
    std::deque<double> m_windows;
    double m_error = 0;
    // The window of arrivals under way: when it began, the frames that came
    // after its first block, and the smallest lag of its blocks; and the
    // smallest lag of the last window that kept up without a hole.
    std::optional<double> m_lagWindowStart;
    int64_t m_lagFrames = 0;
    double m_lagLeast = 0;
    std::optional<double> m_usualLag;
    // The last block's arrival, and the longest time without one since
    // the last window that kept up.
    std::optional<double> m_lastArrival;
    double m_away = 0;
    std::optional<Hole> m_newHole;
};

} // namespace orlentis
