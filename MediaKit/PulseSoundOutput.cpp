// The player's sound through PulseAudio (see SoundOutput.h): an asynchronous
// playback stream on a threaded main loop, fed by a writer thread in 10 ms
// pieces as the server makes room. The clock is the stream's own playback
// time, interpolated by the client library between the server's timing
// reports, counted from the stream position of the first sample written; the
// server's reports alone place the sound, not when a write returned.
//
// The library's interpolation runs on the wall clock from the moment the
// stream connects, playing or not, and by default its time never goes back:
// a stream opened seconds before the first play would report that much
// sound heard already and then stand still until the real playback caught
// up (the clock ahead by the whole buffer, then a step back). So the time is
// taken as the library gives it (not held monotonic) and only while the
// server says the stream plays; it never runs back within one start().
//
// The stream stays connected from one start() to the next, corked in
// between; stop() drops what it buffered.
#include "MediaKit/SoundOutput.h"
#include "PipeWireSoundOutput.h"
#include "MediaKit/PipeWireLoop.h"

#include "OrlentisCore/Error.h"

#include <QCoreApplication>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <exception>
#include <optional>
#include <mutex>
#include <thread>
#include <vector>

namespace orlentis {
namespace {

using MonotonicClock = std::chrono::steady_clock;

constexpr pa_sample_spec sampleFormat {PA_SAMPLE_FLOAT32LE, SoundOutput::sampleRate, SoundOutput::channels};

// Holds the main loop's lock for a scope.
class LoopLock {
public:
    explicit LoopLock(pa_threaded_mainloop* loop)
        : m_loop(loop)
    {
        pa_threaded_mainloop_lock(m_loop);
    }
    ~LoopLock() { pa_threaded_mainloop_unlock(m_loop); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pa_threaded_mainloop* m_loop;
};

void signalLoop(pa_threaded_mainloop* loop)
{
    pa_threaded_mainloop_signal(loop, 0);
}

// Waits, lock held, until `operation` has run; false when it could not start.
bool await(pa_threaded_mainloop* loop, pa_operation* operation)
{
    if (!operation)
        return false;
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
        pa_threaded_mainloop_wait(loop);
    pa_operation_unref(operation);
    return true;
}

class PulseSoundOutput : public SoundOutput {
public:
    PulseSoundOutput(pa_threaded_mainloop* loop, pa_context* context, pa_stream* stream)
        : m_loop(loop)
        , m_context(context)
        , m_stream(stream)
    {
    }

    ~PulseSoundOutput() override
    {
        stop();
        close(m_loop, m_context, m_stream);
    }

    // Ends what open() made, in the order the library needs; the loop unlocked.
    static void close(pa_threaded_mainloop* loop, pa_context* context, pa_stream* stream)
    {
        pa_threaded_mainloop_stop(loop);
        if (stream) {
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
        }
        pa_context_disconnect(context);
        pa_context_unref(context);
        pa_threaded_mainloop_free(loop);
    }

    bool start(Pull pull, Stopped stopped) override
    {
        stop();
        {
            LoopLock lock(m_loop);
            if (pa_stream_get_state(m_stream) != PA_STREAM_READY)
                return false;
            // The first sample goes where the server's write index stands now.
            await(m_loop, pa_stream_update_timing_info(m_stream, signalOperation, m_loop));
            const pa_timing_info* timing = pa_stream_get_timing_info(m_stream);
            if (!timing || timing->write_index_corrupt || timing->write_index < 0)
                return false;
            m_start = pa_bytes_to_usec(uint64_t(timing->write_index), &sampleFormat);
            m_heard = 0;
            if (!await(m_loop, pa_stream_cork(m_stream, 0, signalOperation, m_loop)))
                return false;
        }
        {
            std::lock_guard lock(m_failureMutex);
            m_failed = false;
        }
        m_running = true;
        m_thread = std::thread([this, pull = std::move(pull), stopped = std::move(stopped)] { write(pull, stopped); });
        return true;
    }

