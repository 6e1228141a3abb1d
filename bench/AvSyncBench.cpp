// orlentis-bench avsync [--seconds N] [--fps F] [--pause-at S --pause-for P]:
// how exactly a real recording keeps pictures and sound where they happened.
// A full-screen window flashes white for 100 ms every second while a 1 kHz
// beep of 100 ms sounds through the sound server at the same moment; the
// generator logs when each flash was drawn (the X server has it) and when each
// beep was heard: a second reader records the default output's monitor and
// finds the beeps in it, each at the moment the output rendered its first
// sample (the earliest arrival of the reader's blocks, less the samples
// before, places them on the host clock: none of the server's latency reports
// count). The player's own reports are kept beside it as `player_vs_monitor`.
// With --pause-at, the recording pauses S seconds after its start for P
// seconds (1 by default), and every figure is also given for the events
// before the pause and after it. A recording session with system sound
// records N seconds (20 by default) of it while, with --peer, ffmpeg's X11
// grabber with its PulseAudio input records the same events; then the bundle is exported as MP4
// with no edit, with a 1.5 s cut and with a range at twice the speed, and its
// first 20 s as MOV and as GIF. One JSON line: for the bundle, each export and
// the peer, the offsets of every found event (picture against drawn, sound
// against heard, and sound minus picture) as mean, min and max in seconds;
// for each export where each picture landed against where the bundle has it,
// its length against the edit's, and whether it meets the goal; export
// failures; for recordings of 150 s or more the mean of sound minus picture
// over the first and the last minute; and the load averages.
// The goal, for the bundle and every export: sound minus picture within
// ±10 ms on average and within one output frame for every event (a GIF has
// no sound: its pictures alone count); and every picture of an export within
// half an output frame of where the bundle has it (for a GIF, whose pictures
// start on whole hundredths of a second, half a frame and 5 ms).
// --server runs it in a private session of that sound server (as sound-busy
// does) instead of the one PULSE_SERVER names; --busy N keeps N busy
// processes running while it records.
// Needs X and a sound server; skips otherwise.
//
// orlentis-bench kills [--count K]: K times, a recording process with system
// sound is killed (SIGKILL) at a random moment 2 to 12 s after its tracks
// started, while the screen changes 60 times a second and a beep sounds every
// second; one JSON line with the
// seconds of picture and of sound each kill lost (what was captured before
// the kill and is not in the file).
#include "Bench.h"
#include "MonitorReader.h"
#include "SoundServerSession.h"
#include "SoundSignals.h"

#include "EditorKit/export/RecordingExporter.h"
#include "MediaKit/MediaReader.h"
#include "MediaKit/SoundReader.h"
#include "RecorderKit/PulseAudio.h"
#include "RecorderKit/session/RecordingSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <numbers>
#include <thread>
#include <time.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <xcb/xcb.h>

namespace orlentis::bench {

namespace {

constexpr int soundRate = 48000;
constexpr int block = soundRate / 100;

void sleepUntil(double host)
{
    timespec at {};
    at.tv_sec = time_t(std::floor(host));
    at.tv_nsec = long((host - std::floor(host)) * 1e9);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

// Seconds to add to a host-clock (monotonic) time for the wall clock.
double wallClockOffset()
{
    timespec real {}, mono {};
    clock_gettime(CLOCK_REALTIME, &real);
    clock_gettime(CLOCK_MONOTONIC, &mono);
    return (double(real.tv_sec) + real.tv_nsec / 1e9) - (double(mono.tv_sec) + mono.tv_nsec / 1e9);
}

// A full-screen window that flashes white and a sound stream that beeps at
// the same moments, every `period` seconds from about a second after start();
// or, with `busy`, a window that takes another colour 60 times a second.
class Generator {
public:
    Generator(double period, double flash, bool busy = false)
        : m_period(period)
        , m_flash(flash)
        , m_busy(busy)
    {
        m_x = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_x))
            throw Error(QStringLiteral("No X display."));
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_x)).data;
        m_window = xcb_generate_id(m_x);
        const uint32_t values[] = {screen->black_pixel, 1};
        xcb_create_window(m_x, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, screen->width_in_pixels,
            screen->height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
            XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(m_x, m_window);
        roundTrip();
        m_white = screen->white_pixel;
        m_black = screen->black_pixel;

        int error = 0;
        m_sound = openPlayback("beeps", 0.3, &error); // enough not to run dry on a busy machine
        if (!m_sound) {
            xcb_disconnect(m_x);
            throw Error(QStringLiteral("No sound server: %1").arg(QString::fromUtf8(pa_strerror(error))));
        }
        if (!m_monitor.isOpen()) {
            pa_simple_free(m_sound);
            xcb_disconnect(m_x);
            throw Error(QStringLiteral("Cannot read the output's monitor: %1").arg(QString::fromUtf8(pa_strerror(m_monitor.error()))));
        }
    }

