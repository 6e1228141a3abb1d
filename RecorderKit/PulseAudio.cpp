#include "RecorderKit/PulseAudio.h"

#include "PipeWireSound.h"

#include "RecorderKit/PauseClock.h"
#include "RecorderKit/RecorderError.h"
#include "RecorderKit/SoundClock.h"
#include "MediaKit/PipeWireLoop.h"

#include <QCoreApplication>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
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
    // Throws why the connection could not be made (checkServer()).
    void check() const
    {
        if (ready())
            return;
        const int error = pa_context_errno(context);
        const QString reason = QString::fromUtf8(pa_strerror(error));
        // These come from a server that answered.
        if (error == PA_ERR_ACCESS || error == PA_ERR_AUTHKEY || error == PA_ERR_VERSION || error == PA_ERR_PROTOCOL)
            throw SoundServerError(QStringLiteral("Sound cannot be recorded because the sound server does not let Orlentis in."), reason);
        throw RecorderError::noSoundServer(reason);
    }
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

void checkServer()
{
    Connection().check();
}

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

// Where the frames of a source that hears an output's monitor through a
// filter (a remap, a virtual source) are heard. The server reports such a
// source's latency as none, whatever the moment in the output's cycle, and
// the client's interpolation between reports a second and a half apart
// turns that into a wander of up to the output's block, back and forth.
// A report asked for as a block arrives, though, is taken right after the
// output rendered, when the filter's sound has just been heard: read as it
// came, it is right. Each block is placed by the median of the last such
// reports, as one the server answered late places the sound late.
class FilterTiming {
public:
    explicit FilterTiming(int channels)
        : m_frameBytes(channels * int(sizeof(float)))
    {
    }
    ~FilterTiming()
    {
        if (m_asked) {
            pa_operation_cancel(m_asked);
            pa_operation_unref(m_asked);
        }
    }
    FilterTiming(const FilterTiming&) = delete;
    FilterTiming& operator=(const FilterTiming&) = delete;

    // Where the first frame not yet dropped of the block that arrived at
    // `now` is heard on the host clock, once a report came.
    std::optional<double> heard(pa_stream* stream, double now)
    {
        if (now >= m_nextRequest && !m_asked) {
            m_nextRequest = now + requestSeconds;
            m_asked = pa_stream_update_timing_info(stream, &FilterTiming::reportCame, this);
        }
        while (!m_starts.empty() && m_starts.front().first < now - keepSeconds)
            m_starts.pop_front();
        // The stream's read index counts what the server dropped too.
        const pa_timing_info* info = pa_stream_get_timing_info(stream);
        if (m_starts.empty() || !info || info->read_index_corrupt)
            return std::nullopt;
        std::vector<double> starts;
        for (const auto& [at, start] : m_starts)
            starts.push_back(start);
        const auto middle = starts.begin() + long(starts.size() / 2);
        std::nth_element(starts.begin(), middle, starts.end());
        return *middle + double(info->read_index) / m_frameBytes / SoundClock::sampleRate;
    }

private:
    static void reportCame(pa_stream* stream, int success, void* user)
    {
        auto* self = static_cast<FilterTiming*>(user);
        pa_operation_unref(std::exchange(self->m_asked, nullptr));
        const pa_timing_info* report = success ? pa_stream_get_timing_info(stream) : nullptr;
        if (!report || report->write_index_corrupt || !report->synchronized_clocks)
            return;
        // The report's time is the server's wall clock; the stream's frames
        // lie on the host clock.
        timespec wall {};
        clock_gettime(CLOCK_REALTIME, &wall);
        const double now = PauseClock::hostNow();
        const double reportedAt = now
            - (double(wall.tv_sec) - double(report->timestamp.tv_sec) + (double(wall.tv_nsec) / 1e3 - double(report->timestamp.tv_usec)) / 1e6);
        const double written = double(report->write_index) / self->m_frameBytes / SoundClock::sampleRate;
        // What the server still held of the sound, and (of a monitor) what
        // the output had not played yet.
        const double held = (double(report->source_usec) - double(report->sink_usec)) / 1e6;
        self->m_starts.emplace_back(now, reportedAt - written - held);
    }

