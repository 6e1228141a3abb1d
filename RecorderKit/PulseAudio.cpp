#include "RecorderKit/PulseAudio.h"

#include "RecorderKit/PauseClock.h"

#include <QCoreApplication>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/stream.h>
#include <pulse/context.h>

namespace orlentis::pulse {

// A context connected to the server on its own main loop (ready() is false
// when the server cannot be reached); run() iterates the loop until a query
// is `done`.
struct Connection {
    pa_mainloop* loop = pa_mainloop_new();
    pa_context* context = nullptr;
    bool done = false;

    Connection()
    {
        context = pa_context_new(pa_mainloop_get_api(loop), "Orlentis");
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return;
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(context);
            if (state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state))
                break;
            if (pa_mainloop_iterate(loop, 1, nullptr) < 0)
                break;
        }
    }
    ~Connection()
    {
        pa_context_disconnect(context);
        pa_context_unref(context);
        pa_mainloop_free(loop);
    }
    bool ready() const { return pa_context_get_state(context) == PA_CONTEXT_READY; }
    void run(pa_operation* operation)
    {
        if (!operation)
            return;
        while (!done && pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
            if (pa_mainloop_iterate(loop, 1, nullptr) < 0)
                break;
        }
        pa_operation_unref(operation);
    }
};

std::vector<SourceDescription> inputSources()
{
    Connection pa;
    std::vector<SourceDescription> result;
    if (!pa.ready())
        return result;
    struct Ctx {
        std::vector<SourceDescription>* result;
        bool* done;
    } ctx {&result, &pa.done};
    pa.run(pa_context_get_source_info_list(
        pa.context,
        [](pa_context*, const pa_source_info* info, int eol, void* user) {
            auto* c = static_cast<Ctx*>(user);
            if (eol) {
                *c->done = true;
                return;
            }
            if (info && info->monitor_of_sink == PA_INVALID_INDEX)
                c->result->push_back({QString::fromUtf8(info->name), QString::fromUtf8(info->description), info->sample_spec.channels});
        },
        &ctx));
    return result;
}

std::optional<QString> defaultSourceName()
{
    Connection pa;
    std::optional<QString> result;
    if (!pa.ready())
        return result;
    struct Ctx {
        std::optional<QString>* result;
        bool* done;
    } ctx {&result, &pa.done};
    pa.run(pa_context_get_server_info(
        pa.context,
        [](pa_context*, const pa_server_info* info, void* user) {
            auto* c = static_cast<Ctx*>(user);
            if (info && info->default_source_name)
                *c->result = QString::fromUtf8(info->default_source_name);
            *c->done = true;
        },
        &ctx));
    return result;
}

// The server's connection and the recording stream, on a private main loop
// that only the capture thread iterates once recording.
struct Capture::Server {
    Connection connection;
    pa_stream* stream = nullptr;

    ~Server()
    {
        if (stream) {
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
        }
    }
    QString error() const { return QString::fromUtf8(pa_strerror(pa_context_errno(connection.context))); }
};

Capture::Capture(QString device, int channels, SampleHandler onSample, FailureHandler onFailure)
    : m_device(std::move(device))
    , m_channels(std::clamp(channels, 1, 2))
    , m_onSample(std::move(onSample))
    , m_onFailure(std::move(onFailure))
{
}

Capture::~Capture()
{
    stop();
}

void Capture::start()
{
    auto server = std::make_unique<Server>();
    const auto refused = [&] {
        return SoundServerError(QStringLiteral("Could not record from the sound source “%1”: %2").arg(m_device, server->error()));
    };
    if (!server->connection.ready())
        throw refused();
    pa_sample_spec sampleSpec {};
    sampleSpec.format = PA_SAMPLE_FLOAT32NE;
    sampleSpec.rate = sampleRate;
    sampleSpec.channels = uint8_t(m_channels);
    const QByteArray app = QCoreApplication::applicationName().toUtf8();
    server->stream = pa_stream_new(server->connection.context, app.isEmpty() ? "Orlentis" : app.constData(), &sampleSpec, nullptr);
    if (!server->stream)
        throw refused();
    // Small fragments keep the blocks close to the moment of capture, and
    // the latency reports within a millisecond (with 10 ms ones they can be
    // a fragment off).
    pa_buffer_attr attr {};
    attr.maxlength = uint32_t(-1);
    attr.tlength = attr.prebuf = attr.minreq = uint32_t(-1);
    attr.fragsize = uint32_t(sampleRate / 200 * m_channels * sizeof(float));
    const QByteArray device = m_device.toUtf8();
    const auto flags = pa_stream_flags_t(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE);
    if (pa_stream_connect_record(server->stream, device.constData(), &attr, flags) < 0)
        throw refused();
    for (;;) {
        const pa_stream_state_t state = pa_stream_get_state(server->stream);
        if (state == PA_STREAM_READY)
            break;
        if (!PA_STREAM_IS_GOOD(state) || pa_mainloop_iterate(server->connection.loop, 1, nullptr) < 0)
            throw refused();
    }
    m_server = std::move(server);
    m_connectedAt = PauseClock::hostNow();
    m_stopping = false;
    m_thread = std::thread([this] { run(); });
}