    ~Generator()
    {
        stop();
        pa_simple_free(m_sound);
        xcb_destroy_window(m_x, m_window);
        xcb_disconnect(m_x);
    }

    void start()
    {
        m_audio = std::thread([this] { play(); });
        m_pictures = std::thread([this] { flash(); });
    }

    void stop()
    {
        m_stop = true;
        if (m_audio.joinable())
            m_audio.join();
        if (m_pictures.joinable())
            m_pictures.join();
    }

    // Host times of the events: each flash as drawn, each beep as the
    // output's monitor heard it (absent where one of them did not happen).
    std::vector<std::pair<std::optional<double>, std::optional<double>>> events() const
    {
        std::lock_guard lock(m_mutex);
        std::vector<std::pair<std::optional<double>, std::optional<double>>> result(std::max(m_drawn.size(), size_t(m_beeps)));
        for (size_t k = 0; k < m_drawn.size(); ++k)
            result[k].first = m_drawn[k];
        const std::vector<double> heard = m_monitor.onsets();
        for (int64_t k = 0; k < m_beeps; ++k)
            result[size_t(k)].second = nearestTo(heard, heardStart(position(k)) + double(position(k)) / soundRate);
        return result;
    }

    // The player's reports against the monitor: when its stream says each
    // beep was heard less when the monitor heard it.
    std::vector<double> playerAgainstMonitor() const
    {
        std::lock_guard lock(m_mutex);
        const std::vector<double> heard = m_monitor.onsets();
        std::vector<double> result;
        for (int64_t k = 0; k < m_beeps; ++k) {
            const double said = heardStart(position(k)) + double(position(k)) / soundRate;
            if (const auto monitor = nearestTo(heard, said))
                result.push_back(said - *monitor);
        }
        return result;
    }

private:
    static std::optional<double> nearestTo(const std::vector<double>& times, double near)
    {
        std::optional<double> best;
        for (double t : times)
            if (std::abs(t - near) < 0.3 && (!best || std::abs(t - near) < std::abs(*best - near)))
                best = t;
        return best;
    }

    int64_t position(int64_t event) const { return std::llround((1.0 + double(event) * m_period) * soundRate); }

    // When the stream's first sample was heard, as the stream said after
    // the blocks written within half a second of sample `near` (the middle
    // of those answers): a stream that ran dry on a busy machine plays the
    // rest of its samples later.
    double heardStart(int64_t near) const
    {
        std::vector<double> starts;
        for (const auto& [written, start] : m_starts)
            if (std::abs(written - near) <= soundRate / 2)
                starts.push_back(start);
        if (starts.empty())
            return m_starts.empty() ? 0 : m_starts.back().second;
        std::nth_element(starts.begin(), starts.begin() + ptrdiff_t(starts.size() / 2), starts.end());
        return starts[starts.size() / 2];
    }

    void roundTrip()
    {
        free(xcb_get_input_focus_reply(m_x, xcb_get_input_focus(m_x), nullptr));
    }

    void paint(uint32_t pixel)
    {
        xcb_change_window_attributes(m_x, m_window, XCB_CW_BACK_PIXEL, &pixel);
        xcb_clear_area(m_x, 0, m_window, 0, 0, 0, 0);
        roundTrip(); // drawn once the server answers
    }