    static constexpr double requestSeconds = 0.1;
    static constexpr double keepSeconds = 1.5;
    int m_frameBytes;
    double m_nextRequest = 0;
    pa_operation* m_asked = nullptr;
    // When each report came, and where it places the stream's first frame.
    std::deque<std::pair<double, double>> m_starts;
};

// The server's connection and the recording stream, on a private main loop
// that only the capture thread iterates once recording.
struct Capture::Server {
    Connection connection;
    pa_stream* stream = nullptr;
    // Whether the server is PipeWire's PulseAudio server, and where the
    // PipeWire daemon behind it listens (empty: its default).
    bool pipeWire = false;
    std::optional<QByteArray> pipeWireSocket;
    // The stream through PipeWire itself, where one could be made; swapped
    // only under `nativeMutex`, which a stop takes to wake it.
    std::unique_ptr<pipewire::SoundStream> native;
    std::mutex nativeMutex;
    // The device the stream records, and the output whose sound it records
    // (empty for a source).
    QString source;
    QString sink;
    // Whether the source recorded hears an output's monitor through a
    // filter, and where its frames are heard then.
    bool throughFilter = false;
    std::optional<FilterTiming> filterTiming;
    int channels = 1;

    ~Server() { close(); }
    QString error() const
    {
        if (native && !native->error().isEmpty())
            return native->error();
        return QString::fromUtf8(pa_strerror(pa_context_errno(connection.context)));
    }
    bool connected() const { return pa_context_get_state(connection.context) == PA_CONTEXT_READY; }
    bool recording() const { return stream || native; }

    void close()
    {
        {
            std::lock_guard lock(nativeMutex);
            native.reset();
        }
        filterTiming.reset();
        if (!stream)
            return;
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        stream = nullptr;
    }

    void wake()
    {
        std::lock_guard lock(nativeMutex);
        if (native)
            native->wake();
    }

    // Connects a recording stream to `device` that stays there (for the
    // system sound, the monitor of the output `sink`); false when the server
    // refuses (error() says why). Where PipeWire runs, through PipeWire
    // itself, or through its PulseAudio server when that fails.
    bool open(const QString& device, int channels, const QString& output = {})
    {
        close();
        sink = output;
        source = device;
        this->channels = channels;
        if (pipeWireSocket) {
            QString why;
            const QByteArray app = QCoreApplication::applicationName().toUtf8();
            auto opened = pipewire::SoundStream::open(*pipeWireSocket, (output.isEmpty() ? device : output).toUtf8(), !output.isEmpty(),
                channels, app.isEmpty() ? QByteArrayLiteral("Orlentis") : app, why);
            if (opened) {
                std::lock_guard lock(nativeMutex);
                native = std::move(opened);
                return true;
            }
        }
        pa_sample_spec sampleSpec {};
        sampleSpec.format = PA_SAMPLE_FLOAT32NE;
        sampleSpec.rate = sampleRate;
        sampleSpec.channels = uint8_t(channels);
        const QByteArray app = QCoreApplication::applicationName().toUtf8();
        stream = pa_stream_new(connection.context, app.isEmpty() ? "Orlentis" : app.constData(), &sampleSpec, nullptr);
        if (!stream)
            return false;
        // PulseAudio's latency reports keep within a millisecond with small
        // fragments (with 10 ms ones they can be a fragment off). PipeWire is
        // asked for an ordinary latency: a small fragment would hold its
        // quantum at its smallest for every program while recording, and a
        // sound already playing would lose some when the recording joins.
        pa_buffer_attr attr {};
        attr.maxlength = uint32_t(-1);
        attr.tlength = attr.prebuf = attr.minreq = uint32_t(-1);
        attr.fragsize = uint32_t((pipeWire ? pipeWireFragment : pulseAudioFragment) * channels * int(sizeof(float)));
        const QByteArray name = device.toUtf8();
        const auto flags = pa_stream_flags_t(
            PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record(stream, name.constData(), &attr, flags) < 0) {
            close();
            return false;
        }
        for (;;) {
            const pa_stream_state_t state = pa_stream_get_state(stream);
            if (state == PA_STREAM_READY) {
                if (throughFilter)
                    filterTiming.emplace(channels);
                return true;
            }
            if (!PA_STREAM_IS_GOOD(state) || pa_mainloop_iterate(connection.loop, 1, nullptr) < 0) {
                close();
                return false;
            }
        }
    }

