// orlentis-bench sound-busy [--server pipewire|pulseaudio] [--signal
// beeps|two-tone] [--seconds S] [--busy N] [--keep DIR]: what a recording's
// sound keeps on a busy machine, beside the sound server's own recorder. In a
// private session of the server (scripts/pipewire-session.sh, or a PulseAudio
// of its own; PipeWire by default), with N busy processes running (a plain
// loop each, 8 by default), the program itself
// (`orlentis --autorecord`, in a home of its own) records the display, the
// system sound and a microphone that hears the same output, while the
// server's recorder (pw-record on PipeWire, parec on PulseAudio) records, as
// two peers, the output's monitor and the microphone's own source; then a
// signal plays for S seconds (60 by default): a 100 ms beep of 1 kHz every
// second, or (by default) a continuous two-tone whose phases tell, at every
// place where a recording does not go on as played, how many samples were
// lost and how much silence stands there.
// One JSON line: for the system sound and the microphone of ours and for
// each peer's recording ("peer" the monitor's, "mic_peer" the microphone
// source's), with two-tone the gaps (gaps less than 100 ms apart in the
// signal in any of the four count as one in all four, its "parts" how many
// it joins; each kind: silence for as much as was lost, silence where
// nothing was lost, loss that nothing marks, silence of another length than
// the loss), the samples lost and the silence held, which of ours the
// bundle's manifest tells, and those where the peer of the same source went
// on whole (the system sound's the monitor's, the microphone's its source's)
// and of those, the ones where the machine itself stalled a real-time thread
// then; `machine`: how often a thread on each core at PipeWire's priority
// woke more than 20 (and 50) ms late, see MachineStalls.h;
// with beeps the intervals off by more than 1.5 ms (and those where that
// peer's were whole); the microphone minus the system sound in each
// 10-second window (with two-tone at every place both read whole, away from
// the gaps); where each track has the signal (with beeps each beep, with
// two-tone its start) against when the output's monitor heard it; and the
// load averages at the end. --keep DIR copies the bundle and both peers'
// files there.
#include "Bench.h"
#include "MachineStalls.h"
#include "MonitorReader.h"
#include "SoundServerSession.h"
#include "SoundSignals.h"

#include "MediaKit/SoundReader.h"
#include "RecordingBundle/RecordingManifest.h"
#include "RecordingBundle/TrackName.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <map>
#include <numbers>
#include <thread>
#include <pulse/error.h>
#include <pulse/simple.h>

namespace orlentis::bench {

namespace {

constexpr int rate = 48000;

enum class Signal { beeps,
    twoTone };

float signalSample(Signal signal, int64_t n)
{
    if (signal == Signal::twoTone)
        return TwoTone::sample(n);
    const int64_t since = n % rate;
    return since < rate / 10 ? float(0.8 * std::sin(2 * std::numbers::pi * 1000 * double(since) / rate)) : 0.0f;
}

// Plays silence until start(), then the signal for `seconds`, then silence.
class SignalPlayer {
public:
    SignalPlayer(Signal signal, int seconds)
        : m_signal(signal)
        , m_length(int64_t(seconds) * rate)
    {
        int error = 0;
        // Well ahead: nothing here needs the player's own latency, and a
        // player that ran dry would put silence into every recording.
        m_stream = openPlayback("signal", 2.0, &error);
        if (!m_stream)
            throw Error(QStringLiteral("No sound server: %1").arg(QString::fromUtf8(pa_strerror(error))));
        m_thread = std::thread([this] { play(); });
    }
    ~SignalPlayer()
    {
        m_stop = true;
        m_thread.join();
        pa_simple_free(m_stream);
    }
    void start() { m_started = true; }
    bool done() const { return m_done; }

private:
    void play()
    {
        std::vector<float> samples(rate / 100);
        int64_t n = 0;
        int error = 0;
        while (!m_stop) {
            for (float& sample : samples) {
                const bool playing = m_started && n < m_length;
                sample = playing ? signalSample(m_signal, n) : 0.0f;
                n += playing;
            }
            if (n >= m_length)
                m_done = true;
            if (pa_simple_write(m_stream, samples.data(), samples.size() * sizeof(float), &error) < 0)
                return;
        }
    }