    void play()
    {
        std::vector<float> samples(block);
        int error = 0;
        for (int64_t written = 0; !m_stop; written += block) {
            for (int i = 0; i < block; ++i) {
                // Samples since the start of the latest beep.
                const int64_t n = written + i;
                int64_t k = std::max<int64_t>(0, int64_t(std::floor((double(n) / soundRate - 1.0) / m_period)));
                while (k > 0 && position(k) > n)
                    --k;
                const int64_t since = n - position(k);
                samples[size_t(i)] = since >= 0 && since < int64_t(m_flash * soundRate)
                    ? float(0.8 * std::sin(2 * std::numbers::pi * 1000 * double(since) / soundRate))
                    : 0.0f;
            }
            if (pa_simple_write(m_sound, samples.data(), samples.size() * sizeof(float), &error) < 0)
                return;
            const pa_usec_t latency = pa_simple_get_latency(m_sound, &error);
            std::lock_guard lock(m_mutex);
            m_starts.emplace_back(written + block, PauseClock::hostNow() + double(latency) / 1e6 - double(written + block) / soundRate);
            while (position(m_beeps) + int64_t(m_flash * soundRate) <= written + block)
                ++m_beeps;
        }
    }

    void flash()
    {
        if (m_busy) {
            for (uint32_t colour = 0; !m_stop; colour = (colour + 0x050a0f) & 0xffffff) {
                paint(colour);
                std::this_thread::sleep_for(std::chrono::microseconds(1000000 / 60));
            }
            return;
        }
        // The pictures follow the sound's clock once it has settled.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        for (int64_t k = 0; !m_stop; ++k) {
            double at = 0;
            {
                std::lock_guard lock(m_mutex);
                at = heardStart(position(k)) + double(position(k)) / soundRate;
            }
            if (at < PauseClock::hostNow()) {
                std::lock_guard lock(m_mutex);
                m_drawn.push_back(std::nullopt);
                continue;
            }
            while (!m_stop && PauseClock::hostNow() < at - 0.05)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (m_stop)
                break;
            sleepUntil(at);
            paint(m_white);
            const double drawn = PauseClock::hostNow();
            {
                std::lock_guard lock(m_mutex);
                m_drawn.push_back(drawn);
            }
            sleepUntil(drawn + m_flash);
            paint(m_black);
        }
    }

    double m_period;
    double m_flash;
    bool m_busy;
    xcb_connection_t* m_x = nullptr;
    xcb_window_t m_window = 0;
    uint32_t m_white = 0;
    uint32_t m_black = 0;
    pa_simple* m_sound = nullptr;
    MonitorReader m_monitor;
    std::atomic<bool> m_stop {false};
    std::thread m_audio;
    std::thread m_pictures;
    mutable std::mutex m_mutex;
    std::vector<std::pair<int64_t, double>> m_starts; // samples written, when the first was heard
    std::vector<std::optional<double>> m_drawn;
    int64_t m_beeps = 0; // beeps written whole
};

// Where the screen turns white, on the file's clock (seconds; `offset` added).
std::vector<double> flashes(const QString& path, double offset)
{
    media::MediaReader reader(path);
    const double start = reader.info().start;
    std::vector<double> found;
    bool white = false;
    while (const auto picture = reader.nextPicture(32, 18)) {
        // The middle of the picture: the screen, whatever surrounds it.
        double sum = 0;
        int count = 0;
        for (int y = 6; y < 12; ++y)
            for (int x = 10; x < 22; ++x, ++count)
                sum += picture->data[size_t(y * picture->strides[0] + x * 4 + 1)];
        const bool now = sum / count > 160;
        if (now && !white)
            found.push_back(start + picture->time + offset);
        white = now;
    }
    return found;
}

// Where a beep starts, on the file's clock (seconds; `offset` added), reading
// the sound as the product does: one stretch from its first sample.
std::vector<double> beeps(const QString& path, double offset)
{
    media::SoundReader reader(path, {soundRate, 1, media::SoundFormat::Sample::Float});
    std::vector<float> samples(soundRate);
    BeepFinder finder(offset);
    int64_t position = std::llround(reader.startTime() * soundRate);
    for (;;) {
        const size_t got = reader.read(samples.data(), samples.size());
        if (got == 0)
            break;
        finder.add(position, samples.data(), got);
        position += int64_t(got);
    }
    return finder.found();
}