    void stop() override
    {
        if (!m_thread.joinable())
            return;
        m_running = false;
        {
            LoopLock lock(m_loop);
            signalLoop(m_loop);
        }
        m_thread.join();
        LoopLock lock(m_loop);
        if (pa_stream_get_state(m_stream) == PA_STREAM_READY) {
            await(m_loop, pa_stream_cork(m_stream, 1, signalOperation, m_loop));
            await(m_loop, pa_stream_flush(m_stream, signalOperation, m_loop));
        }
    }

    double playedSeconds() const override
    {
        {
            std::lock_guard lock(m_failureMutex);
            // A stream that stopped plays nothing more, but the clock must
            // go on for the pictures: it then runs on the monotonic clock.
            if (m_failed)
                return m_playedAtFailure + std::chrono::duration<double>(MonotonicClock::now() - m_failedAt).count();
        }
        return streamSeconds();
    }

private:
    static void signalOperation(pa_stream*, int, void* loop)
    {
        signalLoop(static_cast<pa_threaded_mainloop*>(loop));
    }

    // The stream's playback time since start(); 0 until it plays.
    double streamSeconds() const
    {
        LoopLock lock(m_loop);
        const pa_timing_info* timing = pa_stream_get_timing_info(m_stream);
        pa_usec_t now = 0;
        if (timing && timing->playing && pa_stream_get_time(m_stream, &now) == 0 && now > m_start)
            m_heard = std::max(m_heard, now - m_start);
        return double(m_heard) / 1e6;
    }

    Error streamError(const QString& what) const
    {
        return Error(what, QString::fromUtf8(pa_strerror(pa_context_errno(m_context))));
    }

