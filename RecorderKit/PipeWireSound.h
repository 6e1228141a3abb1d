// A recording stream through PipeWire itself, where the PulseAudio server is
// PipeWire's: its graph hands each cycle's samples with the graph's clock
// (the cycle's time on the host clock and its place in the graph's count of
// samples), so the capture sees where each block lies and which cycles its
// stream missed. PipeWire's PulseAudio server passes the same sound through
// a second buffer and clock: its latency reports wander with the quantum,
// and it drops whole quanta of a recording stream without a word.
#pragma once

#include "MediaKit/LockFreeRing.h"
#include "MediaKit/PipeWireLoop.h"
#include "SoundTimeline.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

struct spa_io_position;

namespace orlentis::pipewire {

// One graph cycle's sound as a recording stream took it (as the next cycle
// began).
struct Cycle {
    int64_t nanoseconds = 0; // host clock, when the cycle began
    uint64_t ticks = 0; // the graph's count, in 1/`rate` s
    uint32_t rate = 0;
    int64_t delay = 0; // in 1/`rate` s
    int frames = 0;
    int last = 0; // frames of its last buffer
    // Frames before it the stream had no room for, then (once settled)
    // those the graph played while the stream was late as well.
    int64_t lostBefore = 0;
    // Host clock, when the graph's driver means to begin the next cycle (0:
    // not said).
    int64_t nextNanoseconds = 0;
    // (Once settled) frames of time the graph stood still after it, when
    // nothing was played: see CycleAccount.
    int64_t idleAfter = 0;
    double arrival = 0; // host clock, when the reader took it
};

// Which of the graph's frames never reached a recording stream, from each
// cycle's place in the graph's count and its time: where both moved on
// beyond the frames read, the stream was late for cycles and the sink played
// on meanwhile. A call the graph's thread made late reads the next cycle's
// place with the earlier cycle's samples, which looks like a loss until a
// call reads a place already read and takes it back; after a stall the
// driver runs the cycles it owes back to back, and the calls may read a
// cycle ahead several times in a row before one comes at a place read. So a
// cycle is settled only once `heldCycles` more have been seen, a loss taken
// back from the latest cycles that seemed to have one.
// Neither the count nor the time alone says what was lost when the quantum
// changes. A driver that runs on a timer (a null or virtual sink) sets its
// next cycle by the quantum it had: when a low-latency client joins, the
// cycle of the new, smaller quantum lasts as long as one of the old, the
// count moving by the frames it played and the time by the old quantum;
// when the client leaves, the count jumps by the new quantum while the time
// and the frames move by the old. Nothing was lost either way. In the first
// the graph stood still, playing nothing, for the rest of the old cycle: the
// driver said so beforehand (its next cycle's time) and the time bears it
// out, so that much silence goes after the cycle, untold, and the sound that
// follows keeps its place on the host clock.
class CycleAccount {
public:
    static constexpr size_t heldCycles = 8;

    // Takes the next cycle; returns the oldest held, settled, once more
    // than `heldCycles` are held.
    std::optional<Cycle> take(const Cycle& cycle);
    // The oldest cycle held, settled by what is known (the stream ended).
    std::optional<Cycle> flush();

private:
    struct Held {
        Cycle cycle;
        // Frames it seems to have lost before it, and below what that is
        // the cycles' jitter.
        double missed = 0;
        double jitter = 0;
    };
    static Cycle settled(const Held& held);

    std::deque<Held> m_held;
};

class SoundStream {
public:
    static constexpr int sampleRate = 48000;

    // One graph cycle's samples, heard where the graph's clock says; with
    // the frames lost before it, and the frames of time after it in which
    // the graph played nothing (see CycleAccount).
    using Block = SoundBlock;
    enum class Next {
        block,
        nothing, // the time asked ran out, or wake() was called
        ended, // the device went away
        failed, // the daemon went away (error() says why)
    };

    // Records `channels` (1 or 2) of 48 kHz float from the node named
    // `target` (a sink's output when `sinkOutput`), never moved to another;
    // through the daemon listening at `socket` (its default when empty).
    // Null, with the reason in `error`, when the daemon or the node refuse
    // or the stream does not start running.
    static std::unique_ptr<SoundStream> open(
        const QByteArray& socket, const QByteArray& target, bool sinkOutput, int channels, const QByteArray& application, QString& error);
    ~SoundStream();
    SoundStream(const SoundStream&) = delete;
    SoundStream& operator=(const SoundStream&) = delete;

    // Waits up to `timeoutMs` (< 0: until something happens) for the next
    // block. Blocks come a graph cycle after the graph hands them (see
    // CycleAccount).
    Next next(Block& block, int timeoutMs);
    // Makes a waiting next() return at once.
    void wake();
    QString error() const;

private:
    SoundStream(int channels);
    bool connect(const QByteArray& socket, const QByteArray& target, bool sinkOutput, const QByteArray& application);
    // On the graph's real-time thread, once a cycle: takes no lock.
    void process();
    void changed(int state, const char* error);
    // The graph's position, which its driver updates each cycle (on the
    // graph's thread).
    void positionMoved(void* area);
    void fill(Block& block, const Cycle& cycle);

    int m_channels;
    pw_thread_loop* m_loop = nullptr;
    pw_stream* m_stream = nullptr;
    struct Hooks;
    std::unique_ptr<Hooks> m_hooks;

    mutable std::mutex m_mutex; // guards what follows
    std::condition_variable m_ready;
    bool m_streaming = false;
    bool m_ended = false;
    bool m_failed = false;
    bool m_woken = false;
    QString m_error;
    // Cycles taken and not yet read: their samples in one ring, in order,
    // their times in another.
    media::LockFreeRing<float> m_samples;
    media::LockFreeRing<Cycle> m_cycles;
    media::Wakeup m_wakeup;
    int64_t m_overflow = 0; // of the graph's thread: frames without room since the last cycle taken
    std::atomic<const spa_io_position*> m_position {nullptr};
    // Of the graph's thread: the time of the last cycle the stream saw, its
    // driver's plan for the next, and its place in the graph's count.
    struct GraphTime {
        int64_t nanoseconds = 0;
        int64_t next = 0;
        uint64_t ticks = 0;
        uint32_t rate = 0;
    };
    std::optional<GraphTime> m_lastCycle;
    CycleAccount m_account; // of the reader
    // Last: gone first, its loop stopped before what its callbacks use.
    media::PipeWireConnection m_connection;
};

} // namespace orlentis::pipewire
