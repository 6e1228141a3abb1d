// See PipeWireSound.h.
#include "PipeWireSound.h"

#include "MediaKit/MediaError.h"
#include "MediaKit/PipeWireLoop.h"
#include "RecorderKit/PauseClock.h"

#include <pipewire/pipewire.h>
#include <spa/node/io.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace orlentis::pipewire {

namespace {

// What the ring holds: far more than the reader ever falls behind.
constexpr int ringFrames = SoundStream::sampleRate * 2;
constexpr size_t ringCycles = 2048;
// Below this, frames of time between cycles are no stillness of the graph.
constexpr double idleBound = 32;
// How long a stream may take to start running.
constexpr auto startTimeout = std::chrono::seconds(3);
// A cycle's time that a call takes back a quantum from its own (its cycle
// before is not the last it saw) is rounded to the nanosecond, as the
// driver's own times are: within this it may lie before the same cycle's
// time read by another call.
constexpr int64_t stampRoundingNanoseconds = 1000;

// How far the graph's count and the cycles' time moved on between the last
// buffer of `before` and the last of `cycle` beyond the frames the stream
// read (negative: by less), taken to the stream's rate; nothing where the
// two cycles are of different clocks.
struct Beyond {
    double byCount = 0;
    double byTime = 0;
};
std::optional<Beyond> beyondRead(const Cycle& before, const Cycle& cycle)
{
    if (before.rate != cycle.rate || cycle.rate == 0 || cycle.ticks < before.ticks
        || cycle.nanoseconds + stampRoundingNanoseconds < before.nanoseconds)
        return std::nullopt;
    const double read = double(before.last + cycle.frames - cycle.last + cycle.lostBefore);
    return Beyond {double(cycle.ticks - before.ticks) * SoundStream::sampleRate / cycle.rate - read,
        double(cycle.nanoseconds - before.nanoseconds) * SoundStream::sampleRate / 1e9 - read};
}

// Frames the stream did not get between the cycles: both the count and the
// time must have moved on, as the count jumps ahead when the quantum grows,
// and the time when the graph stood still (the quantum shrank, or a driver
// resynchronises after a stall), where nothing was lost.
double missedBetween(const Cycle& before, const Cycle& cycle)
{
    const auto beyond = beyondRead(before, cycle);
    return beyond ? std::min(beyond->byCount, beyond->byTime) : 0;
}

// Frames of time the graph played nothing for after `before`, as far as its
// driver set the next cycle that much later than the frames it played and
// the time moved on by as much beyond what the count did (a call made late
// reads another cycle's plan, which the time does not bear out).
double idleBetween(const Cycle& before, const Cycle& cycle)
{
    const auto beyond = beyondRead(before, cycle);
    if (!beyond || before.nextNanoseconds <= before.nanoseconds)
        return 0;
    const double planned = double(before.nextNanoseconds - before.nanoseconds) * SoundStream::sampleRate / 1e9 - before.last;
    return std::min(planned, beyond->byTime - std::max(0.0, beyond->byCount));
}

} // namespace

struct SoundStream::Hooks {
    spa_hook stream {};
};

SoundStream::SoundStream(int channels)
    : m_channels(channels)
    , m_hooks(std::make_unique<Hooks>())
    , m_samples(size_t(ringFrames) * size_t(channels))
    , m_cycles(ringCycles)
{
}