void Capture::stop()
{
    m_stopping = true;
    if (m_server)
        pa_mainloop_wakeup(m_server->connection.loop);
    if (m_thread.joinable())
        m_thread.join();
    m_server.reset();
}

std::shared_ptr<CapturedSound> Capture::block(int frames) const
{
    auto sound = std::make_shared<CapturedSound>();
    sound->sampleRate = sampleRate;
    sound->channels = m_channels;
    sound->samples.assign(size_t(std::max(frames, 0)) * size_t(m_channels), 0.0f);
    return sound;
}

void Capture::run()
{
    pa_stream* stream = m_server->stream;
    const size_t frameBytes = size_t(m_channels) * sizeof(float);
    int64_t framesRead = 0;
    // The stream's start on the host clock: block k is heard at start plus
    // the frames read before it. Absent until the first block.
    std::optional<double> start;
    double firstArrival = 0;
    // What the latest reports say the start is, since `start` was last set.
    std::vector<double> reports;
    int64_t dropping = 0; // frames still to leave out after the start moved earlier
    const auto fail = [&] {
        if (!m_stopping && m_onFailure)
            m_onFailure(SoundServerError(QStringLiteral("Recording from “%1” stopped: %2").arg(m_device, m_server->error())));
    };
    while (!m_stopping) {
        const void* data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(stream, &data, &bytes) < 0)
            return fail();
        if (bytes == 0) {
            if (pa_mainloop_iterate(m_server->connection.loop, 1, nullptr) < 0 || !PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
                return fail();
            continue;
        }
        // The latency is that of the first sample not yet dropped: this block's first.
        const double now = PauseClock::hostNow();
        pa_usec_t latency = 0;
        int negative = 0;
        const bool timed = pa_stream_get_latency(stream, &latency, &negative) == 0;
        const int frames = int(bytes / frameBytes);
        auto sound = block(frames);
        if (data) // otherwise a hole in the stream: silence
            std::memcpy(sound->samples.data(), data, size_t(frames) * frameBytes);
        pa_stream_drop(stream);
        if (frames == 0)
            continue;

        if (!start) {
            // The first block counts as heard when it arrived, until the
            // server's reports can be trusted.
            firstArrival = now;
            start = now - double(frames) / sampleRate;
            // A sink's monitor may begin seconds after the stream was
            // connected (an idle null sink renders its next block two
            // seconds later). Nothing was heard before: the track starts
            // with silence from the connection on (the writer fills the
            // gap), so it still starts when the recording did.
            if (*start - m_connectedAt > 0.05 && m_onSample)
                m_onSample(MediaSample::audio(block(sampleRate / 100), m_connectedAt));
        } else if (timed && now - firstArrival >= warmUpSeconds) {
            // A starting stream's reports run off by up to half a second for
            // about as long (the source's clock stands still while the blocks
            // flow). Later, once the latest reports agree on a start this far
            // from the one in use, the sound moves there, with silence to
            // fill the gap or by leaving out what overlaps.
            reports.push_back(now - (negative ? -1.0 : 1.0) * double(latency) / 1e6 - double(framesRead) / sampleRate);
            if (reports.size() > reportsToAgree)
                reports.erase(reports.begin());
            const auto [low, high] = std::minmax_element(reports.begin(), reports.end());
            if (reports.size() == reportsToAgree && *high - *low <= agreement) {
                std::vector<double> sorted = reports;
                std::sort(sorted.begin(), sorted.end());
                const double agreed = sorted[sorted.size() / 2];
                const double shift = agreed - *start;
                if (std::abs(shift) > largestError) {
                    if (shift > 0 && m_onSample)
                        m_onSample(MediaSample::audio(block(int(std::llround(shift * sampleRate))), *start + double(framesRead) / sampleRate));
                    else
                        dropping += std::llround(-shift * sampleRate);
                    start = agreed;
                }
                reports.clear();
            }
        }
        const int skip = int(std::min<int64_t>(dropping, frames));
        dropping -= skip;
        if (skip > 0)
            sound->samples.erase(sound->samples.begin(), sound->samples.begin() + ptrdiff_t(skip) * m_channels);
        if (skip < frames && m_onSample)
            m_onSample(MediaSample::audio(std::move(sound), *start + double(framesRead + skip) / sampleRate));
        framesRead += frames;
    }
    // Stopped before the source said anything (an idle sink's monitor starts
    // late): nothing was heard since the connection.
    if (!start && m_onSample) {
        const int frames = int(std::llround((PauseClock::hostNow() - m_connectedAt) * sampleRate));
        if (frames > 0)
            m_onSample(MediaSample::audio(block(frames), m_connectedAt));
    }
}

} // namespace orlentis::pulse
