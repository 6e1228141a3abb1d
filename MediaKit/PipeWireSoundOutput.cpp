// The player's sound through PipeWire itself (see SoundOutput.h), where the
// PulseAudio server is PipeWire's: a playback stream whose graph cycles take
// the samples a writer thread pulls into a short ring. The clock is the
// graph's own timing: each cycle tells when the first sample it takes will
// reach the device (its delay, what the stream and the converter still
// hold), and the heard position runs on from the latest such report.
#include "PipeWireSoundOutput.h"

#include "MediaKit/LockFreeRing.h"
#include "MediaKit/MediaError.h"
#include "MediaKit/PipeWireLoop.h"
#include "OrlentisCore/Error.h"

#include <pipewire/pipewire.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace orlentis {
namespace {

constexpr int frameBytes = SoundOutput::channels * int(sizeof(float));
// What the writer keeps ahead of the graph: enough for a large quantum.
constexpr int ringFrames = SoundOutput::sampleRate / 10;

int64_t monotonicNanoseconds()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

class PipeWireSoundOutput : public SoundOutput {
public:
    PipeWireSoundOutput() = default;

    ~PipeWireSoundOutput() override { stop(); }

    // Connects to the PipeWire daemon at `socket` (its default without);
    // false when none answers.
    bool open(const QByteArray& socket, const QByteArray& application)
    {
        if (!m_connection.open(socket, "orlentis-sound", [this](const char* why) { broke(why); }))
            return false;
        m_loop = m_connection.loop();
        media::PipeWireLoopLock lock(m_loop);
        m_stream = pw_stream_new(m_connection.core(), "Editor preview",
            pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback", PW_KEY_MEDIA_ROLE,
                "Movie", PW_KEY_APP_NAME, application.constData(), PW_KEY_NODE_LATENCY, "480/48000", nullptr));
        if (!m_stream)
            return false;
        m_connection.own(m_stream);
        static const pw_stream_events streamEvents = [] {
            pw_stream_events events {};
            events.version = PW_VERSION_STREAM_EVENTS;
            events.state_changed = [](void* self, pw_stream_state, pw_stream_state state, const char* error) {
                auto* output = static_cast<PipeWireSoundOutput*>(self);
                if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED)
                    output->broke(error);
                else
                    pw_thread_loop_signal(output->m_loop, false);
            };
            events.process = [](void* self) { static_cast<PipeWireSoundOutput*>(self)->process(); };
            return events;
        }();
        pw_stream_add_listener(m_stream, &m_streamListener, &streamEvents, this);

        const media::FloatSoundFormat format(sampleRate, channels);
        const spa_pod* params[] = {format.pod()};
        const auto flags = pw_stream_flags(
            PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_INACTIVE | PW_STREAM_FLAG_RT_PROCESS);
        if (pw_stream_connect(m_stream, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1) < 0)
            return false;
        // Until the stream is linked, or the daemon refused it.
        for (;;) {
            const pw_stream_state state = pw_stream_get_state(m_stream, nullptr);
            if (state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING)
                return true;
            if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED || isBroken())
                return false;
            if (pw_thread_loop_timed_wait(m_loop, 5) != 0)
                return false;
        }
    }

    bool start(Pull pull, Stopped stopped) override
    {
        stop();
        if (isBroken())
            return false;
        {
            std::lock_guard lock(m_mutex);
            m_heard = 0;
            m_failed = false;
        }
        // What an earlier start left in the ring is not played: the graph's
        // thread drops what lies before this.
        m_startedAt.store(m_ring.written(), std::memory_order_release);
        m_running = true;
        m_thread = std::thread([this, pull = std::move(pull), stopped = std::move(stopped)] { write(pull, stopped); });
        media::PipeWireLoopLock lock(m_loop);
        pw_stream_set_active(m_stream, true);
        return true;
    }

    void stop() override
    {
        if (!m_thread.joinable())
            return;
        m_running = false;
        m_room.post();
        m_thread.join();
        media::PipeWireLoopLock lock(m_loop);
        pw_stream_set_active(m_stream, false);
        pw_stream_flush(m_stream, false);
    }

    double playedSeconds() const override
    {
        std::lock_guard lock(m_mutex);
        if (m_failed)
            return m_heard + double(monotonicNanoseconds() - m_failedAt) / 1e9;
        const uint64_t startedAt = m_startedAt.load(std::memory_order_acquire);
        const std::optional<Anchor> anchor = latestAnchor();
        if (!anchor || anchor->startedAt != startedAt)
            return 0;
        // The latest report's sample, advanced by the time since, never past what the graph took.
        const double consumed = double(std::max(m_taken.load(std::memory_order_acquire), startedAt) - startedAt) / channels / sampleRate;
        const double since = double(monotonicNanoseconds() - anchor->heardAt) / 1e9;
        const double now = std::min(double(anchor->index - startedAt) / channels / sampleRate + since, consumed);
        m_heard = std::max(m_heard, now);
        return m_heard;
    }

