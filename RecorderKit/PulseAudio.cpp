#include "RecorderKit/PulseAudio.h"

#include "RecorderKit/PauseClock.h"

#include <QCoreApplication>
#include <cmath>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/simple.h>
#include <pulse/context.h>

namespace orlentis::pulse {

namespace {

// Runs `query` on a connected context and iterates the loop until `done`.
// Returns false when the server cannot be reached.
struct Introspection {
    pa_mainloop* loop = pa_mainloop_new();
    pa_context* context = nullptr;
    bool done = false;

    Introspection()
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
    ~Introspection()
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

} // namespace

std::vector<SourceDescription> inputSources()
{
    Introspection pa;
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
    Introspection pa;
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
    pa_sample_spec sampleSpec {};
    sampleSpec.format = PA_SAMPLE_FLOAT32NE;
    sampleSpec.rate = sampleRate;
    sampleSpec.channels = uint8_t(m_channels);
    // Small fragments keep the stamps close to the moment of capture.
    pa_buffer_attr attr {};
    attr.maxlength = uint32_t(-1);
    attr.fragsize = uint32_t(sampleRate / 100 * m_channels * sizeof(float));
    int error = 0;
    const QByteArray device = m_device.toUtf8();
    const QByteArray app = QCoreApplication::applicationName().toUtf8();
    pa_simple* stream = pa_simple_new(nullptr, app.isEmpty() ? "Orlentis" : app.constData(), PA_STREAM_RECORD,
        device.constData(), "Recording", &sampleSpec, nullptr, &attr, &error);
    if (!stream)
        throw SoundServerError(QStringLiteral("Could not record from the sound source “%1”: %2")
                                   .arg(m_device, QString::fromUtf8(pa_strerror(error))));
    m_stream = stream;
    m_connectedAt = PauseClock::hostNow();
    m_stopping = false;
    m_thread = std::thread([this] { run(); });
}

void Capture::stop()
{
    m_stopping = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_stream) {
        pa_simple_free(static_cast<pa_simple*>(m_stream));
        m_stream = nullptr;
    }
}

void Capture::run()
{
    auto* stream = static_cast<pa_simple*>(m_stream);
    const int frames = sampleRate / 100; // 10 ms a read
    int64_t framesRead = 0;
    while (!m_stopping) {
        auto sound = std::make_shared<CapturedSound>();
        sound->sampleRate = sampleRate;
        sound->channels = m_channels;
        sound->samples.resize(size_t(frames * m_channels));
        int error = 0;
        if (pa_simple_read(stream, sound->samples.data(), sound->samples.size() * sizeof(float), &error) < 0) {
            if (!m_stopping && m_onFailure)
                m_onFailure(SoundServerError(QStringLiteral("Recording from “%1” stopped: %2")
                                                 .arg(m_device, QString::fromUtf8(pa_strerror(error)))));
            return;
        }
        // The stream runs without a gap from its first sound on, so its
        // samples are stamped by counting from the moment that first sound
        // arrived. Neither the moment of connecting nor the server's latency
        // report can serve: a sink's monitor may begin seconds after the
        // stream was connected (an idle null sink renders its next block
        // two seconds later), with the sound of that later moment. Nothing
        // was heard before it: the track starts with silence from the
        // connection on (the writer fills the gap), so it still starts when
        // the recording did.
        if (framesRead == 0) {
            m_firstSoundAt = PauseClock::hostNow() - double(frames) / sampleRate;
            if (m_firstSoundAt - m_connectedAt > 0.05 && m_onSample) {
                auto silence = std::make_shared<CapturedSound>();
                silence->sampleRate = sampleRate;
                silence->channels = m_channels;
                silence->samples.assign(size_t(frames * m_channels), 0.0f);
                m_onSample(MediaSample::audio(std::move(silence), m_connectedAt));
            } else {
                m_firstSoundAt = m_connectedAt;
            }
        }
        const double time = m_firstSoundAt + double(framesRead) / sampleRate;
        framesRead += frames;
        if (m_onSample)
            m_onSample(MediaSample::audio(std::move(sound), time));
    }
}

} // namespace orlentis::pulse
