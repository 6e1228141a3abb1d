#include "RecorderKit/PulseAudio.h"

#include "PipeWireSound.h"

#include "RecorderKit/PauseClock.h"
#include "RecorderKit/RecorderError.h"
#include "RecorderKit/SoundClock.h"
#include "MediaKit/PipeWireLoop.h"
#include "MediaKit/RateCompensator.h"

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

namespace {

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

} // namespace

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
    // The output whose sound the stream records; empty for a source.
    QString sink;
    // Whether the source recorded hears an output's monitor through a
    // filter (FilterTiming).
    bool throughFilter = false;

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
            if (state == PA_STREAM_READY)
                return true;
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
    // What the server says of the source `source`: the output whose monitor
    // it is (empty for a source of its own), and for a filter the source it
    // takes its sound from.
    struct SourceOrigin {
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
    std::optional<Output> defaultOutput()
    {
        struct Ctx {
            QByteArray sink;
            std::optional<Output> output;
            bool done = false;
        } ctx;
        ctx.sink = defaultSink();
        if (ctx.sink.isEmpty())
            return std::nullopt;
        await(pa_context_get_sink_info_by_name(
                  connection.context, ctx.sink.constData(),
                  [](pa_context*, const pa_sink_info* info, int eol, void* user) {
                      auto* c = static_cast<Ctx*>(user);
                      if (eol)
                          c->done = true;
                      else if (info && info->monitor_source_name)
                          c->output = Output {QString::fromUtf8(info->name), QString::fromUtf8(info->monitor_source_name),
                              QString::fromUtf8(info->description)};
                  },
                  &ctx),
            ctx.done);
        return ctx.output;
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
    QString device = m_device;
    QString sink;
    if (systemSound) {
        const auto output = server->defaultOutput();
        if (!output)
            throw SoundServerError(what + QStringLiteral("there is no sound output."));
        device = output->monitor;
        sink = output->sink;
    } else if (server->pipeWire) {
        // A monitor is recorded through PipeWire as its output's sound, as
        // the system sound is: PipeWire knows no node by the monitor's name.
        sink = server->monitoredOutput(device);
    } else {
        server->throughFilter = server->filtersMonitor(device);
    }
    if (!server->open(device, m_channels, sink)) {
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

std::shared_ptr<CapturedSound> Capture::block(int frames) const
{
    auto sound = std::make_shared<CapturedSound>();
    sound->sampleRate = sampleRate;
    sound->channels = m_channels;
    sound->samples.assign(size_t(std::max(frames, 0)) * size_t(m_channels), 0.0f);
    return sound;
}

std::optional<QString> Capture::follow()
{
    // What the system plays through now: the monitor of the default output,
    // named after it, and nothing while there is no output.
    const auto output = m_server->defaultOutput();
    if (!output || !m_server->open(output->monitor, m_channels, output->sink))
        return std::nullopt;
    return output->description;
}

void Capture::run()
{
    const size_t frameBytes = size_t(m_channels) * sizeof(float);
    const bool followsOutput = m_device == systemSoundDevice;
    // Of the stream recording now: where its frames lie on the host clock
    // (SoundClock), the frames handed on (drift corrections make them differ
    // from those read), and the resampler that makes the corrections. Until
    // the place is settled, the blocks wait, each with the frames handed on
    // before it.
    SoundClock clock(m_reportsFollow);
    media::RateCompensator compensator(sampleRate, m_channels);
    int64_t framesOut = 0;
    std::vector<std::pair<std::shared_ptr<CapturedSound>, int64_t>> unsettled;
    // Where the frames are heard, for a source that hears a monitor through
    // a filter.
    std::optional<FilterTiming> filterTiming;
    if (m_server->throughFilter)
        filterTiming.emplace(m_channels);
    // Where what was handed on ends, and where the sound of the device
    // recorded before ended: the sound of a device recorded after another
    // one went away never reaches back into it.
    std::optional<double> handedOnUntil;
    std::optional<double> previousEnd;
    double nextLook = 0;
    // Blocks not heard yet. A source that delivers seconds at once (some USB
    // and Bluetooth microphones, large quanta; the sine source runs ahead of
    // the clock) gives blocks whose place on the gapless count lies after
    // the moment they arrived: each is handed on once its end has come, so
    // that a stop cuts the track where it stopped, not seconds after.
    std::deque<MediaSample> held;
    const auto handOn = [&](MediaSample sample) {
        if (m_onSample)
            held.push_back(std::move(sample));
    };
    const auto release = [&](bool all) {
        const double now = PauseClock::hostNow();
        while (!held.empty() && (all || held.front().endTime() <= now)) {
            m_onSample(std::move(held.front()));
            held.pop_front();
        }
    };
    // How long the loop may wait for the server before a held block is due.
    // (While stopping, the loop looks at the clock at least every 50 ms.)
    const auto wait = [&] {
        const int due = held.empty() ? -1 : std::max(0, int(std::ceil((held.front().endTime() - PauseClock::hostNow()) * 1000)));
        return m_stopping ? (due < 0 ? 50 : std::min(due, 50)) : due;
    };
    // The track starts when the recording did: a sink's monitor may begin
    // seconds after the stream was connected (an idle null sink renders its
    // next block two seconds later), and a device may go away before it said
    // anything. Nothing was heard before: a moment of silence at the
    // connection, and the writer fills the rest.
    bool marked = false;
    const auto markStart = [&] {
        if (!std::exchange(marked, true))
            handOn(MediaSample::audio(block(sampleRate / 100), m_connectedAt));
    };
    // The frames handed on start this long after the frames read: those the
    // resampler still holds.
    const double resamplerDelay = compensator.delayFrames() / sampleRate;
    const auto placeOf = [&](int64_t out) { return clock.start() + resamplerDelay + double(out) / sampleRate; };
    // What waited goes on once the place is settled.
    bool placed = false;
    const auto settled = [&] {
        if (!clock.settled() || std::exchange(placed, true))
            return;
        if (clock.start() - m_connectedAt > 0.05)
            markStart();
        marked = true;
        // The sound runs on without a break from that of the device recorded
        // before: the time between is silence (a writer closes up a short
        // break, which would move all that follows earlier).
        if (previousEnd) {
            for (double at = *previousEnd; at < clock.start();) {
                const int frames = int(std::min<int64_t>(sampleRate, std::llround((clock.start() - at) * sampleRate)));
                if (frames <= 0)
                    break;
                handOn(MediaSample::audio(block(frames), at));
                at += double(frames) / sampleRate;
            }
            previousEnd.reset();
        }
        for (auto& [sound, offset] : unsettled)
            handOn(MediaSample::audio(std::move(sound), placeOf(offset)));
        unsettled.clear();
        handedOnUntil = placeOf(framesOut);
    };
    const auto settleNow = [&] {
        clock.settleNow();
        settled();
    };
    const auto handOnSound = [&](std::shared_ptr<CapturedSound> sound) {
        const int frames = sound->frameCount();
        if (frames == 0)
            return;
        if (placed)
            handOn(MediaSample::audio(std::move(sound), placeOf(framesOut)));
        else
            unsettled.emplace_back(std::move(sound), framesOut);
        framesOut += frames;
    };
    // `frames` lost at `at` on the clock: silence in their place, and the
    // listener hears of it.
    const auto silence = [&](double at, int64_t frames) {
        handOnSound(block(int(frames)));
        if (m_onHole)
            m_onHole({at + resamplerDelay, double(frames) / sampleRate});
    };
    // `frames` the server says it lost.
    const auto hole = [&](int64_t frames) { silence(clock.lost(frames), frames); };
    // `frames` of time in which the server played nothing: silence keeps
    // what follows in its place, and nothing was lost.
    const auto idle = [&](int64_t frames) {
        clock.lost(frames);
        handOnSound(block(int(frames)));
    };
    const auto fail = [&] {
        settleNow();
        release(true);
        if (!m_stopping && m_onFailure)
            m_onFailure(std::make_exception_ptr(SoundServerError(QStringLiteral("The sound server stopped."), m_server->error())));
    };
    const auto restart = [&] {
        previousEnd = handedOnUntil;
        clock = SoundClock(m_reportsFollow);
        if (previousEnd)
            clock.setEarliestStart(*previousEnd);
        compensator.compensate(0, 0);
        framesOut = 0;
        if (filterTiming)
            filterTiming.emplace(m_channels);
        placed = false;
    };
    // The device recorded went away (`lost`), or the system plays through
    // another output now: (for the system sound) the output the system
    // plays through now, if any, is recorded from here on.
    const auto leave = [&](bool lost) {
        const double at = PauseClock::hostNow();
        settleNow();
        markStart();
        m_server->close();
        std::optional<QString> found;
        if (followsOutput)
            found = follow();
        if (found)
            restart();
        else
            nextLook = at + retrySeconds;
        if (m_onChange && (lost || found))
            m_onChange({at, lost, found.value_or(QString())});
    };
    const auto gone = [&] { leave(true); };
    // Whether the system plays through another output than the one
    // recorded, asked every `followSeconds`.
    double nextFollow = PauseClock::hostNow() + followSeconds;
    const auto outputMoved = [&] {
        if (!followsOutput || PauseClock::hostNow() < nextFollow)
            return false;
        nextFollow = PauseClock::hostNow() + followSeconds;
        const QByteArray now = m_server->defaultSink();
        return !now.isEmpty() && QString::fromUtf8(now) != m_server->sink;
    };
    // How long the loop may wait before it asks that again.
    const auto waitFollowing = [&] {
        const int due = wait();
        if (!followsOutput)
            return due;
        const int untilFollow = std::max(0, int(std::ceil((nextFollow - PauseClock::hostNow()) * 1000)));
        return due < 0 ? untilFollow : std::min(due, untilFollow);
    };
    // A block read at `arrival`, its first frame heard at `heard` by the
    // server's account.
    const auto take = [&](const std::vector<float>& samples, int frames, double arrival, std::optional<double> heard) {
        clock.read(frames, arrival, heard);
        settled();
        if (const auto lost = clock.takeHole())
            silence(lost->at, lost->frames);
        if (const auto correction = clock.takeCorrection())
            compensator.compensate(correction->frames, correction->distance);
        auto sound = block(0);
        sound->samples = compensator.process(samples);
        handOnSound(std::move(sound));
        // (Before the place is settled, where it would end at the place so far.)
        handedOnUntil = placeOf(framesOut);
    };
    pipewire::SoundStream::Block nativeBlock;
    for (;;) {
        // At the stop, the sound heard until then is waited for while the
        // device delivers.
        if (m_stopping
            && (!m_draining || !clock.started() || !m_server->recording() || handedOnUntil.value_or(0) >= m_heardUntil
                || PauseClock::hostNow() > m_heardUntil + drainSeconds))
            break;
        release(false);
        if (!m_server->recording()) {
            // The device went away: nothing is heard (the track writer keeps
            // the silence) until the system plays through another output.
            if (followsOutput && PauseClock::hostNow() >= nextLook) {
                if (const auto found = follow()) {
                    restart();
                    if (m_onChange)
                        m_onChange({PauseClock::hostNow(), false, *found});
                    continue;
                }
                nextLook = PauseClock::hostNow() + retrySeconds;
            }
            const int retry = int(retrySeconds * 1000);
            if (!m_server->iterate(held.empty() ? retry : std::min(wait(), retry), m_wake) || !m_server->connected())
                return fail();
            continue;
        }
        if (outputMoved()) {
            leave(false);
            continue;
        }
        if (m_server->native) {
            switch (m_server->native->next(nativeBlock, waitFollowing())) {
            case pipewire::SoundStream::Next::nothing:
                continue;
            case pipewire::SoundStream::Next::failed:
                return fail();
            case pipewire::SoundStream::Next::ended:
                gone();
                continue;
            case pipewire::SoundStream::Next::block:
                break;
            }
            if (nativeBlock.lostBefore > 0) {
                hole(nativeBlock.lostBefore);
                settled();
            }
            take(nativeBlock.samples, nativeBlock.frames, nativeBlock.arrival, nativeBlock.heard);
            if (nativeBlock.idleAfter > 0) {
                idle(nativeBlock.idleAfter);
                handedOnUntil = placeOf(framesOut);
            }
            continue;
        }
        pa_stream* stream = m_server->stream;
        const void* data = nullptr;
        size_t bytes = 0;
        const bool good = pa_stream_peek(stream, &data, &bytes) >= 0
            && (bytes > 0 || (m_server->iterate(waitFollowing(), m_wake) && PA_STREAM_IS_GOOD(pa_stream_get_state(stream))));
        if (!good) {
            if (!m_server->connected())
                return fail();
            // The server ended the stream while it still answers: the device
            // went away (the stream may not move to another).
            gone();
            continue;
        }
        if (bytes == 0)
            continue;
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
        const int frames = int(bytes / frameBytes);
        if (frames == 0) {
            pa_stream_drop(stream);
            continue;
        }
        if (data == nullptr) {
            // A hole the server reports.
            pa_stream_drop(stream);
            hole(frames);
            settled();
            handedOnUntil = placeOf(framesOut);
            continue;
        }
        std::vector<float> samples(static_cast<const float*>(data), static_cast<const float*>(data) + size_t(frames) * size_t(m_channels));
        pa_stream_drop(stream);
        take(samples, frames, now, heard);
    }
    // Stopped before the place was settled: what was seen so far places it.
    // Stopped before the source said anything: silence since the
    // connection. What is held goes on: the track writer cuts it at the
    // stop's time.
    settleNow();
    markStart();
    release(true);
}

} // namespace orlentis::pulse