// The same for the peer's file, each packet placed at its own time: ffmpeg's
// PulseAudio input stamps its packets with the capture clock, which jumps
// after the first few, so counting samples from the first would misplace
// every later beep.
std::vector<double> beepsByPacket(const QString& path, double offset)
{
    media::MediaReader reader(path);
    const double start = reader.info().start;
    BeepFinder finder(offset);
    while (const auto sound = reader.nextSound(soundRate, 1))
        finder.add(std::llround((start + sound->time) * soundRate), sound->samples.data(), sound->samples.size());
    return finder.found();
}

QJsonObject stats(const std::vector<double>& values)
{
    if (values.empty())
        return {};
    double sum = 0;
    for (double v : values)
        sum += v;
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    return {{QStringLiteral("mean"), sum / double(values.size())}, {QStringLiteral("min"), *low}, {QStringLiteral("max"), *high}};
}

std::optional<double> nearest(const std::vector<double>& found, double truth)
{
    std::optional<double> best;
    for (double t : found)
        if (std::abs(t - truth) < 0.4 && (!best || std::abs(t - truth) < std::abs(*best)))
            best = t - truth;
    return best;
}

// One recording or export against the events: `flashTimes` and `beepTimes`
// are where each event should be in it (absent: not in it).
struct Offsets {
    std::vector<double> picture, sound, sync;
    std::vector<std::pair<double, double>> syncAt; // (event time, sound minus picture)
    int expected = 0;
};

using Events = std::vector<std::pair<std::optional<double>, std::optional<double>>>;

// The events both of whose halves lie in [from, to].
Events within(const Events& events, double from, double to)
{
    Events kept;
    for (const auto& [flash, beep] : events)
        if (flash && beep && *flash >= from && *flash <= to && *beep >= from && *beep <= to)
            kept.emplace_back(flash, beep);
    return kept;
}

Offsets compare(const std::vector<double>& foundFlashes, const std::vector<double>& foundBeeps, const Events& expected)
{
    Offsets result;
    for (const auto& [flash, beep] : expected) {
        if (!flash || !beep)
            continue;
        ++result.expected;
        const auto p = nearest(foundFlashes, *flash);
        const auto s = nearest(foundBeeps, *beep);
        if (p)
            result.picture.push_back(*p);
        if (s)
            result.sound.push_back(*s);
        if (p && s) {
            result.sync.push_back(*s - *p);
            result.syncAt.emplace_back(*flash, *s - *p);
        }
    }
    return result;
}

// `found` counts the events whose picture and sound were both found, or
// for a file `withoutSound` those whose picture was.
QJsonObject report(const Offsets& o, bool withoutSound = false)
{
    return {{QStringLiteral("events"), o.expected}, {QStringLiteral("found"), int(withoutSound ? o.picture.size() : o.sync.size())},
        {QStringLiteral("picture"), stats(o.picture)}, {QStringLiteral("sound"), stats(o.sound)},
        {QStringLiteral("sound_minus_picture"), stats(o.sync)}};
}

// Sound minus picture within ±10 ms on average and within `frame` for every
// event, with every event found.
bool meetsGoal(const Offsets& o, double frame)
{
    if (o.sync.empty() || int(o.sync.size()) < o.expected)
        return false;
    double sum = 0;
    for (double d : o.sync)
        sum += d;
    return std::abs(sum / double(o.sync.size())) <= 0.010
        && std::all_of(o.sync.begin(), o.sync.end(), [&](double d) { return std::abs(d) <= frame; });
}

// Where a source time lands in the edit's output; absent when it was cut.
std::optional<double> outputTime(const EditModel& edit, double source)
{
    double cursor = 0;
    for (const SourceRange& s : edit.segments) {
        if (source >= s.start && source < s.end)
            return cursor + (source - s.start) / s.speed;
        cursor += (s.end - s.start) / s.speed;
    }
    return std::nullopt;
}

void runEventLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

RecordingOptions displayWithSound(int fps)
{
    const auto displays = CaptureSources::load().displays;
    if (displays.empty())
        throw RecorderError::sourceNotFound();
    return RecordingOptions(RecordingOptions::Source::display(displays.front().id), true, std::nullopt, std::nullopt, fps, false, false);
}

