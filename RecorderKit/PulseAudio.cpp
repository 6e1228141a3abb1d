#include "RecorderKit/PulseAudio.h"

#include "RecorderKit/PauseClock.h"
#include "RecorderKit/RecorderError.h"

#include <QCoreApplication>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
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

// The server's connection and the recording stream, on a private main loop
// that only the capture thread iterates once recording.
struct Capture::Server {
    Connection connection;
    pa_stream* stream = nullptr;

    ~Server() { close(); }
    QString error() const { return QString::fromUtf8(pa_strerror(pa_context_errno(connection.context))); }
    bool connected() const { return pa_context_get_state(connection.context) == PA_CONTEXT_READY; }

    void close()
    {
        if (!stream)
            return;
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        stream = nullptr;
    }

    // Connects a recording stream to `device` that stays there; false when
    // the server refuses (error() says why).
    bool open(const QString& device, int channels)
    {
        close();
        pa_sample_spec sampleSpec {};
        sampleSpec.format = PA_SAMPLE_FLOAT32NE;
        sampleSpec.rate = sampleRate;
        sampleSpec.channels = uint8_t(channels);
        const QByteArray app = QCoreApplication::applicationName().toUtf8();
        stream = pa_stream_new(connection.context, app.isEmpty() ? "Orlentis" : app.constData(), &sampleSpec, nullptr);
        if (!stream)
            return false;
        // Small fragments keep the blocks close to the moment of capture, and
        // the latency reports within a millisecond (with 10 ms ones they can be
        // a fragment off).
        pa_buffer_attr attr {};
        attr.maxlength = uint32_t(-1);
        attr.tlength = attr.prebuf = attr.minreq = uint32_t(-1);
        attr.fragsize = uint32_t(sampleRate / 200 * channels * sizeof(float));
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

    // The output the system plays through now: the name of its monitor and
    // its description; nothing without one.
    struct Output {
        QString monitor;
        QString description;
    };
    std::optional<Output> defaultOutput()
    {
        struct Ctx {
            QByteArray sink;
            std::optional<Output> output;
            bool done = false;
        } ctx;
        await(pa_context_get_server_info(
                  connection.context,
                  [](pa_context*, const pa_server_info* info, void* user) {
                      auto* c = static_cast<Ctx*>(user);
                      if (info && info->default_sink_name)
                          c->sink = info->default_sink_name;
                      c->done = true;
                  },
                  &ctx),
            ctx.done);
        if (ctx.sink.isEmpty())
            return std::nullopt;
        ctx.done = false;
        await(pa_context_get_sink_info_by_name(
                  connection.context, ctx.sink.constData(),
                  [](pa_context*, const pa_sink_info* info, int eol, void* user) {
                      auto* c = static_cast<Ctx*>(user);
                      if (eol)
                          c->done = true;
                      else if (info && info->monitor_source_name)
                          c->output = Output {QString::fromUtf8(info->monitor_source_name), QString::fromUtf8(info->description)};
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
    QString device = m_device;
    if (systemSound) {
        const auto output = server->defaultOutput();
        if (!output)
            throw SoundServerError(what + QStringLiteral("there is no sound output."));
        device = output->monitor;
    }
    if (!server->open(device, m_channels)) {
        server->connection.check();
        const bool gone = pa_context_errno(server->connection.context) == PA_ERR_NOENTITY;
        throw SoundServerError(
            what + (gone ? QStringLiteral("it is not connected.") : QStringLiteral("the sound server refused it.")), server->error());
    }
    m_server = std::move(server);
    m_connectedAt = PauseClock::hostNow();
    m_stopping = false;
    m_wake = false;
    m_thread = std::thread([this] { run(); });
}

void Capture::stop(std::optional<double> heardUntil)
{
    m_heardUntil = heardUntil.value_or(0);
    m_draining = heardUntil.has_value();
    m_stopping = true;
    m_wake = true;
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

std::optional<QString> Capture::follow()
{
    // What the system plays through now: the monitor of the default output,
    // named after it, and nothing while there is no output.
    const auto output = m_server->defaultOutput();
    if (!output || !m_server->open(output->monitor, m_channels))
        return std::nullopt;
    return output->description;
}

namespace {

// Hands a stream's frames on at a rate a little off their own, by linear
// interpolation, so that the sound drifts back into place without a step:
// at `ratio` 1 the frames pass as they are (each one block late: the last
// frame of a block goes out with the next one).
class RateChange {
public:
    explicit RateChange(int channels)
        : m_channels(channels)
        , m_previous(size_t(channels), 0.0f)
    {
    }

    // Frames handed on per frame read: 1 ± a tiny fraction. Back at 1, the
    // frames pass as they are again once the interpolation has come round to
    // a whole frame.
    void setRatio(double ratio) { m_ratio = ratio; }

    std::vector<float> process(const std::vector<float>& in)
    {
        const int frames = int(in.size() / size_t(m_channels));
        std::vector<float> out;
        if (frames == 0)
            return out;
        out.reserve(in.size() + size_t(m_channels) * 4);
        const auto frame = [&](int i, int c) { return i < 0 ? m_previous[size_t(c)] : in[size_t(i * m_channels + c)]; };
        while (m_position < frames - 1) {
            const int i = int(std::floor(m_position));
            const double f = m_position - i;
            for (int c = 0; c < m_channels; ++c)
                out.push_back(f == 0 ? frame(i, c) : float((1 - f) * frame(i, c) + f * frame(i + 1, c)));
            m_position += m_step;
            if (m_ratio != 1) {
                m_step = 1 / m_ratio;
            } else if (m_step != 1) {
                const double whole = std::round(m_position);
                if (std::abs(m_position - whole) <= std::abs(m_step - 1)) {
                    m_position = whole;
                    m_step = 1;
                }
            }
        }
        m_position -= frames;
        for (int c = 0; c < m_channels; ++c)
            m_previous[size_t(c)] = in[size_t((frames - 1) * m_channels + c)];
        return out;
    }

private:
    int m_channels;
    std::vector<float> m_previous;
    // Where the next frame handed on lies among the frames read: 0 is the
    // next block's first, -1 the frame kept from the block before.
    double m_position = 0;
    double m_step = 1;
    double m_ratio = 1;
};

} // namespace

void Capture::run()
{
    const size_t frameBytes = size_t(m_channels) * sizeof(float);
    const bool followsOutput = m_device == systemSoundDevice;
    // Of the stream recording now: frames read, frames handed on (they
    // differ while drift is absorbed), where the frames handed on start on
    // the host clock (frame k is heard at start plus k frames; `started`
    // once the first block came, `settled` once the server's reports placed
    // it), when its first block arrived, and what the latest reports say
    // its start is. Until the place is settled, the blocks wait, each with
    // the frames handed on before it.
    int64_t framesRead = 0;
    int64_t framesOut = 0;
    double start = 0;
    bool started = false;
    bool settled = false;
    double firstArrival = 0;
    std::vector<double> reports;
    std::vector<std::pair<std::shared_ptr<CapturedSound>, int64_t>> unsettled;
    RateChange rateChange(m_channels);
    // Drift between the device's clock and the host clock, and frames that
    // never came, seen from when the blocks arrive: over each window of
    // `windowSeconds`, the earliest arrival less the frames handed on until
    // then (a late block only arrives later); the lowest of the first
    // `referenceWindows` after the place was settled is the reference, and
    // the latest windows' are kept. `correcting`: the direction the rate is
    // changed in, 0 while it is not.
    double windowEnd = 0;
    double windowEarliest = 0;
    bool windowEmpty = true;
    int windows = 0;
    // The largest block of the window and of the one before, the earliest
    // arrival of the window before, and how many windows are still taken as
    // they come: PipeWire's quantum follows the streams that play (a player
    // that starts can make the blocks four times as large), which moves
    // every arrival by a constant, not the sound.
    int64_t windowLargest = 0;
    int64_t previousLargest = 0;
    double previousEarliest = 0;
    int rebasing = 0;
    double reference = 0;
    std::deque<double> errors;
    int correcting = 0;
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
    // The stream's place on the host clock is `at` from now on: what waited
    // goes on there.
    const auto settle = [&](double at) {
        if (settled)
            return;
        settled = true;
        start = previousEnd ? std::max(at, *previousEnd) : at;
        if (start - m_connectedAt > 0.05)
            markStart();
        marked = true;
        for (auto& [sound, offset] : unsettled)
            handOn(MediaSample::audio(std::move(sound), start + double(offset) / sampleRate));
        unsettled.clear();
        handedOnUntil = start + double(framesOut) / sampleRate;
    };
    // `frames` the server says it lost (or that the stream lost without
    // saying so): silence in their place, and the listener hears of it.
    const auto hole = [&](int64_t frames) {
        const double at = start + double(framesOut) / sampleRate;
        auto silence = block(int(frames));
        if (settled)
            handOn(MediaSample::audio(std::move(silence), at));
        else
            unsettled.emplace_back(std::move(silence), framesOut);
        framesOut += frames;
        if (m_onHole)
            m_onHole({at, double(frames) / sampleRate});
    };
    const auto fail = [&] {
        if (started)
            settle(start);
        release(true);
        if (!m_stopping && m_onFailure)
            m_onFailure(SoundServerError(QStringLiteral("The sound server stopped."), m_server->error()));
    };
    const auto restart = [&] {
        previousEnd = handedOnUntil;
        framesRead = framesOut = 0;
        started = settled = false;
        reports.clear();
        rateChange = RateChange(m_channels);
        windowEmpty = true;
        windows = 0;
        windowLargest = previousLargest = 0;
        rebasing = 0;
        errors.clear();
        correcting = 0;
    };
    for (;;) {
        // At the stop, the sound heard until then is waited for while the
        // device delivers.
        if (m_stopping
            && (!m_draining || !started || !m_server->stream || handedOnUntil.value_or(0) >= m_heardUntil
                || PauseClock::hostNow() > m_heardUntil + drainSeconds))
            break;
        release(false);
        pa_stream* stream = m_server->stream;
        if (!stream) {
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
        const void* data = nullptr;
        size_t bytes = 0;
        const bool good = pa_stream_peek(stream, &data, &bytes) >= 0
            && (bytes > 0 || (m_server->iterate(wait(), m_wake) && PA_STREAM_IS_GOOD(pa_stream_get_state(stream))));
        if (!good) {
            if (!m_server->connected())
                return fail();
            // The server ended the stream while it still answers: the device
            // went away (the stream may not move to another).
            const double lostAt = PauseClock::hostNow();
            if (started)
                settle(start);
            markStart();
            m_server->close();
            std::optional<QString> found;
            if (followsOutput)
                found = follow();
            if (found)
                restart();
            else
                nextLook = lostAt + retrySeconds;
            if (m_onChange)
                m_onChange({lostAt, true, found.value_or(QString())});
            continue;
        }
        if (bytes == 0)
            continue;
        // The latency is that of the first sample not yet dropped: this block's first.
        const double now = PauseClock::hostNow();
        pa_usec_t latency = 0;
        int negative = 0;
        const bool timed = pa_stream_get_latency(stream, &latency, &negative) == 0;
        const int frames = int(bytes / frameBytes);
        const bool lost = data == nullptr && frames > 0; // a hole the server reports
        std::vector<float> samples;
        if (!lost)
            samples.assign(static_cast<const float*>(data), static_cast<const float*>(data) + size_t(frames) * size_t(m_channels));
        pa_stream_drop(stream);
        if (frames == 0)
            continue;

        if (!started) {
            started = true;
            // The first block counts as heard when it arrived, until the
            // server's reports can be trusted.
            firstArrival = now;
            start = now - double(frames) / sampleRate;
            if (previousEnd)
                start = std::max(start, *previousEnd);
        } else if (!settled && now - firstArrival >= warmUpSeconds) {
            // A starting stream's reports run off by up to half a second for
            // about as long (the source's clock stands still while the blocks
            // flow). Then the place is settled, once: where the latest reports
            // agree it is, or, when they do not agree for long (PipeWire's
            // move with its quantum and rate matching), where the middle of
            // the latest ones puts it.
            if (timed) {
                reports.push_back(now - (negative ? -1.0 : 1.0) * double(latency) / 1e6 - double(framesRead) / sampleRate);
                if (reports.size() > reportsToAgree)
                    reports.erase(reports.begin());
            }
            const auto [low, high] = std::minmax_element(reports.begin(), reports.end());
            if ((reports.size() == reportsToAgree && *high - *low <= agreement) || now - firstArrival >= settleSeconds) {
                std::vector<double> sorted = reports;
                std::sort(sorted.begin(), sorted.end());
                settle(sorted.empty() ? start : sorted[sorted.size() / 2]);
            }
        }
        if (settled && now - firstArrival >= warmUpSeconds) {
            const double arrival = now - double(framesRead + frames) / sampleRate;
            if (windowEmpty) {
                windowEmpty = false;
                windowEarliest = arrival;
                windowEnd = now + windowSeconds;
                windowLargest = 0;
            }
            windowEarliest = std::min(windowEarliest, arrival);
            windowLargest = std::max(windowLargest, int64_t(frames));
            if (now >= windowEnd) {
                windowEmpty = true;
                const double earliest = windowEarliest - double(framesOut - framesRead) / sampleRate;
                reference = windows == 0 ? earliest : windows < referenceWindows ? std::min(reference, earliest)
                                                                                 : reference;
                // The blocks changed size: this window and the next (which
                // the change may straddle) move the reference with the
                // arrivals, and what was seen of lost frames starts again.
                if (previousLargest > 0 && (2 * windowLargest > 3 * previousLargest || 3 * windowLargest < 2 * previousLargest))
                    rebasing = 2;
                previousLargest = windowLargest;
                const double moved = earliest - std::exchange(previousEarliest, earliest);
                if (windows > 0 && rebasing > 0) {
                    --rebasing;
                    reference += moved;
                    errors.clear();
                    ++windows;
                } else {
                    ++windows;
                    // Frames that never came (a server may drop some of a stream
                    // on a busy machine without a word): the arrivals stay later
                    // by as much from one window on, where drift moves them by a
                    // hair a window. Silence takes their place.
                    errors.push_back(earliest);
                    if (errors.size() > lossWindows + 1)
                        errors.pop_front();
                    const auto [low, high] = std::minmax_element(errors.begin() + 1, errors.end());
                    if (errors.size() == lossWindows + 1 && *low - errors.front() > lossStep && *high - *low <= lossAgreement) {
                        hole(std::llround((*low - errors.front()) * sampleRate));
                        errors.clear();
                    } else if (windows > referenceWindows) {
                        // Positive: the frames are heard later than they are
                        // placed, and more go out than come in (or fewer) until
                        // they are in place again.
                        const double error = earliest - reference;
                        if (std::abs(error) > driftBound)
                            correcting = error > 0 ? 1 : -1;
                        else if (correcting * error <= driftSettled)
                            correcting = 0;
                        rateChange.setRatio(1 + correcting * driftRate);
                    }
                }
            }
        }
        if (lost) {
            hole(frames);
        } else {
            auto sound = block(0);
            sound->samples = rateChange.process(samples);
            const int out = sound->frameCount();
            if (out > 0) {
                if (settled)
                    handOn(MediaSample::audio(std::move(sound), start + double(framesOut) / sampleRate));
                else
                    unsettled.emplace_back(std::move(sound), framesOut);
            }
            framesOut += out;
        }
        framesRead += frames;
        // (Before the place is settled, where it would end at the place so far.)
        handedOnUntil = start + double(framesOut) / sampleRate;
    }
    // Stopped before the place was settled: the first block's arrival
    // places it. Stopped before the source said anything: silence since the
    // connection. What is held goes on: the track writer cuts it at the
    // stop's time.
    if (started)
        settle(start);
    markStart();
    release(true);
}

} // namespace orlentis::pulse