std::unique_ptr<SoundStream> SoundStream::open(
    const QByteArray& socket, const QByteArray& target, bool sinkOutput, int channels, const QByteArray& application, QString& error)
{
    std::unique_ptr<SoundStream> stream;
    try {
        stream.reset(new SoundStream(std::clamp(channels, 1, 2)));
    } catch (const MediaError& failure) {
        // (Its wake-up: the process ran out of descriptors.)
        error = failure.details();
        return nullptr;
    }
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
    // The latency of a player that buffers (the graph's largest quantum by
    // default): the graph keeps the quantum its players set. One that made
    // it smaller would make a timer-driven output stand still as the
    // recording joins (its driver set the next cycle by the larger one), a
    // hole at the start of a sound that a reader already there heard whole;
    // a stream that asks for none misses more cycles on a busy machine.
    m_stream = pw_stream_new(m_connection.core(), "Recording",
        pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE, "Production",
            PW_KEY_APP_NAME, application.constData(), PW_KEY_NODE_LATENCY, "2048/48000", PW_KEY_TARGET_OBJECT, target.constData(), PW_KEY_STREAM_CAPTURE_SINK,
            sinkOutput ? "true" : "false", PW_KEY_NODE_DONT_RECONNECT, "true", nullptr));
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
        events.io_changed = [](void* self, uint32_t id, void* area, uint32_t) {
            if (id == SPA_IO_Position)
                static_cast<SoundStream*>(self)->positionMoved(area);
        };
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
    m_wakeup.post();
}

void SoundStream::positionMoved(void* area)
{
    m_position.store(static_cast<const spa_io_position*>(area), std::memory_order_release);
}

void SoundStream::process()
{
    pw_time time {};
    pw_stream_get_time_n(m_stream, &time, sizeof time);
    // The driver's plan for its next cycle, of the cycle whose time was read.
    const spa_io_position* position = m_position.load(std::memory_order_acquire);
    const int64_t next = position && int64_t(position->clock.nsec) == time.now ? int64_t(position->clock.next_nsec) : 0;
    const uint32_t rate = time.rate.denom / std::max<uint32_t>(time.rate.num, 1);
    // What a recording stream is handed as a cycle begins is the sound of
    // the cycle before: a driving sink sends its monitor on before it mixes
    // the new cycle, a source hands what it gathered meanwhile. Its buffers
    // take that cycle's time: the last this stream saw, where the driver
    // planned this one to come next; else (the stream's first call, or it
    // missed cycles) it ended as this one began.
    std::optional<GraphTime> before;
    // The stream's first call may come before its link carried a cycle of
    // the output: its buffers are then the link's empty ones, exact zeros,
    // no sound the output played (a reader already there heard what played
    // then).
    const bool first = !m_lastCycle;
    if (m_lastCycle && m_lastCycle->next > m_lastCycle->nanoseconds
        && std::abs(time.now - m_lastCycle->next) * 2 < m_lastCycle->next - m_lastCycle->nanoseconds)
        before = m_lastCycle;
    m_lastCycle = GraphTime {time.now, next, time.ticks, rate};
    const auto stamp = [&](Cycle& cycle, int frames) {
        if (before) {
            cycle.nanoseconds = before->nanoseconds;
            cycle.nextNanoseconds = before->next;
            cycle.ticks = before->ticks;
            cycle.rate = before->rate;
        } else {
            cycle.nanoseconds = time.now - std::llround(double(frames) * 1e9 / sampleRate);
            cycle.nextNanoseconds = time.now;
            cycle.ticks = time.ticks - std::min<uint64_t>(time.ticks, uint64_t(std::llround(double(frames) * rate / sampleRate)));
            cycle.rate = rate;
        }
        cycle.delay = time.delay;
    };
    const size_t frameBytes = size_t(m_channels) * sizeof(float);
    // Every buffer waiting: one the graph pushed while the last call still
    // ran waits with this cycle's, ahead of it. Buffers of one call make one
    // cycle, its time that of the last.
    Cycle cycle;
    bool open = false;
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
        const size_t values = size_t(frames) * size_t(m_channels);
        if (frames <= 0 || (first && std::all_of(samples, samples + values, [](float value) { return value == 0.0f; }))) {
            // nothing to keep
        } else if ((!open && m_cycles.space() == 0) || m_samples.space() < values) {
            // Without room (the reader fell seconds behind) a buffer is
            // lost, and the next one taken says how much before it.
            if (open)
                m_cycles.write(&cycle, 1); // (its room was there when it opened)
            open = false;
            m_overflow += frames;
        } else {
            m_samples.write(samples, values);
            if (!open) {
                cycle = Cycle();
                cycle.lostBefore = std::exchange(m_overflow, 0);
                open = true;
            }
            stamp(cycle, frames);
            cycle.frames += frames;
            cycle.last = frames;
            taken = true;
        }
        pw_stream_queue_buffer(m_stream, buffer);
    }
    if (open)
        m_cycles.write(&cycle, 1);
    if (taken)
        m_wakeup.post();
}

