// See PipeWireSound.h.
#include "PipeWireSound.h"

#include "MediaKit/PipeWireLoop.h"
#include "RecorderKit/PauseClock.h"

#include <pipewire/pipewire.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace orlentis::pipewire {

namespace {

// What the ring holds: far more than the reader ever falls behind.
constexpr int ringFrames = SoundStream::sampleRate * 2;
constexpr size_t ringCycles = 2048;
// How long a stream may take to start running.
constexpr auto startTimeout = std::chrono::seconds(3);

} // namespace

struct SoundStream::Hooks {
    spa_hook stream {};
};

SoundStream::SoundStream(int channels)
    : m_channels(channels)
    , m_hooks(std::make_unique<Hooks>())
    , m_ring(size_t(ringFrames) * size_t(channels))
    , m_cycles(ringCycles)
{
}

std::unique_ptr<SoundStream> SoundStream::open(
    const QByteArray& socket, const QByteArray& target, bool sinkOutput, int channels, const QByteArray& application, QString& error)
{
    std::unique_ptr<SoundStream> stream(new SoundStream(std::clamp(channels, 1, 2)));
    const bool connected = stream->connect(socket, target, sinkOutput, application);
    std::unique_lock lock(stream->m_mutex);
    if (connected
        && stream->m_ready.wait_for(lock, startTimeout, [&] { return stream->m_streaming || stream->m_ended || stream->m_failed; })
        && stream->m_streaming)
        return stream;
    error = stream->m_error.isEmpty() ? QStringLiteral("the stream did not start") : stream->m_error;
    lock.unlock();
    return nullptr;
}

bool SoundStream::connect(const QByteArray& socket, const QByteArray& target, bool sinkOutput, const QByteArray& application)
{
    if (!m_connection.open(socket, "orlentis-capture", [this](const char* why) { changed(-1, why); })) {
        std::lock_guard guard(m_mutex);
        m_error = QStringLiteral("PipeWire does not answer");
        return false;
    }
    m_loop = m_connection.loop();
    media::PipeWireLoopLock lock(m_loop);
    // An ordinary latency: a small one would hold the graph's quantum at its
    // smallest for every program while recording.
    m_stream = pw_stream_new(m_connection.core(), "Recording",
        pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE, "Production",
            PW_KEY_APP_NAME, application.constData(), PW_KEY_NODE_LATENCY, "1024/48000", PW_KEY_TARGET_OBJECT, target.constData(),
            PW_KEY_STREAM_CAPTURE_SINK, sinkOutput ? "true" : "false", PW_KEY_NODE_DONT_RECONNECT, "true", nullptr));
    if (!m_stream)
        return false;
    m_connection.own(m_stream);
    static const pw_stream_events streamEvents = [] {
        pw_stream_events events {};
        events.version = PW_VERSION_STREAM_EVENTS;
        events.state_changed = [](void* self, pw_stream_state, pw_stream_state state, const char* error) {
            static_cast<SoundStream*>(self)->changed(int(state), error);
        };
        events.process = [](void* self) { static_cast<SoundStream*>(self)->process(); };
        return events;
    }();
    pw_stream_add_listener(m_stream, &m_hooks->stream, &streamEvents, this);

    const media::FloatSoundFormat format(sampleRate, m_channels);
    const spa_pod* params[] = {format.pod()};
    const auto flags = pw_stream_flags(
        PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS | PW_STREAM_FLAG_DONT_RECONNECT);
    const int result = pw_stream_connect(m_stream, PW_DIRECTION_INPUT, PW_ID_ANY, flags, params, 1);
    if (result < 0) {
        std::lock_guard guard(m_mutex);
        m_error = QString::fromUtf8(std::strerror(-result));
        return false;
    }
    return true;
}

SoundStream::~SoundStream() = default;

void SoundStream::changed(int state, const char* error)
{
    {
        std::lock_guard lock(m_mutex);
        if (state < 0) {
            m_failed = true;
        } else if (state == PW_STREAM_STATE_STREAMING) {
            m_streaming = true;
        } else if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED) {
            m_ended = true;
        }
        if (error && m_error.isEmpty())
            m_error = QString::fromUtf8(error);
    }
    m_ready.notify_all();
}