// "PulseAudio", or "PipeWire" for PipeWire's pulse server.
QString soundServerName()
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("info")});
    pactl.waitForFinished(5000);
    return pactl.readAllStandardOutput().contains("PipeWire") ? QStringLiteral("PipeWire") : QStringLiteral("PulseAudio");
}

bool haveDisplayAndSound(const char* bench)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "%s: skipped, it needs an X display (DISPLAY)\n", bench);
        return false;
    }
    if (pulse::inputSources().empty() && !pulse::defaultSourceName()) {
        std::fprintf(stderr, "%s: skipped, it needs a sound server\n", bench);
        return false;
    }
    return true;
}

// ffmpeg recording the display and the default sink's monitor, with the
// capture's own (wall-clock) times kept in the file (each input read for
// `seconds`: a length for the output would count from time 0).
QStringList peerArguments(int seconds, int fps, const QString& output)
{
    const xcb_setup_t* setup = nullptr;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    setup = xcb_get_setup(c);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    const QString size = QStringLiteral("%1x%2").arg(screen->width_in_pixels).arg(screen->height_in_pixels);
    xcb_disconnect(c);
    return {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
        QStringLiteral("-copyts"), QStringLiteral("-f"), QStringLiteral("x11grab"), QStringLiteral("-draw_mouse"),
        QStringLiteral("0"), QStringLiteral("-framerate"), QString::number(fps), QStringLiteral("-video_size"), size,
        QStringLiteral("-t"), QString::number(seconds), QStringLiteral("-i"), qEnvironmentVariable("DISPLAY") + QStringLiteral("+0,0"),
        QStringLiteral("-f"), QStringLiteral("pulse"), QStringLiteral("-t"), QString::number(seconds), QStringLiteral("-i"),
        defaultMonitor(), QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
        QStringLiteral("ultrafast"), QStringLiteral("-tune"), QStringLiteral("zerolatency"), QStringLiteral("-c:a"),
        QStringLiteral("pcm_s16le"), output};
}

} // namespace