    Signal m_signal;
    int64_t m_length;
    pa_simple* m_stream = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_started {false};
    std::atomic<bool> m_stop {false};
    std::atomic<bool> m_done {false};
};

// A file's first sound track as one channel: its samples and where the first
// lies (seconds).
std::pair<std::vector<float>, double> soundOf(const QString& path)
{
    media::SoundReader reader(path, {rate, 1, media::SoundFormat::Sample::Float});
    std::vector<float> samples;
    std::vector<float> chunk(rate);
    while (const size_t got = reader.read(chunk.data(), chunk.size()))
        samples.insert(samples.end(), chunk.begin(), chunk.begin() + ptrdiff_t(got));
    return {std::move(samples), reader.startTime()};
}

// One recording of the signal: its samples, where they lie on the host clock
// (absent for the peer) and what its manifest says happened to it.
struct Recording {
    std::vector<float> samples;
    double start = 0; // seconds, on the file's clock
    std::optional<double> hostStart;
    double screenStart = 0;
    QList<RecordingManifest::Incident> incidents;
    std::optional<int64_t> dropped;

    double hostTime(double at) const { return hostStart.value_or(0) + start + at / rate; }
};

QString kindName(SoundGap::Kind kind)
{
    switch (kind) {
    case SoundGap::Kind::silenceForLoss:
        return QStringLiteral("silence_for_loss");
    case SoundGap::Kind::silenceWithoutLoss:
        return QStringLiteral("silence_without_loss");
    case SoundGap::Kind::lossWithoutSilence:
        return QStringLiteral("loss_without_silence");
    case SoundGap::Kind::mismatch:
        return QStringLiteral("silence_not_loss");
    }
    return {};
}

// The incident of `recording` within half a second of bundle time `at`.
bool told(const Recording& recording, double at)
{
    return std::any_of(recording.incidents.begin(), recording.incidents.end(),
        [&](const RecordingManifest::Incident& incident) { return std::abs(incident.at - at) <= 0.5; });
}

// One recording's gaps, each cluster of them as one (SoundSignals.h): the
// same clusters for all the recordings of a run, so that each is read beside
// the others at the same place; with `peer`, the peer's there.
QJsonObject gapFigures(const Recording& recording, const TwoToneReading& reading, const std::vector<GapCluster>& clusters, size_t of,
    std::optional<size_t> peer, const MachineStalls* machine = nullptr)
{
    std::map<QString, int> kinds;
    double lost = 0, silence = 0;
    int count = 0, toldCount = 0, whereThePeerWasWhole = 0, whereThePeerWasWholeAndTheMachineStalled = 0;
    QJsonArray list;
    for (const GapCluster& cluster : clusters) {
        const std::optional<SoundGap> gap = cluster.in(of);
        if (!gap)
            continue;
        ++count;
        ++kinds[kindName(gap->kind())];
        lost += std::max(0.0, gap->lost) / rate;
        silence += double(gap->silence) / rate;
        const double at = recording.hostTime(double(gap->at)) - recording.screenStart;
        const bool isTold = recording.hostStart && told(recording, at);
        toldCount += isTold;
        const std::optional<SoundGap> peerGap = peer ? cluster.in(*peer) : std::nullopt;
        whereThePeerWasWhole += peer && !peerGap;
        // A thread stalled as the sound went missing: the hole lies where the
        // stall began, give or take the way from the graph to the track.
        const double host = recording.hostTime(double(gap->at));
        const std::optional<bool> machineStalled = machine && recording.hostStart
            ? std::optional<bool>(machine->stalledBetween(host - 0.2, host + double(gap->silence) / rate + 0.2))
            : std::nullopt;
        whereThePeerWasWholeAndTheMachineStalled += peer && !peerGap && machineStalled.value_or(false);
        if (list.size() < 40) {
            QJsonObject row {{QStringLiteral("source_s"), double(gap->source) / rate}, {QStringLiteral("silence_ms"), double(gap->silence) * 1000 / rate},
                {QStringLiteral("lost_ms"), gap->lost * 1000 / rate}, {QStringLiteral("kind"), kindName(gap->kind())}};
            if (const size_t parts = cluster.gaps[of].size(); parts > 1)
                row.insert(QStringLiteral("parts"), int(parts));
            if (recording.hostStart) {
                row.insert(QStringLiteral("at_s"), at);
                row.insert(QStringLiteral("told"), isTold);
            }
            if (peer)
                row.insert(QStringLiteral("peer"), peerGap ? kindName(peerGap->kind()) : QStringLiteral("whole"));
            if (machineStalled)
                row.insert(QStringLiteral("machine_stalled"), *machineStalled);
            list.append(row);
        }
    }
    QJsonObject figures {{QStringLiteral("gaps"), count}, {QStringLiteral("lost_s"), lost}, {QStringLiteral("silence_s"), silence},
        {QStringLiteral("unreadable_s"), double(reading.unreadable) / rate}, {QStringLiteral("list"), list}};
    for (const auto& [kind, count] : kinds)
        figures.insert(kind, count);
    if (recording.hostStart) {
        figures.insert(QStringLiteral("told"), toldCount);
        figures.insert(QStringLiteral("incidents"), int(recording.incidents.size()));
        figures.insert(QStringLiteral("dropped"), double(recording.dropped.value_or(-1)));
    }
    if (peer)
        figures.insert(QStringLiteral("where_peer_whole"), whereThePeerWasWhole);
    if (peer && machine && recording.hostStart)
        figures.insert(QStringLiteral("where_peer_whole_machine_stalled"), whereThePeerWasWholeAndTheMachineStalled);
    return figures;
}

// How often and how long the machine stalled a real-time thread.
QJsonObject machineFigures(const MachineStalls& machine)
{
    const auto stalls = machine.stalls();
    int over50 = 0;
    double longest = 0;
    for (const auto& stall : stalls) {
        over50 += stall.seconds > 0.05;
        longest = std::max(longest, stall.seconds);
    }
    return {{QStringLiteral("real_time"), machine.realTime()}, {QStringLiteral("cores"), machine.cores()},
        {QStringLiteral("stalls_over_20ms"), int(stalls.size())}, {QStringLiteral("stalls_over_50ms"), over50},
        {QStringLiteral("longest_ms"), longest * 1000}};
}

// The signal's first sample loud enough to be heard as an onset.
int64_t firstLoud(Signal signal)
{
    int64_t n = 0;
    while (std::fabs(signalSample(signal, n)) < 0.3f)
        ++n;
    return n;
}

// Where a track has the two-tone's first loud sample against where the
// output's monitor heard it (seconds), by its first place read.
std::optional<double> startAgainstHeard(const Recording& track, const TwoToneReading& reading, std::optional<double> heard)
{
    if (!heard || reading.places.empty())
        return std::nullopt;
    const TonePlace& place = reading.places.front();
    return track.hostTime(double(place.at - place.source + firstLoud(Signal::twoTone))) - *heard;
}

// Each beep of a track against the monitor's onset nearest to it (within
// 0.3 s), in milliseconds: mean, min and max.
QJsonObject beepsAgainstHeard(const Recording& track, const std::map<int, double>& beeps, const std::vector<double>& heard)
{
    std::vector<double> offsets;
    for (const auto& [number, at] : beeps) {
        const double host = track.hostTime(at * rate);
        const auto nearest = std::min_element(heard.begin(), heard.end(), [&](double a, double b) { return std::abs(a - host) < std::abs(b - host); });
        if (nearest != heard.end() && std::abs(*nearest - host) < 0.3)
            offsets.push_back((host - *nearest) * 1000);
    }
    if (offsets.empty())
        return {};
    const auto [low, high] = std::minmax_element(offsets.begin(), offsets.end());
    double sum = 0;
    for (double o : offsets)
        sum += o;
    return {{QStringLiteral("mean"), sum / double(offsets.size())}, {QStringLiteral("min"), *low}, {QStringLiteral("max"), *high}};
}

// The microphone minus the system sound (seconds), each value at a host
// time, as the largest magnitude in each 10-second window.
QJsonObject windowFigures(const std::vector<std::pair<double, double>>& offsets)
{
    if (offsets.empty())
        return {};
    const double first = offsets.front().first;
    std::map<int, double> worst;
    double sum = 0;
    for (const auto& [at, offset] : offsets) {
        double& w = worst[int((at - first) / 10)];
        if (std::abs(offset) > std::abs(w))
            w = offset;
        sum += offset;
    }
    QJsonArray windows;
    double largest = 0;
    for (const auto& [window, offset] : worst) {
        windows.append(std::round(offset * 1e5) / 100); // ms, two places
        largest = std::max(largest, std::abs(offset));
    }
    return {{QStringLiteral("mean"), sum / double(offsets.size())}, {QStringLiteral("max_abs"), largest}, {QStringLiteral("windows_ms"), windows}};
}

// Where the microphone has each place of the system sound, less where the
// system sound has it (seconds), at the system sound's host times.
std::vector<std::pair<double, double>> placeOffsets(const Recording& system, const TwoToneReading& systemReading, const Recording& mic,
    const TwoToneReading& micReading)
{
    std::vector<std::pair<double, double>> offsets;
    for (const SharedPlace& place : sharedPlaces(systemReading, micReading)) {
        const double systemAt = system.hostTime(double(place.at));
        offsets.emplace_back(systemAt, mic.hostTime(double(place.otherAt)) - systemAt);
    }
    return offsets;
}

// Beeps by their number from the first one found (one a second).
std::map<int, double> numberedBeeps(const Recording& recording)
{
    BeepFinder finder(0);
    finder.add(0, recording.samples.data(), recording.samples.size());
    std::map<int, double> numbered;
    for (double at : finder.found())
        numbered.emplace(int(std::lround(at - finder.found().front())), at);
    return numbered;
}

// The intervals between beeps that follow each other, less a second, by the
// later beep's number.
std::map<int, double> intervalErrors(const std::map<int, double>& beeps)
{
    std::map<int, double> errors;
    for (const auto& [number, at] : beeps)
        if (const auto before = beeps.find(number - 1); before != beeps.end())
            errors.emplace(number, at - before->second - 1.0);
    return errors;
}

QJsonObject intervalFigures(const std::map<int, double>& errors, const std::map<int, double>* peerErrors, int beeps)
{
    constexpr double off = 0.0015;
    int offCount = 0, whereThePeerWasWhole = 0;
    double worst = 0;
    QJsonArray list;
    for (const auto& [number, error] : errors) {
        worst = std::max(worst, std::abs(error));
        if (std::abs(error) <= off)
            continue;
        ++offCount;
        bool alone = false;
        if (peerErrors) {
            const auto peer = peerErrors->find(number);
            alone = peer != peerErrors->end() && std::abs(peer->second) <= off;
            whereThePeerWasWhole += alone;
        }
        if (list.size() < 40)
            list.append(QJsonArray {number, std::round(error * 1e5) / 100});
    }
    QJsonObject figures {{QStringLiteral("beeps"), beeps}, {QStringLiteral("intervals"), int(errors.size())},
        {QStringLiteral("off"), offCount}, {QStringLiteral("max_abs_ms"), worst * 1000}, {QStringLiteral("off_list_ms"), list}};
    if (peerErrors)
        figures.insert(QStringLiteral("where_peer_whole"), whereThePeerWasWhole);
    return figures;
}

// What a peer records: the output's monitor, or the microphone's own source
// (the node our microphone track reads), so that a loss of the microphone is
// told apart from a loss upstream of it.
enum class PeerHears { monitor,
    microphone };

// The server's own recorder of what `hears` names, into `file` (WAV, one
// channel, 48 kHz floats).
QStringList peerCommand(const SoundServerSession& session, PeerHears hears, const QString& file)
{
    const bool monitor = hears == PeerHears::monitor;
    if (session.server() == SoundServerSession::Server::pipeWire) {
        QStringList line {QStringLiteral("pw-record"), QStringLiteral("--target"), monitor ? session.sink() : session.microphone(),
            QStringLiteral("--rate"), QString::number(rate), QStringLiteral("--channels"), QStringLiteral("1"), QStringLiteral("--format"),
            QStringLiteral("f32")};
        if (monitor)
            line << QStringLiteral("-P") << QStringLiteral("{ stream.capture.sink = true }");
        return line << file;
    }
    return {QStringLiteral("parec"), QStringLiteral("-d"), monitor ? session.sink() + QStringLiteral(".monitor") : session.microphone(),
        QStringLiteral("--rate=48000"), QStringLiteral("--channels=1"), QStringLiteral("--format=float32le"), QStringLiteral("--file-format=wav"),
        file};
}

// One of the server's recorders, running from construction until stop().
class PeerRecorder {
public:
    PeerRecorder(const SoundServerSession& session, PeerHears hears, const QString& file)
        : m_file(file)
        , m_line(peerCommand(session, hears, file))
    {
        m_process.setProcessEnvironment(session.environment());
        m_process.start(m_line.front(), m_line.mid(1));
        if (!m_process.waitForStarted(20000))
            throw Error(QStringLiteral("%1 did not start.").arg(m_line.front()));
    }
    // Both tools write out what they hold and end on SIGINT.
    void stop()
    {
        ::kill(pid_t(m_process.processId()), SIGINT);
        m_process.waitForFinished(60000);
    }
    QString tool() const { return m_line.front(); }
    const QString& file() const { return m_file; }

private:
    QString m_file;
    QStringList m_line;
    QProcess m_process;
};

} // namespace

int soundBusy(const QStringList& args)
{
    const auto server = SoundServerSession::named(option(args, QStringLiteral("server"), QStringLiteral("pipewire")));
    const QString signalName = option(args, QStringLiteral("signal"), QStringLiteral("two-tone"));
    if (!server || (signalName != QLatin1String("beeps") && signalName != QLatin1String("two-tone"))) {
        std::fprintf(stderr, "sound-busy: --server is pipewire or pulseaudio, --signal beeps or two-tone\n");
        return 2;
    }
    const Signal signal = signalName == QLatin1String("beeps") ? Signal::beeps : Signal::twoTone;
    const int seconds = std::max(5, intOption(args, QStringLiteral("seconds"), 60));
    const int busy = std::max(0, intOption(args, QStringLiteral("busy"), 8));
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "sound-busy: skipped, it needs an X display (DISPLAY)\n");
        return 0;
    }
    try {
        SoundServerSession session(*server);
        QTemporaryDir home;
        // The truth: when the output rendered the signal, read back from its monitor.
        MonitorReader monitor;
        if (!monitor.isOpen())
            throw Error(QStringLiteral("Cannot read the output's monitor: %1").arg(QString::fromUtf8(pa_strerror(monitor.error()))));
        SignalPlayer player(signal, seconds);
        Load load(busy);
        const MachineStalls machine;

        PeerRecorder peer(session, PeerHears::monitor, home.filePath(QStringLiteral("peer.wav")));
        PeerRecorder micPeer(session, PeerHears::microphone, home.filePath(QStringLiteral("mic-peer.wav")));

        // The program, in a home of its own: its settings, recordings and
        // single-instance socket stay there.
        QProcess ours;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const auto& [name, folder] : std::initializer_list<std::pair<const char*, const char*>> {{"HOME", ""},
                 {"XDG_CONFIG_HOME", ".config"}, {"XDG_DATA_HOME", ".local/share"}, {"XDG_CACHE_HOME", ".cache"}, {"XDG_RUNTIME_DIR", "runtime"}})
            environment.insert(QString::fromLatin1(name), home.filePath(QString::fromLatin1(folder)));
        QDir().mkpath(home.filePath(QStringLiteral("runtime")));
        QFile::setPermissions(home.filePath(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ours.setProcessEnvironment(environment);
        ours.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        ours.start(QCoreApplication::applicationDirPath() + QStringLiteral("/orlentis"), {QStringLiteral("--autorecord"), QStringLiteral("36000")});
        const QDir recordings(home.filePath(QStringLiteral("Videos/Orlentis")));
        QString bundle;
        bool recording = false;
        for (int tries = 0; tries < 1200 && !recording && ours.state() != QProcess::NotRunning; ++tries) {
            const QStringList bundles = recordings.entryList({QStringLiteral("*.orrec")}, QDir::Dirs);
            if (!bundles.isEmpty()) {
                bundle = recordings.filePath(bundles.front());
                try {
                    const RecordingManifest started = RecordingManifest::readFrom(QDir(bundle).filePath(RecordingManifest::recoveryFile));
                    recording = started.tracks.value(TrackName::system).hostStart && started.tracks.value(TrackName::mic).hostStart;
                } catch (const Error&) {
                }
            }
            ours.waitForFinished(100);
        }
        if (!recording)
            throw Error(QStringLiteral("The program did not start recording the system sound and the microphone."));

        QThread::msleep(1000);
        const double playedFrom = MonitorReader::hostNow();
        player.start();
        while (!player.done())
            ours.waitForFinished(200);
        QThread::msleep(1500);
        ours.terminate();
        if (!ours.waitForFinished(300000) || ours.exitStatus() != QProcess::NormalExit || ours.exitCode() != 0)
            throw Error(QStringLiteral("The program did not end its recording (exit code %1).").arg(ours.exitCode()));
        peer.stop();
        micPeer.stop();
        const QJsonArray loads = loadAverages();

        if (const QString keep = option(args, QStringLiteral("keep")); !keep.isEmpty()) {
            QDir().mkpath(keep);
            QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), bundle, peer.file(), micPeer.file(), keep});
        }
        const RecordingManifest manifest = RecordingManifest::read(bundle);
        const double screenStart = manifest.tracks.value(TrackName::screen).hostStart.value_or(0);
        const auto ourTrack = [&](const QString& name) {
            Recording track;
            std::tie(track.samples, track.start) = soundOf(QDir(bundle).filePath(TrackName::fileName(name)));
            const RecordingManifest::Track& told = manifest.tracks.value(name);
            track.hostStart = told.hostStart;
            track.screenStart = screenStart;
            track.incidents = told.incidents;
            track.dropped = told.dropped;
            return track;
        };
        const Recording system = ourTrack(TrackName::system), mic = ourTrack(TrackName::mic);
        const auto peerTrack = [](const PeerRecorder& from) {
            Recording track;
            std::tie(track.samples, track.start) = soundOf(from.file());
            return track;
        };
        const Recording peerRecording = peerTrack(peer), micPeerRecording = peerTrack(micPeer);

        QJsonObject line {{QStringLiteral("bench"), QStringLiteral("sound-busy")},
            {QStringLiteral("server"), session.server() == SoundServerSession::Server::pipeWire ? QStringLiteral("PipeWire") : QStringLiteral("PulseAudio")},
            {QStringLiteral("signal"), signalName}, {QStringLiteral("seconds"), seconds}, {QStringLiteral("busy"), busy},
            {QStringLiteral("peer_tool"), peer.tool()}};
        std::vector<double> heard = monitor.onsets();
        heard.erase(std::remove_if(heard.begin(), heard.end(), [&](double at) { return at < playedFrom; }), heard.end());
        if (signal == Signal::twoTone) {
            const TwoToneReading peerReading = readTwoTone(peerRecording.samples), micPeerReading = readTwoTone(micPeerRecording.samples);
            const TwoToneReading systemReading = readTwoTone(system.samples), micReading = readTwoTone(mic.samples);
            const std::optional<double> heardStart = heard.empty() ? std::nullopt : std::optional<double>(heard.front());
            enum : size_t { ofSystem,
                ofMic,
                ofPeer,
                ofMicPeer };
            const std::vector<GapCluster> clusters = clusterGaps({&systemReading.gaps, &micReading.gaps, &peerReading.gaps, &micPeerReading.gaps});
            QJsonObject systemFigures = gapFigures(system, systemReading, clusters, ofSystem, ofPeer, &machine);
            QJsonObject micFigures = gapFigures(mic, micReading, clusters, ofMic, ofMicPeer, &machine);
            if (const auto start = startAgainstHeard(system, systemReading, heardStart))
                systemFigures.insert(QStringLiteral("start_vs_heard_ms"), *start * 1000);
            if (const auto start = startAgainstHeard(mic, micReading, heardStart))
                micFigures.insert(QStringLiteral("start_vs_heard_ms"), *start * 1000);
            line.insert(QStringLiteral("system"), systemFigures);
            line.insert(QStringLiteral("mic"), micFigures);
            line.insert(QStringLiteral("peer"), gapFigures(peerRecording, peerReading, clusters, ofPeer, std::nullopt));
            line.insert(QStringLiteral("mic_peer"), gapFigures(micPeerRecording, micPeerReading, clusters, ofMicPeer, std::nullopt));
            line.insert(QStringLiteral("mic_minus_system"), windowFigures(placeOffsets(system, systemReading, mic, micReading)));
        } else {
            const auto systemBeeps = numberedBeeps(system), micBeeps = numberedBeeps(mic), peerBeeps = numberedBeeps(peerRecording),
                       micPeerBeeps = numberedBeeps(micPeerRecording);
            const auto peerErrors = intervalErrors(peerBeeps), micPeerErrors = intervalErrors(micPeerBeeps);
            QJsonObject systemFigures = intervalFigures(intervalErrors(systemBeeps), &peerErrors, int(systemBeeps.size()));
            QJsonObject micFigures = intervalFigures(intervalErrors(micBeeps), &micPeerErrors, int(micBeeps.size()));
            systemFigures.insert(QStringLiteral("vs_heard_ms"), beepsAgainstHeard(system, systemBeeps, heard));
            micFigures.insert(QStringLiteral("vs_heard_ms"), beepsAgainstHeard(mic, micBeeps, heard));
            line.insert(QStringLiteral("system"), systemFigures);
            line.insert(QStringLiteral("mic"), micFigures);
            line.insert(QStringLiteral("peer"), intervalFigures(peerErrors, nullptr, int(peerBeeps.size())));
            line.insert(QStringLiteral("mic_peer"), intervalFigures(micPeerErrors, nullptr, int(micPeerBeeps.size())));
            std::vector<std::pair<double, double>> offsets;
            for (const auto& [number, at] : systemBeeps)
                if (const auto heard = micBeeps.find(number); heard != micBeeps.end())
                    offsets.emplace_back(system.hostTime(at * rate), mic.hostTime(heard->second * rate) - system.hostTime(at * rate));
            line.insert(QStringLiteral("mic_minus_system"), windowFigures(offsets));
        }
        line.insert(QStringLiteral("load"), loads);
        line.insert(QStringLiteral("machine"), machineFigures(machine));
        printLine(line);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "sound-busy: %s\n", qPrintable(localizedDescription(error)));
        return 1;
    }
    return 0;
}

} // namespace orlentis::bench