private:
    bool isBroken() const
    {
        std::lock_guard lock(m_mutex);
        return m_broken;
    }

    // On the loop's thread: the daemon or the stream is gone.
    void broke(const char* why)
    {
        {
            std::lock_guard lock(m_mutex);
            m_broken = true;
            m_brokenBecause = QString::fromUtf8(why ? why : "");
        }
        m_room.post();
        pw_thread_loop_signal(m_loop, false);
    }

    // On the graph's real-time thread, once a cycle: hands the graph what
    // the ring holds. It takes no lock: the writer and the clock's readers
    // never hold it up.
    void process()
    {
        pw_buffer* buffer = pw_stream_dequeue_buffer(m_stream);
        if (!buffer)
            return;
        // Every buffer taken goes back, filled or (without its memory) empty.
        spa_data& data = buffer->buffer->datas[0];
        if (const auto room = media::playbackRoom(data, buffer->requested, frameBytes))
            fill(*room, data);
        pw_stream_queue_buffer(m_stream, buffer);
    }

    // Fills the room with what the ring holds, and silence after it.
    void fill(const media::PlaybackRoom& room, spa_data& data)
    {
        float* out = room.samples;
        const uint32_t frames = room.frames;
        pw_time time {};
        pw_stream_get_time_n(m_stream, &time, sizeof time);
        const uint64_t startedAt = m_startedAt.load(std::memory_order_acquire);
        m_ring.skipTo(startedAt);
        const uint64_t first = m_ring.read();
        const size_t taken = m_ring.read(out, size_t(frames) * channels);
        std::fill(out + taken, out + size_t(frames) * channels, 0.0f);
        if (m_running && time.rate.denom > 0) {
            const double ahead = media::playbackAhead(time, frameBytes, sampleRate);
            publishAnchor({first, time.now + int64_t(ahead * 1e9), startedAt});
        }
        m_taken.store(m_ring.read(), std::memory_order_release);
        m_room.post();
        data.chunk->offset = 0;
        data.chunk->stride = frameBytes;
        data.chunk->size = frames * frameBytes;
    }

    // Where a sample of the ring (its index) reaches the device, as the
    // graph last said, and the start it belongs to. Written by the graph's
    // thread alone, read by any: a sequence count tells a reader that it
    // read a half-written one.
    struct Anchor {
        uint64_t index = 0;
        int64_t heardAt = 0; // monotonic ns
        uint64_t startedAt = 0;
    };
    void publishAnchor(const Anchor& anchor)
    {
        const uint32_t sequence = m_anchorSequence.load(std::memory_order_relaxed);
        m_anchorSequence.store(sequence + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        m_anchorIndex.store(anchor.index, std::memory_order_relaxed);
        m_anchorHeardAt.store(anchor.heardAt, std::memory_order_relaxed);
        m_anchorStartedAt.store(anchor.startedAt, std::memory_order_relaxed);
        m_anchorSequence.store(sequence + 2, std::memory_order_release);
    }
    std::optional<Anchor> latestAnchor() const
    {
        for (;;) {
            const uint32_t before = m_anchorSequence.load(std::memory_order_acquire);
            if (before == 0)
                return std::nullopt;
            Anchor anchor {m_anchorIndex.load(std::memory_order_relaxed), m_anchorHeardAt.load(std::memory_order_relaxed),
                m_anchorStartedAt.load(std::memory_order_relaxed)};
            std::atomic_thread_fence(std::memory_order_acquire);
            if (before % 2 == 0 && m_anchorSequence.load(std::memory_order_relaxed) == before)
                return anchor;
        }
    }

    void write(const Pull& pull, const Stopped& stopped)
    {
        constexpr int piece = sampleRate / 100;
        std::vector<float> samples(size_t(piece) * channels);
        std::exception_ptr failure;
        try {
            for (;;) {
                while (m_running && !isBroken() && m_ring.space() < samples.size())
                    m_room.wait(-1);
                if (!m_running)
                    break;
                if (isBroken()) {
                    std::lock_guard lock(m_mutex);
                    throw Error(QStringLiteral("The sound server stopped."), m_brokenBecause);
                }
                std::fill(samples.begin(), samples.end(), 0.0f);
                pull(samples.data(), piece); // what it leaves is silence
                m_ring.write(samples.data(), samples.size());
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure)
            return;
        {
            std::lock_guard lock(m_mutex);
            m_failed = true;
            m_failedAt = monotonicNanoseconds();
        }
        if (stopped)
            stopped(failure);
    }

    pw_thread_loop* m_loop = nullptr;
    pw_stream* m_stream = nullptr;
    spa_hook m_streamListener {};
    std::thread m_thread;

    // The graph's thread and the writer's.
    media::LockFreeRing<float> m_ring {size_t(ringFrames) * channels};
    media::Wakeup m_room; // the graph took some, or the writer is to stop
    std::atomic<bool> m_running {false};
    std::atomic<uint64_t> m_startedAt {0}; // the ring's index where the sound of this start begins
    std::atomic<uint64_t> m_taken {0}; // the ring's index the graph took up to
    std::atomic<uint32_t> m_anchorSequence {0};
    std::atomic<uint64_t> m_anchorIndex {0};
    std::atomic<int64_t> m_anchorHeardAt {0};
    std::atomic<uint64_t> m_anchorStartedAt {0};

    mutable std::mutex m_mutex; // guards what follows
    bool m_broken = false;
    QString m_brokenBecause;
    mutable double m_heard = 0;
    bool m_failed = false;
    int64_t m_failedAt = 0;
    // Last: gone first, its loop stopped before what its callbacks use.
    media::PipeWireConnection m_connection;
};

} // namespace

std::unique_ptr<SoundOutput> pipeWireSoundOutput(const QByteArray& socket, const QByteArray& application)
{
    std::unique_ptr<PipeWireSoundOutput> output;
    try {
        output = std::make_unique<PipeWireSoundOutput>();
    } catch (const MediaError&) {
        return nullptr; // no wake-up for its writer: the process ran out of descriptors
    }
    if (!output->open(socket, application))
        return nullptr;
    return output;
}

} // namespace orlentis