    // Runs the loop once, waiting at most `timeoutMs` (< 0: as long as it
    // takes) for something to happen; false when the loop failed. Preparing
    // empties the loop's wake-up: one that came before (`wake` is set first)
    // is made again, once, or the poll would wait for the server.
    bool iterate(int timeoutMs, std::atomic<bool>& wake)
    {
        if (pa_mainloop_prepare(connection.loop, timeoutMs < 0 ? -1 : timeoutMs * 1000) < 0)
            return false;
        if (wake.exchange(false))
            pa_mainloop_wakeup(connection.loop);
        return pa_mainloop_poll(connection.loop) >= 0 && pa_mainloop_dispatch(connection.loop) >= 0;
    }

    // Waits up to `timeoutMs` (< 0: until something happens) for the next
    // block of the stream recording, through PipeWire or its PulseAudio
    // server.
    pipewire::SoundStream::Next next(SoundBlock& block, int timeoutMs, std::atomic<bool>& wake)
    {
        using Next = pipewire::SoundStream::Next;
        if (native)
            return native->next(block, timeoutMs);
        const void* data = nullptr;
        size_t bytes = 0;
        const bool good = pa_stream_peek(stream, &data, &bytes) >= 0
            && (bytes > 0 || (iterate(timeoutMs, wake) && PA_STREAM_IS_GOOD(pa_stream_get_state(stream))));
        if (!good) {
            // The server ended the stream while it still answers: the device
            // went away (the stream may not move to another).
            return connected() ? Next::ended : Next::failed;
        }
        if (bytes == 0)
            return Next::nothing;
        // The latency is that of the first sample not yet dropped: this
        // block's first, heard that long before now (a sink's monitor says
        // a negative one: its sound is played only later).
        const double now = PauseClock::hostNow();
        pa_usec_t latency = 0;
        int negative = 0;
        std::optional<double> heard;
        if (filterTiming)
            heard = filterTiming->heard(stream, now);
        else if (pa_stream_get_latency(stream, &latency, &negative) == 0)
            heard = now - (negative ? -1.0 : 1.0) * double(latency) / 1e6;
        const size_t frameBytes = size_t(channels) * sizeof(float);
        const int frames = int(bytes / frameBytes);
        if (frames == 0) {
            pa_stream_drop(stream);
            return Next::nothing;
        }
        block.arrival = now;
        block.heard = heard;
        block.idleAfter = 0;
        if (data == nullptr) {
            // A hole the server reports.
            block.frames = 0;
            block.samples.clear();
            block.lostBefore = frames;
        } else {
            const auto* first = static_cast<const float*>(data);
            block.frames = frames;
            block.samples.assign(first, first + size_t(frames) * size_t(channels));
            block.lostBefore = 0;
        }
        pa_stream_drop(stream);
        return Next::block;
    }

    // Runs `operation` until its callbacks set `done`.
    void await(pa_operation* operation, const bool& done)
    {
        if (!operation)
            return;
        while (!done && pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
            if (pa_mainloop_iterate(connection.loop, 1, nullptr) < 0)
                break;
        }
        pa_operation_unref(operation);
    }

    // Runs `use` on what the server says of itself, once it came.
    void serverInfo(const std::function<void(const pa_server_info&)>& use)
    {
        struct Ctx {
            const std::function<void(const pa_server_info&)>* use;
            bool done = false;
        } ctx {&use};
        await(pa_context_get_server_info(
                  connection.context,
                  [](pa_context*, const pa_server_info* info, void* user) {
                      auto* c = static_cast<Ctx*>(user);
                      if (info)
                          (*c->use)(*info);
                      c->done = true;
                  },
                  &ctx),
            ctx.done);
    }

    // Whether the server is PipeWire's PulseAudio server, whose latency
    // reports wander with its quantum, and where the PipeWire daemon behind
    // it listens.
    void findPipeWire()
    {
        QByteArray name;
        serverInfo([&](const pa_server_info& info) { name = info.server_name ? info.server_name : ""; });
        pipeWireSocket = media::pipeWireBehind(name.constData(), pa_context_get_server(connection.context));
        pipeWire = pipeWireSocket.has_value();
    }