SoundStream::Next SoundStream::next(Block& block, int timeoutMs)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
        Cycle cycle;
        if (m_cycles.read(&cycle, 1) == 1) {
            cycle.arrival = PauseClock::hostNow();
            if (const auto settled = m_account.take(cycle)) {
                fill(block, *settled);
                return Next::block;
            }
            continue;
        }
        {
            std::lock_guard lock(m_mutex);
            if (std::exchange(m_woken, false))
                return Next::nothing;
            if (m_failed || m_ended) {
                if (const auto last = m_account.flush()) {
                    fill(block, *last);
                    return Next::block;
                }
                return m_failed ? Next::failed : Next::ended;
            }
        }
        int waitMs = -1;
        if (timeoutMs >= 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
            if (left <= 0)
                return Next::nothing;
            waitMs = int(left);
        }
        m_wakeup.wait(waitMs);
    }
}

void SoundStream::fill(Block& block, const Cycle& cycle)
{
    block.frames = cycle.frames;
    block.samples.resize(size_t(cycle.frames) * size_t(m_channels));
    // Its samples are the next in the ring: those of the cycles after it
    // follow them.
    m_samples.read(block.samples.data(), block.samples.size());
    block.arrival = cycle.arrival;
    // The cycle's samples were heard its delay before the cycle began
    // (nothing that was late changes when the graph's cycle began);
    // those of buffers that waited, as long before as they last.
    block.heard = double(cycle.nanoseconds) / 1e9 - double(cycle.delay) / cycle.rate - double(cycle.frames - cycle.last) / sampleRate;
    block.lostBefore = cycle.lostBefore;
    block.idleAfter = cycle.idleAfter;
}

std::optional<Cycle> CycleAccount::take(const Cycle& cycle)
{
    Held next {cycle, 0, 32};
    if (!m_held.empty()) {
        Held& before = m_held.back();
        // (A driver's plan is exact: what it is off by is the rounding of
        // a resampling stream's buffers and a device clock's corrections.)
        if (const double idle = idleBetween(before.cycle, cycle); idle > idleBound)
            before.cycle.idleAfter = std::llround(idle);
        next.jitter = std::max(32.0, before.cycle.last / 2.0);
        const double missed = missedBetween(before.cycle, cycle);
        if (missed >= 0) {
            next.missed = missed;
        } else {
            // A place read again: the latest losses were reads ahead.
            double back = -missed;
            for (auto held = m_held.rbegin(); held != m_held.rend() && back > 0; ++held) {
                const double taken = std::clamp(held->missed, 0.0, back);
                held->missed -= taken;
                back -= taken;
            }
        }
    }
    m_held.push_back(next);
    if (m_held.size() <= heldCycles)
        return std::nullopt;
    return flush();
}

std::optional<Cycle> CycleAccount::flush()
{
    if (m_held.empty())
        return std::nullopt;
    const Cycle oldest = settled(m_held.front());
    m_held.pop_front();
    return oldest;
}

Cycle CycleAccount::settled(const Held& held)
{
    Cycle cycle = held.cycle;
    if (held.missed > held.jitter)
        cycle.lostBefore += std::llround(held.missed);
    return cycle;
}

void SoundStream::wake()
{
    {
        std::lock_guard lock(m_mutex);
        m_woken = true;
    }
    m_wakeup.post();
}

QString SoundStream::error() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

} // namespace orlentis::pipewire
