/*
 * Lets sound code act as a PipeWire client: it finds the daemon's socket, describes float audio,
 * works out playback timing and buffer room, and keeps a connection with its own loop thread. A
 * connection is opened once, then lends its loop and core for making a stream, which is handed
 * back for destruction. Once the loop thread runs, PipeWire calls from other threads need the
 * loop's lock, which PipeWireLoopLock holds for its scope.
 */
#include "MediaKit/PipeWireLoop.h"

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#include <spa/pod/builder.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace orlentis::media {

void initPipeWire()
{
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

// Nothing means the sound server isn't PipeWire; an empty path means it is, but its socket can't
// be derived from the address. For example, "unix:/run/user/1000/pulse/native" gives
// "/run/user/1000/pipewire-0".
std::optional<QByteArray> pipeWireBehind(const char* serverName, QByteArray pulseAddress)
{
    if (!serverName || !std::strstr(serverName, "PipeWire"))
        return std::nullopt;
    if (pulseAddress.startsWith("unix:"))
        pulseAddress.remove(0, 5);
    const QByteArray pulseSocket = "/pulse/native";
    if (pulseAddress.startsWith('/') && pulseAddress.endsWith(pulseSocket))
        return pulseAddress.left(pulseAddress.size() - pulseSocket.size()) + "/pipewire-0";
    return QByteArray();
}

// The pod is built inside m_buffer, so m_pod is valid only while that buffer lives.
FloatSoundFormat::FloatSoundFormat(int rate, int channels)
{
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(m_buffer, sizeof m_buffer);
    spa_audio_info_raw format {};
    format.format = SPA_AUDIO_FORMAT_F32;
    format.rate = uint32_t(rate);
    format.channels = uint32_t(channels);
    if (channels == 1) {
        format.position[0] = SPA_AUDIO_CHANNEL_MONO;
    } else {
        format.position[0] = SPA_AUDIO_CHANNEL_FL;
        format.position[1] = SPA_AUDIO_CHANNEL_FR;
    }
    m_pod = spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &format);
}

// Seconds until a sample written now is heard. With 8-byte frames at 48000 Hz, 3840 queued bytes
// are 480 frames, or 0.01 s; `buffered` already counts frames, and `delay` counts ticks of
// `time.rate`.
double playbackAhead(const pw_time& time, int frameBytes, int rate)
{
    const double delay = time.rate.denom > 0 ? double(time.delay) * time.rate.num / time.rate.denom : 0.0;
    return double(time.queued) / frameBytes / rate + double(time.buffered) / rate + delay;
}

std::optional<PlaybackRoom> playbackRoom(spa_data& data, uint64_t requested, int frameBytes)
{
    if (!data.data || !data.chunk || frameBytes <= 0) {
        // An unusable buffer is marked empty, so that no stale samples are played from it.
        if (data.chunk)
            data.chunk->size = 0;
        return std::nullopt;
    }
    uint32_t frames = data.maxsize / uint32_t(frameBytes);
    // A request of 0 sets no limit. With 8192 bytes and 8-byte frames there is room for 1024
    // frames; a request for 256 lowers that to 256.
    if (requested > 0)
        frames = uint32_t(std::min<uint64_t>(frames, requested));
    return PlaybackRoom {static_cast<float*>(data.data), frames};
}

PipeWireLoopLock::PipeWireLoopLock(pw_thread_loop* loop)
    : m_loop(loop)
{
    pw_thread_loop_lock(m_loop);
}

PipeWireLoopLock::~PipeWireLoopLock()
{
    pw_thread_loop_unlock(m_loop);
}

struct PipeWireConnection::Impl {
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_stream* stream = nullptr;
    spa_hook coreListener {};
    std::function<void(const char*)> broke;
};

PipeWireConnection::PipeWireConnection()
    : d(std::make_unique<Impl>())
{
}

PipeWireConnection::~PipeWireConnection()
{
    // Stopping joins the thread, so no callback runs during the teardown below, which therefore
    // needs no lock. Each object goes before the one it was made from.
    if (d->loop)
        pw_thread_loop_stop(d->loop);
    if (d->stream)
        pw_stream_destroy(d->stream);
    if (d->core)
        pw_core_disconnect(d->core);
    if (d->context)
        pw_context_destroy(d->context);
    if (d->loop)
        pw_thread_loop_destroy(d->loop);
}

// On failure, what was already made stays in place for the destructor. `broke` is called on the
// loop's thread.
bool PipeWireConnection::open(const QByteArray& socket, const char* thread, std::function<void(const char*)> broke)
{
    initPipeWire();
    d->broke = std::move(broke);
    d->loop = pw_thread_loop_new(thread, nullptr);
    if (!d->loop)
        return false;
    // PipeWire's configuration for clients that run in its graph: it loads
    // the real-time module, which gives the graph's thread (where streams
    // made with PW_STREAM_FLAG_RT_PROCESS take their cycles) real-time
    // scheduling, directly where the process may, else through RealtimeKit.
    // At ordinary priority a busy machine makes the stream miss cycles.
    d->context = pw_context_new(pw_thread_loop_get_loop(d->loop), pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr), 0);
    if (!d->context || pw_thread_loop_start(d->loop) < 0)
        return false;
    // The thread is running by now; holding the lock until return keeps it from dispatching events
    // before the listener is added.
    PipeWireLoopLock lock(d->loop);
    pw_properties* remote = socket.isEmpty() ? nullptr : pw_properties_new(PW_KEY_REMOTE_NAME, socket.constData(), nullptr);
    d->core = pw_context_connect(d->context, remote, 0);
    if (!d->core)
        return false;
    // Static because the listener keeps a pointer to this table.
    static const pw_core_events coreEvents = [] {
        pw_core_events events {};
        events.version = PW_VERSION_CORE_EVENTS;
        events.error = [](void* self, uint32_t id, int, int result, const char* message) {
            // Only a broken pipe is the daemon gone. Others say of a request
            // it refused, as of an object a device that went away took with
            // it: the stream that used it hears of that itself.
            auto* impl = static_cast<Impl*>(self);
            if (id == PW_ID_CORE && result == -EPIPE && impl->broke)
                impl->broke(message);
        };
        return events;
    }();
    pw_core_add_listener(d->core, &d->coreListener, &coreEvents, d.get());
    return true;
}

pw_thread_loop* PipeWireConnection::loop() const
{
    return d->loop;
}

pw_core* PipeWireConnection::core() const
{
    return d->core;
}

void PipeWireConnection::own(pw_stream* stream)
{
    // From here the destructor destroys the stream, so the caller must not.
    d->stream = stream;
}

} // namespace orlentis::media