    // The output the system plays through now: the name of its monitor and
    // its description; nothing without one.
    struct Output {
        QString sink;
        QString monitor;
        QString description;
    };
    QByteArray defaultSink()
    {
        QByteArray name;
        serverInfo([&](const pa_server_info& info) {
            if (info.default_sink_name)
                name = info.default_sink_name;
        });
        return name;
    }
    // The input the system uses now; empty: none.
    QString defaultSource()
    {
        QString name;
        serverInfo([&](const pa_server_info& info) {
            if (info.default_source_name)
                name = QString::fromUtf8(info.default_source_name);
        });
        return name;
    }
    // What the server says of the source `source`: whether it has it, its
    // description, the output whose monitor it is (empty for a source of its
    // own), and for a filter the source it takes its sound from.
    struct SourceOrigin {
        bool found = false;
        QString description;
        QString monitorOf;
        QString master;
    };
    SourceOrigin sourceOrigin(const QString& source)
    {
        struct Ctx {
            SourceOrigin origin;
            bool done = false;
        } ctx;
        const QByteArray name = source.toUtf8();
        await(pa_context_get_source_info_by_name(
                  connection.context, name.constData(),
                  [](pa_context*, const pa_source_info* info, int eol, void* user) {
                      auto* c = static_cast<Ctx*>(user);
                      if (eol) {
                          c->done = true;
                          return;
                      }
                      if (!info)
                          return;
                      c->origin.found = true;
                      c->origin.description = QString::fromUtf8(info->description ? info->description : info->name);
                      if (info->monitor_of_sink != PA_INVALID_INDEX && info->monitor_of_sink_name)
                          c->origin.monitorOf = QString::fromUtf8(info->monitor_of_sink_name);
                      if (const char* master = pa_proplist_gets(info->proplist, PA_PROP_DEVICE_MASTER_DEVICE))
                          c->origin.master = QString::fromUtf8(master);
                  },
                  &ctx),
            ctx.done);
        return ctx.origin;
    }
    // The output whose monitor the source `source` is; empty for a source
    // of its own.
    QString monitoredOutput(const QString& source) { return sourceOrigin(source).monitorOf; }
    // Whether the source `source` hears an output's monitor through filters.
    bool filtersMonitor(const QString& source)
    {
        QString name = source;
        for (int depth = 0; depth < 8 && !name.isEmpty(); ++depth) {
            const SourceOrigin origin = sourceOrigin(name);
            if (!origin.monitorOf.isEmpty())
                return depth > 0;
            name = origin.master;
        }
        return false;
    }
    // The input a capture of the microphone `device` is to record now, and
    // what the server says of it: the microphone, once it is there; else,
    // where the capture takes the input the system uses (`followsDefault`),
    // that one, but never what an output plays: the server makes a monitor
    // the default when no microphone is left. Nothing while there is none.
    std::optional<std::pair<QString, SourceOrigin>> inputFor(const QString& device, bool followsDefault)
    {
        SourceOrigin origin = sourceOrigin(device);
        if (origin.found)
            return std::pair {device, origin};
        const QString name = followsDefault ? defaultSource() : QString();
        if (name.isEmpty())
            return std::nullopt;
        origin = sourceOrigin(name);
        if (!origin.found || !origin.monitorOf.isEmpty())
            return std::nullopt;
        return std::pair {name, origin};
    }
    // Connects a recording stream to the source `device` as a microphone
    // (open()). Through PipeWire a monitor is recorded as its output's
    // sound, as the system sound is: PipeWire knows no node by the
    // monitor's name.
    bool openSource(const QString& device, int channels)
    {
        QString output;
        if (pipeWire)
            output = monitoredOutput(device);
        else
            throughFilter = filtersMonitor(device);
        return open(device, channels, output);
    }
    // Runs `use` on what the server says of the output `name`, if it has it.
    void sinkInfo(const QByteArray& name, const std::function<void(const pa_sink_info&)>& use)
    {
        struct Ctx {
            const std::function<void(const pa_sink_info&)>* use;
            bool done = false;
        } ctx {&use};
        await(pa_context_get_sink_info_by_name(
                  connection.context, name.constData(),
                  [](pa_context*, const pa_sink_info* info, int eol, void* user) {
                      auto* c = static_cast<Ctx*>(user);
                      if (eol)
                          c->done = true;
                      else if (info)
                          (*c->use)(*info);
                  },
                  &ctx),
            ctx.done);
    }
    // Whether the server still has the output `name`.
    bool hasSink(const QString& name)
    {
        bool found = false;
        sinkInfo(name.toUtf8(), [&](const pa_sink_info&) { found = true; });
        return found;
    }
    std::optional<Output> defaultOutput()
    {
        const QByteArray sink = defaultSink();
        if (sink.isEmpty())
            return std::nullopt;
        std::optional<Output> output;
        sinkInfo(sink, [&](const pa_sink_info& info) {
            if (info.monitor_source_name)
                output = Output {QString::fromUtf8(info.name), QString::fromUtf8(info.monitor_source_name),
                    QString::fromUtf8(info.description)};
        });
        return output;
    }
};