    void write(const Pull& pull, const Stopped& stopped)
    {
        constexpr int piece = sampleRate / 100;
        constexpr size_t pieceBytes = size_t(piece) * channels * sizeof(float);
        std::vector<float> buffer(size_t(piece) * channels);
        std::exception_ptr failure;
        try {
            while (m_running) {
                {
                    LoopLock lock(m_loop);
                    while (m_running) {
                        if (pa_stream_get_state(m_stream) != PA_STREAM_READY)
                            throw streamError(QStringLiteral("The sound server stopped."));
                        const size_t room = pa_stream_writable_size(m_stream);
                        if (room != size_t(-1) && room >= pieceBytes)
                            break;
                        pa_threaded_mainloop_wait(m_loop);
                    }
                }
                if (!m_running)
                    break;
                std::fill(buffer.begin(), buffer.end(), 0.0f);
                pull(buffer.data(), piece); // what it leaves is silence
                LoopLock lock(m_loop);
                if (m_running && pa_stream_write(m_stream, buffer.data(), pieceBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0)
                    throw streamError(QStringLiteral("The sound server stopped."));
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure)
            return;
        const double played = streamSeconds();
        {
            std::lock_guard lock(m_failureMutex);
            m_failed = true;
            m_playedAtFailure = played;
            m_failedAt = MonotonicClock::now();
        }
        if (stopped)
            stopped(failure);
    }

    pa_threaded_mainloop* m_loop;
    pa_context* m_context;
    pa_stream* m_stream;
    pa_usec_t m_start = 0; // the stream time of the first sample since start()
    mutable pa_usec_t m_heard = 0; // the latest time since start(); under the loop's lock
    std::thread m_thread;
    std::atomic<bool> m_running {false};

    mutable std::mutex m_failureMutex; // guards the three below
    bool m_failed = false;
    double m_playedAtFailure = 0;
    MonotonicClock::time_point m_failedAt;
};

void contextChanged(pa_context*, void* loop)
{
    signalLoop(static_cast<pa_threaded_mainloop*>(loop));
}

void streamChanged(pa_stream*, void* loop)
{
    signalLoop(static_cast<pa_threaded_mainloop*>(loop));
}

void streamWants(pa_stream*, size_t, void* loop)
{
    signalLoop(static_cast<pa_threaded_mainloop*>(loop));
}

// Where the PipeWire daemon behind the server listens, if the server is
// PipeWire's (media::pipeWireBehind). The loop locked.
std::optional<QByteArray> pipeWireBehind(pa_threaded_mainloop* loop, pa_context* context)
{
    struct Asked {
        pa_threaded_mainloop* loop;
        QByteArray name;
    } asked {loop, {}};
    const auto told = [](pa_context*, const pa_server_info* info, void* data) {
        auto* asked = static_cast<Asked*>(data);
        if (info && info->server_name)
            asked->name = info->server_name;
        signalLoop(asked->loop);
    };
    if (!await(loop, pa_context_get_server_info(context, told, &asked)))
        return std::nullopt;
    return media::pipeWireBehind(asked.name.constData(), pa_context_get_server(context));
}

} // namespace

std::unique_ptr<SoundOutput> SoundOutput::system()
{
    pa_threaded_mainloop* loop = pa_threaded_mainloop_new();
    if (!loop)
        return nullptr;
    const QByteArray app = QCoreApplication::applicationName().toUtf8();
    pa_context* context = pa_context_new(pa_threaded_mainloop_get_api(loop), app.isEmpty() ? "Orlentis" : app.constData());
    if (!context) {
        pa_threaded_mainloop_free(loop);
        return nullptr;
    }
    pa_context_set_state_callback(context, contextChanged, loop);
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0 || pa_threaded_mainloop_start(loop) < 0) {
        PulseSoundOutput::close(loop, context, nullptr);
        return nullptr;
    }
    pa_stream* stream = nullptr;
    std::optional<QByteArray> pipeWire;
    {
        LoopLock lock(loop);
        pa_context_state_t state;
        while ((state = pa_context_get_state(context)) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state))
            pa_threaded_mainloop_wait(loop);
        if (state == PA_CONTEXT_READY)
            pipeWire = pipeWireBehind(loop, context);
    }
    // PipeWire's own timing where it runs: its PulseAudio server's reports
    // pass through a second clock and wander by tens of milliseconds.
    if (pipeWire) {
        if (auto output = pipeWireSoundOutput(*pipeWire, app.isEmpty() ? QByteArray("Orlentis") : app)) {
            PulseSoundOutput::close(loop, context, nullptr);
            return output;
        }
    }
    {
        LoopLock lock(loop);
        if (pa_context_get_state(context) == PA_CONTEXT_READY)
            stream = pa_stream_new(context, "Editor preview", &sampleFormat, nullptr);
        if (stream) {
            pa_stream_set_state_callback(stream, streamChanged, loop);
            pa_stream_set_write_callback(stream, streamWants, loop);
            // A short buffer keeps seeks and pauses quick to hear.
            pa_buffer_attr attributes {};
            attributes.maxlength = uint32_t(-1);
            attributes.tlength = uint32_t(sampleRate / 20 * channels * sizeof(float)); // 50 ms
            attributes.prebuf = uint32_t(-1);
            attributes.minreq = uint32_t(-1);
            attributes.fragsize = uint32_t(-1);
            const auto flags = pa_stream_flags_t(
                PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_NOT_MONOTONIC
                | PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED);
            pa_stream_state_t streamState = PA_STREAM_FAILED;
            if (pa_stream_connect_playback(stream, nullptr, &attributes, flags, nullptr, nullptr) == 0) {
                while ((streamState = pa_stream_get_state(stream)) != PA_STREAM_READY && PA_STREAM_IS_GOOD(streamState))
                    pa_threaded_mainloop_wait(loop);
            }
            if (streamState != PA_STREAM_READY) {
                pa_stream_unref(stream);
                stream = nullptr;
            }
        }
    }
    if (!stream) {
        PulseSoundOutput::close(loop, context, nullptr);
        return nullptr;
    }
    return std::make_unique<PulseSoundOutput>(loop, context, stream);
}

} // namespace orlentis