int avsync(const QStringList& args)
{
    const int seconds = std::max(5, intOption(args, QStringLiteral("seconds"), 20));
    const int fps = intOption(args, QStringLiteral("fps"), 60);
    std::optional<double> pauseAt;
    if (const QString at = option(args, QStringLiteral("pause-at")); !at.isEmpty())
        pauseAt = std::max(0.5, at.toDouble());
    const double pauseFor = std::max(0.1, option(args, QStringLiteral("pause-for"), QStringLiteral("1")).toDouble());
    std::optional<SoundServerSession::Server> server;
    if (const QString name = option(args, QStringLiteral("server")); !name.isEmpty()) {
        server = SoundServerSession::named(name);
        if (!server) {
            std::fprintf(stderr, "avsync: --server is pipewire or pulseaudio\n");
            return 2;
        }
    }
    std::optional<SoundServerSession> session;
    try {
        if (server)
            session.emplace(*server);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "avsync: %s\n", qPrintable(localizedDescription(error)));
        return 1;
    }
    if (!haveDisplayAndSound("avsync"))
        return 0;
    QTemporaryDir folder;
    try {
        const int busyProcesses = std::max(0, intOption(args, QStringLiteral("busy"), 0));
        std::optional<Load> busy;
        busy.emplace(busyProcesses);
        Generator generator(1.0, 0.1);
        generator.start();
        runEventLoop(300);

        // The peer, started first: ffmpeg takes a moment to open its inputs.
        const bool withPeer = args.contains(QStringLiteral("--peer"));
        const QString ffmpeg = withPeer ? QStandardPaths::findExecutable(QStringLiteral("ffmpeg")) : QString();
        const QString peerFile = folder.filePath(QStringLiteral("peer.mkv"));
        QProcess peer;
        const double wallOffset = wallClockOffset();
        if (!ffmpeg.isEmpty())
            peer.start(ffmpeg, peerArguments(seconds, fps, peerFile));

        RecordingSession session(displayWithSound(fps), folder.path());
        auto started = session.start();
        if (!wait(started, 20000))
            throw Error(QStringLiteral("The recording did not start."));
        started.waitForFinished(); // rethrows a failed start
        if (pauseAt && *pauseAt < seconds) {
            runEventLoop(int(*pauseAt * 1000));
            session.pause();
            runEventLoop(int(pauseFor * 1000));
            session.resume();
            runEventLoop(int((seconds - *pauseAt) * 1000));
        } else {
            runEventLoop(seconds * 1000);
        }
        auto stopped = session.stop();
        wait(stopped, 120000);
        const std::optional<RecordingManifest> manifest = stopped.result();
        if (!ffmpeg.isEmpty())
            peer.waitForFinished(60000 + seconds * 1000);
        generator.stop();
        busy.reset();
        const auto events = generator.events();
        if (!manifest)
            throw Error(QStringLiteral("The recording did not finish."));
        const QString bundle = session.bundlePath();
        const PauseClock& pauses = *session.pauseClock();
        const double screenStart = manifest->tracks.value(TrackName::screen).hostStart.value_or(0);
        const double soundStart = manifest->tracks.value(TrackName::system).hostStart.value_or(0);
        const double length = media::MediaReader::probe(QDir(bundle).filePath(QStringLiteral("screen.mov"))).duration;
        // Where a host time lies on the bundle's clock (the screen's, without
        // the pauses); absent inside a pause.
        const auto onBundle = [&](const std::optional<double>& host) -> std::optional<double> {
            if (!host)
                return std::nullopt;
            const auto paused = pauses.shift(*host);
            return paused ? std::optional<double>(*host - *paused - screenStart) : std::nullopt;
        };
        // The events well inside the recording, on its clock, and those of
        // them before and after the pause.
        Events recordedEvents;
        Events beforePause, afterPause;
        for (const auto& [flash, beep] : events) {
            const auto f = onBundle(flash), b = onBundle(beep);
            if (!f || !b || *f < 0.3 || *f > length - 0.3 || *b < 0.3 || *b > length - 0.3)
                continue;
            recordedEvents.emplace_back(f, b);
            if (pauseAt)
                (*flash < screenStart + *pauseAt ? beforePause : afterPause).emplace_back(f, b);
        }

        QJsonObject line {{QStringLiteral("bench"), QStringLiteral("avsync")}, {QStringLiteral("seconds"), seconds},
            {QStringLiteral("fps"), fps}, {QStringLiteral("server"), soundServerName()}, {QStringLiteral("busy"), busyProcesses}};
        if (pauseAt)
            line.insert(QStringLiteral("paused"), QJsonArray {*pauseAt, pauses.totalPaused()});
        line.insert(QStringLiteral("player_vs_monitor"), stats(generator.playerAgainstMonitor()));
        // Sound minus picture before and after the pause, when there was one.
        const auto aroundThePause = [&](QJsonObject& figures, const std::vector<double>& foundFlashes,
                                        const std::vector<double>& foundBeeps, const std::function<Events(const Events&)>& place) {
            if (!pauseAt)
                return;
            figures.insert(QStringLiteral("before_pause"), stats(compare(foundFlashes, foundBeeps, place(beforePause)).sync));
            figures.insert(QStringLiteral("after_pause"), stats(compare(foundFlashes, foundBeeps, place(afterPause)).sync));
        };
        // Where the bundle has each flash and each beep, on its clock.
        const std::vector<double> bundleFlashes = flashes(QDir(bundle).filePath(QStringLiteral("screen.mov")), 0);
        const std::vector<double> bundleBeeps = beeps(QDir(bundle).filePath(QStringLiteral("system.mov")), soundStart - screenStart);
        const Offsets recorded = compare(bundleFlashes, bundleBeeps, recordedEvents);
        QJsonObject bundleFigures = report(recorded);
        aroundThePause(bundleFigures, bundleFlashes, bundleBeeps, [](const Events& e) { return e; });
        line.insert(QStringLiteral("bundle"), bundleFigures);
        if (seconds >= 150) {
            std::vector<double> first, last;
            for (const auto& [at, sync] : recorded.syncAt) {
                if (at < 60)
                    first.push_back(sync);
                if (at >= seconds - 60)
                    last.push_back(sync);
            }
            line.insert(QStringLiteral("bundle_first_minute"), stats(first));
            line.insert(QStringLiteral("bundle_last_minute"), stats(last));
        }

        line.insert(QStringLiteral("bundle_meets_goal"), meetsGoal(recorded, 1.0 / fps));

        // Where the bundle has each event's picture, on the screen's clock.
        std::vector<double> bundlePictures;
        for (const auto& [flash, beep] : recordedEvents)
            if (const auto p = nearest(bundleFlashes, *flash))
                bundlePictures.push_back(*flash + *p);

        // The exports: no edit, a cut of 1.5 s, a range at twice the speed;
        // the first 20 s as MOV and as GIF.
        struct Export {
            QString name;
            EditModel edit;
            ExportSettings settings;
        };
        const EditModel whole(length, false, Background());
        EditModel cut = whole;
        cut.segments = {{0, length * 0.3, 1}, {length * 0.3 + 1.5, length, 1}};
        EditModel fast = whole;
        fast.segments = {{0, length * 0.25, 1}, {length * 0.25, length * 0.6, 2}, {length * 0.6, length, 1}};
        EditModel first = whole;
        first.segments = {{0, std::min(length, 20.0), 1}};
        const std::vector<Export> exports {
            {QStringLiteral("export"), whole, {ExportSettings::Format::mp4, ExportSettings::Size::original}},
            {QStringLiteral("export_cut"), cut, {ExportSettings::Format::mp4, ExportSettings::Size::original}},
            {QStringLiteral("export_2x"), fast, {ExportSettings::Format::mp4, ExportSettings::Size::original}},
            {QStringLiteral("export_mov"), first, {ExportSettings::Format::mov, ExportSettings::Size::original}},
            {QStringLiteral("export_gif"), first, {ExportSettings::Format::gif, ExportSettings::Size::original}},
        };
        int failures = 0;
        for (const auto& [name, edit, settings] : exports) {
            try {
                const QString out = RecordingExporter::exportRecording(bundle, edit, settings,
                    folder.filePath(name + QLatin1Char('.') + rawValue(settings.format)), nullptr, {}, CancellationToken());
                const double frame = 1.0 / settings.frameRate(fps);
                const auto placed = [&](const Events& recordedOnes) {
                    Events result;
                    for (const auto& [flash, beep] : recordedOnes) {
                        auto place = [&](const std::optional<double>& at) { return at ? outputTime(edit, *at) : std::nullopt; };
                        result.emplace_back(place(flash), place(beep));
                    }
                    return result;
                };
                const std::vector<double> exportFlashes = flashes(out, 0);
                const bool sound = settings.format != ExportSettings::Format::gif;
                const std::vector<double> exportBeeps = sound ? beeps(out, 0) : std::vector<double> {};
                const Offsets offsets = compare(exportFlashes, exportBeeps, placed(recordedEvents));
                QJsonObject figures = report(offsets, !sound);
                if (sound)
                    aroundThePause(figures, exportFlashes, exportBeeps, placed);
                // Each picture against where the bundle has it, moved by the edit.
                std::vector<double> againstBundle;
                int kept = 0;
                for (double at : bundlePictures)
                    if (const auto output = outputTime(edit, at)) {
                        ++kept;
                        if (const auto p = nearest(exportFlashes, *output))
                            againstBundle.push_back(*p);
                    }
                figures.insert(QStringLiteral("picture_vs_bundle"), stats(againstBundle));
                figures.insert(QStringLiteral("frame"), frame);
                figures.insert(QStringLiteral("duration_error"), media::MediaReader::probe(out).duration - edit.outputDuration());
                // A GIF's pictures start on whole hundredths of a second.
                const double slack = sound ? 0.001 : 0.005;
                const bool inPlace = kept > 0 && int(againstBundle.size()) == kept
                    && std::all_of(againstBundle.begin(), againstBundle.end(), [&](double d) { return std::abs(d) <= frame / 2 + slack; });
                figures.insert(QStringLiteral("meets_goal"), inPlace && (!sound || meetsGoal(offsets, frame)));
                line.insert(name, figures);
            } catch (const std::exception& error) {
                ++failures;
                std::fprintf(stderr, "avsync: %s failed: %s\n", qPrintable(name), qPrintable(localizedDescription(error)));
            }
        }
        line.insert(QStringLiteral("export_failures"), failures);

        if (withPeer && ffmpeg.isEmpty()) {
            std::fprintf(stderr, "avsync: no peer, ffmpeg is not installed\n");
        } else if (!withPeer) {
            // No peer asked for.
        } else if (peer.exitCode() != 0 || !QFile::exists(peerFile)) {
            std::fprintf(stderr, "avsync: the peer failed: %s\n", peer.readAllStandardError().constData());
        } else {
            // Its times are on the wall clock; the events well inside both
            // recordings (it records on through a pause).
            const double from = media::MediaReader::probe(peerFile).start - wallOffset, to = from + seconds;
            line.insert(QStringLiteral("peer"),
                report(compare(flashes(peerFile, -wallOffset), beepsByPacket(peerFile, -wallOffset), within(events, from + 0.3, to - 0.3))));
        }
        line.insert(QStringLiteral("load"), loadAverages());
        printLine(line);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "avsync: %s\n", qPrintable(localizedDescription(error)));
        return 1;
    }
    return 0;
}