Capture::Capture(QString device, int channels, SampleHandler onSample, FailureHandler onFailure, ChangeHandler onChange,
    HoleHandler onHole)
    : m_device(std::move(device))
    , m_channels(std::clamp(channels, 1, 2))
    , m_onSample(std::move(onSample))
    , m_onFailure(std::move(onFailure))
    , m_onChange(std::move(onChange))
    , m_onHole(std::move(onHole))
{
}

Capture::~Capture()
{
    stop();
}

void Capture::start()
{
    auto server = std::make_unique<Server>();
    server->connection.check();
    // Said without the server's names for devices, which mean nothing to people.
    const bool systemSound = m_device == systemSoundDevice;
    const QString what = systemSound ? QStringLiteral("Could not record the system sound: ")
                                     : QStringLiteral("Could not record from the microphone: ");
    // The system sound by the name of the output's monitor: a stream that
    // may not move is connected by name only.
    server->findPipeWire();
    bool opened = false;
    if (systemSound) {
        const auto output = server->defaultOutput();
        if (!output)
            throw SoundServerError(what + QStringLiteral("there is no sound output."));
        opened = server->open(output->monitor, m_channels, output->sink);
    } else {
        m_followsDefault = server->defaultSource() == m_device;
        opened = server->openSource(m_device, m_channels);
    }
    if (!opened) {
        server->connection.check();
        const bool gone = pa_context_errno(server->connection.context) == PA_ERR_NOENTITY;
        throw SoundServerError(
            what + (gone ? QStringLiteral("it is not connected.") : QStringLiteral("the sound server refused it.")), server->error());
    }
    // PipeWire's own timing follows the sound; its PulseAudio server's
    // reports do not.
    m_reportsFollow = !server->pipeWire || server->native;
    m_server = std::move(server);
    m_connectedAt = PauseClock::hostNow();
    m_stopping = false;
    m_wake = false;
    m_thread = std::thread([this, what] {
        // An error here is told, as the server's own failures are: it never
        // ends the process.
        try {
            run();
        } catch (const std::exception& error) {
            if (!m_stopping && m_onFailure)
                m_onFailure(std::make_exception_ptr(SoundServerError(what + QStringLiteral("it stopped."), localizedDescription(error))));
        }
    });
}

void Capture::stop(std::optional<double> heardUntil)
{
    m_heardUntil = heardUntil.value_or(0);
    m_draining = heardUntil.has_value();
    m_stopping = true;
    m_wake = true;
    if (m_server) {
        pa_mainloop_wakeup(m_server->connection.loop);
        m_server->wake();
    }
    if (m_thread.joinable())
        m_thread.join();
    m_server.reset();
}

std::optional<Capture::DeviceChange> Capture::follow()
{
    const double at = PauseClock::hostNow();
    if (m_device == systemSoundDevice) {
        // What the system plays through now: the monitor of the default
        // output, named after it, and nothing while there is no output.
        const auto output = m_server->defaultOutput();
        if (!output || !m_server->open(output->monitor, m_channels, output->sink))
            return std::nullopt;
        return DeviceChange {at, false, output->description};
    }
    const auto input = m_server->inputFor(m_device, m_followsDefault);
    if (!input || !m_server->openSource(input->first, m_channels))
        return std::nullopt;
    return DeviceChange {at, false, input->second.description, input->first == m_device};
}

bool Capture::stopped(const SoundTimeline& timeline) const
{
    // At the stop, the sound heard until then is waited for while the
    // device delivers.
    return m_stopping
        && (!m_draining || !timeline.started() || !m_server->recording()
            || timeline.handedOnUntil().value_or(0) >= m_heardUntil || PauseClock::hostNow() > m_heardUntil + drainSeconds);
}