void SoundStream::process()
{
    pw_time time {};
    pw_stream_get_time_n(m_stream, &time, sizeof time);
    const size_t frameBytes = size_t(m_channels) * sizeof(float);
    // Every buffer waiting: one the graph pushed while the last call still
    // ran waits with this cycle's, ahead of it.
    bool taken = false;
    while (pw_buffer* buffer = pw_stream_dequeue_buffer(m_stream)) {
        const spa_data& data = buffer->buffer->datas[0];
        int frames = 0;
        const float* samples = nullptr;
        if (data.data && data.chunk && time.rate.denom > 0) {
            const uint32_t offset = std::min(data.chunk->offset, data.maxsize);
            frames = int(std::min(data.chunk->size, data.maxsize - offset) / frameBytes);
            samples = reinterpret_cast<const float*>(static_cast<const uint8_t*>(data.data) + offset);
        }
        std::unique_lock lock(m_mutex);
        if (frames <= 0) {
            // nothing to keep
        } else if (m_written - m_read + frames > ringFrames || m_cyclesWritten - m_cyclesRead >= ringCycles) {
            // Without room (the reader fell seconds behind) a buffer is
            // lost, and the next one taken says how much before it.
            m_overflow += frames;
            taken = false;
        } else {
            for (int i = 0; i < frames; ++i)
                std::memcpy(&m_ring[size_t((m_written + i) % ringFrames) * size_t(m_channels)], samples + size_t(i) * size_t(m_channels),
                    frameBytes);
            // Buffers of one call make one cycle, its time that of the last.
            Cycle& cycle = m_cycles[(taken ? m_cyclesWritten - 1 : m_cyclesWritten++) % ringCycles];
            if (!taken) {
                cycle.frames = 0;
                cycle.start = m_written;
                cycle.lostBefore = std::exchange(m_overflow, 0);
            }
            cycle.nanoseconds = time.now;
            cycle.ticks = time.ticks;
            cycle.rate = time.rate.denom / std::max<uint32_t>(time.rate.num, 1);
            cycle.delay = time.delay;
            cycle.frames += frames;
            cycle.last = frames;
            m_written += frames;
            taken = true;
        }
        lock.unlock();
        pw_stream_queue_buffer(m_stream, buffer);
    }
    if (taken)
        m_ready.notify_one();
}

SoundStream::Next SoundStream::next(Block& block, int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    const auto ready = [&] { return m_cyclesRead < m_cyclesWritten || m_ended || m_failed || m_woken; };
    if (timeoutMs < 0)
        m_ready.wait(lock, ready);
    else
        m_ready.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
    m_woken = false;
    if (m_cyclesRead == m_cyclesWritten)
        return m_failed ? Next::failed : m_ended ? Next::ended
                                                 : Next::nothing;
    const Cycle cycle = m_cycles[m_cyclesRead++ % ringCycles];
    block.frames = cycle.frames;
    block.samples.resize(size_t(cycle.frames) * size_t(m_channels));
    for (int i = 0; i < cycle.frames; ++i)
        std::memcpy(&block.samples[size_t(i) * size_t(m_channels)], &m_ring[size_t((cycle.start + i) % ringFrames) * size_t(m_channels)],
            size_t(m_channels) * sizeof(float));
    m_read = cycle.start + cycle.frames;
    lock.unlock();

    block.arrival = PauseClock::hostNow();
    // The cycle's samples were heard its delay before the cycle began
    // (nothing that was late changes when the graph's cycle began);
    // those of buffers that waited, as long before as they last.
    block.heard = double(cycle.nanoseconds) / 1e9 - double(cycle.delay) / cycle.rate - double(cycle.frames - cycle.last) / sampleRate;
    // A cycle the stream was late for never reached it, and the sink played
    // on meanwhile: both the graph's count and the cycles' times moved on by
    // more than the frames read (taken to this stream's rate). Either alone
    // may: the count jumps ahead when the quantum grows, and the times when
    // a driver resynchronises after a stall, where nothing was lost.
    block.lostBefore = cycle.lostBefore;
    if (m_hasLast && m_last.rate == cycle.rate && cycle.ticks > m_last.ticks) {
        // (From the last buffer of the cycle before to this cycle's last.)
        const double read = double(m_last.last + cycle.frames - cycle.last + cycle.lostBefore);
        const double byCount = double(cycle.ticks - m_last.ticks) * sampleRate / cycle.rate - read;
        const double byTime = double(cycle.nanoseconds - m_last.nanoseconds) * sampleRate / 1e9 - read;
        const double missed = std::min(byCount, byTime);
        if (missed > std::max(32.0, m_last.last / 2.0))
            block.lostBefore += std::llround(missed);
    }
    m_hasLast = true;
    m_last = cycle;
    return Next::block;
}

void SoundStream::wake()
{
    {
        std::lock_guard lock(m_mutex);
        m_woken = true;
    }
    m_ready.notify_all();
}

QString SoundStream::error() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

} // namespace orlentis::pipewire