int kills(const QStringList& args)
{
    if (const QString child = option(args, QStringLiteral("child")); !child.isEmpty()) {
        // The process to kill: records until it is.
        RecordingSession session(displayWithSound(30), child);
        auto started = session.start();
        wait(started, 20000);
        started.waitForFinished();
        std::printf("%s\n", qPrintable(session.bundlePath()));
        std::fflush(stdout);
        QEventLoop().exec();
        return 0;
    }
    const int count = std::max(1, intOption(args, QStringLiteral("count"), 10));
    if (!haveDisplayAndSound("kills"))
        return 0;
    QJsonArray rows;
    double worstPicture = 0, worstSound = 0;
    try {
        Generator generator(1.0, 0.1, true); // a screen that changes all the time
        generator.start();
        for (int k = 0; k < count; ++k) {
            QTemporaryDir folder;
            QProcess recorder;
            recorder.start(QCoreApplication::applicationFilePath(), {QStringLiteral("kills"), QStringLiteral("--child"), folder.path()});
            if (!recorder.waitForReadyRead(30000))
                throw Error(QStringLiteral("The recording process did not start: %1").arg(QString::fromLocal8Bit(recorder.readAllStandardError())));
            const QString bundle = QString::fromLocal8Bit(recorder.readLine()).trimmed();
            RecordingManifest started;
            for (int tries = 0; tries < 300; ++tries) {
                try {
                    started = RecordingManifest::readFrom(QDir(bundle).filePath(RecordingManifest::recoveryFile));
                    if (started.tracks.value(TrackName::screen).hostStart && started.tracks.value(TrackName::system).hostStart)
                        break;
                } catch (const Error&) {
                }
                runEventLoop(50);
            }
            const double after = 2 + QRandomGenerator::global()->bounded(10.0);
            const double first = std::max(*started.tracks.value(TrackName::screen).hostStart, *started.tracks.value(TrackName::system).hostStart);
            runEventLoop(int(std::max(0.0, first + after - PauseClock::hostNow()) * 1000));
            const double killedAt = PauseClock::hostNow();
            recorder.kill();
            recorder.waitForFinished();
            auto lost = [&](const QString& track) {
                try {
                    const media::MediaInfo info = media::MediaReader::probe(QDir(bundle).filePath(TrackName::fileName(track)));
                    return killedAt - *started.tracks.value(track).hostStart - (info.start + info.duration);
                } catch (const std::exception&) {
                    return killedAt - *started.tracks.value(track).hostStart; // nothing readable
                }
            };
            const double picture = lost(TrackName::screen), sound = lost(TrackName::system);
            worstPicture = std::max(worstPicture, picture);
            worstSound = std::max(worstSound, sound);
            rows.append(QJsonObject {{QStringLiteral("after"), killedAt - first}, {QStringLiteral("picture_lost"), picture},
                {QStringLiteral("sound_lost"), sound}});
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kills: %s\n", qPrintable(localizedDescription(error)));
        return 1;
    }
    printLine({{QStringLiteral("bench"), QStringLiteral("kills")}, {QStringLiteral("kills"), rows},
        {QStringLiteral("max_picture_lost"), worstPicture}, {QStringLiteral("max_sound_lost"), worstSound},
        {QStringLiteral("load"), loadAverages()}});
    return 0;
}

} // namespace orlentis::bench