int Capture::waitMs(const SoundTimeline& timeline) const
{
    // How long the loop may wait for the server before a held block is due
    // (while stopping, it looks at the clock at least every 50 ms), and
    // before it asks which output the system plays through.
    const double now = PauseClock::hostNow();
    int due = timeline.dueMs(now);
    if (m_stopping)
        due = due < 0 ? 50 : std::min(due, 50);
    if (m_device != systemSoundDevice && m_server->source == m_device)
        return due;
    const int untilFollow = std::max(0, int(std::ceil((m_nextFollow - now) * 1000)));
    return due < 0 ? untilFollow : std::min(due, untilFollow);
}

bool Capture::deviceMoved()
{
    const double now = PauseClock::hostNow();
    if (now < m_nextFollow)
        return false;
    if (m_device == systemSoundDevice) {
        m_nextFollow = now + followSeconds;
        const QByteArray output = m_server->defaultSink();
        return !output.isEmpty() && QString::fromUtf8(output) != m_server->sink;
    }
    // A microphone recorded in place of the one that went away gives way to
    // it once it is back, or to the input the system uses next.
    if (m_server->source == m_device)
        return false;
    m_nextFollow = now + retrySeconds;
    const auto input = m_server->inputFor(m_device, m_followsDefault);
    return input && input->first != m_server->source;
}

void Capture::leave(SoundTimeline& timeline, bool lost)
{
    const double at = PauseClock::hostNow();
    timeline.leave();
    m_server->close();
    const std::optional<DeviceChange> found = follow();
    if (found)
        timeline.follow();
    else
        m_nextLook = at + retrySeconds;
    if (m_onChange && (lost || found)) {
        DeviceChange change = found.value_or(DeviceChange {});
        change.at = at;
        change.lost = lost;
        m_onChange(change);
    }
}

bool Capture::awaitDevice(SoundTimeline& timeline)
{
    // The device to follow, once there is one, is recorded from here on.
    if (PauseClock::hostNow() >= m_nextLook) {
        if (const auto found = follow()) {
            timeline.follow();
            if (m_onChange)
                m_onChange(*found);
            return true;
        }
        m_nextLook = PauseClock::hostNow() + retrySeconds;
    }
    // Meanwhile nothing is heard.
    timeline.silenceUntil(PauseClock::hostNow());
    const int retry = int(retrySeconds * 1000);
    int wait = timeline.dueMs(PauseClock::hostNow());
    wait = wait < 0 ? retry : std::min(m_stopping ? std::min(wait, 50) : wait, retry);
    return m_server->iterate(wait, m_wake) && m_server->connected();
}

void Capture::run()
{
    SoundTimeline timeline(m_channels, m_connectedAt, m_reportsFollow, m_onSample, [this](double at, double seconds) {
        if (m_onHole)
            m_onHole({at, seconds});
    });
    m_nextLook = 0;
    m_nextFollow = PauseClock::hostNow() + followSeconds;
    const auto fail = [&] {
        timeline.fail();
        if (!m_stopping && m_onFailure)
            m_onFailure(std::make_exception_ptr(SoundServerError(QStringLiteral("The sound server stopped."), m_server->error())));
    };
    SoundBlock block;
    while (!stopped(timeline)) {
        timeline.release(PauseClock::hostNow(), false);
        if (!m_server->recording()) {
            if (!awaitDevice(timeline))
                return fail();
            continue;
        }
        if (deviceMoved()) {
            // An output unplugged makes another the default, and that may be
            // seen before the stream is told its device went away: it was
            // lost all the same.
            leave(timeline, m_device == systemSoundDevice && !m_server->hasSink(m_server->sink));
            continue;
        }
        switch (m_server->next(block, waitMs(timeline), m_wake)) {
        case pipewire::SoundStream::Next::nothing:
            break;
        case pipewire::SoundStream::Next::failed:
            return fail();
        case pipewire::SoundStream::Next::ended:
            leave(timeline, true);
            break;
        case pipewire::SoundStream::Next::block:
            timeline.read(block);
            break;
        }
    }
    timeline.finish();
}

} // namespace orlentis::pulse
