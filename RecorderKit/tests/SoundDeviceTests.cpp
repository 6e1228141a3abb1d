// Recordings whose sound devices behave as users' do, on the test sound
// server: a microphone that delivers seconds of sound at once (PulseAudio's
// sine source), a microphone or an output that goes away mid-way (its
// module unloaded), and a new default output the system's sound moves to.
// Each track keeps what its own device heard, with nothing dropped and no
// gap, ends with the screen, and the manifest tells what happened and when. These tests change the server's devices and default
// output, so they run one at a time, apart from the other sound tests.
#include "RecorderKit/session/RecordingSession.h"

#include "MediaKit/MediaReader.h"
#include "MediaKit/SoundReader.h"
#include "RecorderKit/testing/RecordingTestSupport.h"
#include "RecordingBundle/RecordingInspector.h"
#include "testsupport/SoundServer.h"
#include "testsupport/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cmath>
#include <map>
#include <numbers>
#include <thread>
#include <gtest/gtest.h>
#include <pulse/simple.h>
#include <unistd.h>

using namespace orlentis;
using orlentis::testing::FixedPermissions;
using orlentis::testing::pactl;
using orlentis::testing::PermissionGuard;
using Module = orlentis::testing::SoundServerModule;

namespace {

// The level of the tones played.
constexpr double toneLevel = 0.05;

// The loudest sample of each 10 ms (or `samplesEach` samples at 48 kHz) of
// a sound track, from its start.
std::vector<float> peaks(const QString& path, size_t samplesEach = 480)
{
    media::SoundReader reader(path, {48000, 1, media::SoundFormat::Sample::Float});
    std::vector<float> samples(samplesEach);
    std::vector<float> result;
    while (reader.read(samples.data(), samples.size()) == samples.size()) {
        float peak = 0;
        for (float sample : samples)
            peak = std::max(peak, std::abs(sample));
        result.push_back(peak);
    }
    return result;
}

// Where a track ends, on the host clock less pauses.
double trackEnd(const RecordingManifest& manifest, const QString& bundle, const QString& track)
{
    const media::MediaReader reader(QDir(bundle).filePath(TrackName::fileName(track)));
    return manifest.tracks.value(track).hostStart.value_or(0) + reader.info().duration;
}

// Records `seconds` with `session`; each of `events` runs at its seconds
// into the recording, in order. The stopped session's manifest, or nothing
// (the test failed).
std::optional<RecordingManifest> record(
    RecordingSession& session, double seconds, const std::vector<std::pair<double, std::function<void()>>>& events = {})
{
    const auto started = session.start();
    orlentis::testing::waitUntil([&] { return started.isFinished(); }, 20000);
    if (session.state() != RecordingSession::State::recording) {
        ADD_FAILURE() << "the recording did not start";
        return std::nullopt;
    }
    double done = 0;
    for (const auto& [at, event] : events) {
        orlentis::testing::processEvents(int((at - done) * 1000));
        event();
        done = at;
    }
    orlentis::testing::processEvents(int((seconds - done) * 1000));
    EXPECT_EQ(session.state(), RecordingSession::State::recording) << "the recording went on";
    auto stopped = session.stop();
    orlentis::testing::waitUntil([&] { return stopped.isFinished(); }, 30000);
    try {
        return stopped.result();
    } catch (const std::exception& error) {
        ADD_FAILURE() << localizedDescription(error).toStdString();
        return std::nullopt;
    }
}

RecordingOptions soundOptions(bool systemAudio, std::optional<QString> microphone)
{
    const uint32_t display = CaptureSources::load().displays.front().id;
    return RecordingOptions(RecordingOptions::Source::display(display), systemAudio, std::move(microphone), std::nullopt, 30, true, true);
}

// The loudest of `peak` (peaks() of a track starting at `trackStart`) from
// `from` to `to`, seconds into the recording.
float loudest(const std::vector<float>& peak, double trackStart, double from, double to)
{
    float result = 0;
    for (double t = from; t < to; t += 0.01) {
        const auto i = int64_t(std::floor((t - trackStart) * 100));
        if (i >= 0 && size_t(i) < peak.size())
            result = std::max(result, peak[size_t(i)]);
    }
    return result;
}

} // namespace

class SoundDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!orlentis::testing::haveDisplayAndSound() || !pactl({QStringLiteral("info")}))
            GTEST_SKIP() << "needs the test X server and sound server, and pactl";
        // The sources loaded here never become the default one, as a
        // microphone plugged in would: what the other tests record stays.
        m_defaultSource = pactl({QStringLiteral("get-default-source")});
        m_defaultSink = pactl({QStringLiteral("get-default-sink")});
        ASSERT_TRUE(m_defaultSource && m_defaultSink);
        pactl({QStringLiteral("set-default-source"), *m_defaultSource});
    }
    void TearDown() override
    {
        if (m_defaultSink)
            pactl({QStringLiteral("set-default-sink"), *m_defaultSink});
    }

    // A name of this process for a device of its own.
    static QString deviceName(const char* what) { return QStringLiteral("orlentis_test_%1_%2").arg(QLatin1String(what)).arg(::getpid()); }

    QTemporaryDir m_folder;
    std::optional<QString> m_defaultSource;
    std::optional<QString> m_defaultSink;
};

// PulseAudio's sine source hands over about two seconds at once. Every bit
// of it reaches the microphone's track: a steady tone from start to end,
// nothing dropped, and the track ends with the screen.
TEST_F(SoundDeviceTest, AMicrophoneThatDeliversInBurstsLosesNothing)
{
    PermissionGuard permissions(std::make_shared<FixedPermissions>());
    const QString microphone = deviceName("bursts");
    Module sine({QStringLiteral("module-sine-source"), QStringLiteral("source_name=") + microphone});
    ASSERT_TRUE(sine.loaded());

    RecordingSession session(soundOptions(false, microphone), m_folder.path());
    const auto manifest = record(session, 5);
    ASSERT_TRUE(manifest);
    const auto mic = manifest->tracks.value(TrackName::mic);
    EXPECT_EQ(mic.dropped.value_or(-1), 0);
    EXPECT_TRUE(mic.incidents.isEmpty());

    const std::vector<float> heard = peaks(QDir(session.bundlePath()).filePath(QStringLiteral("mic.mov")));
    ASSERT_GT(heard.size(), 400u);
    // Until the source's first burst the track is silent; after it, to the
    // encoder's last moments, never.
    size_t first = 0;
    while (first < heard.size() && heard[first] <= 0.1f)
        ++first;
    EXPECT_LT(first, 50u) << "the first burst came late";
    for (size_t i = first; i + 5 < heard.size(); ++i)
        ASSERT_GT(heard[i], 0.1f) << "a gap at " << double(i) / 100 << " s";
    EXPECT_NEAR(trackEnd(*manifest, session.bundlePath(), TrackName::mic),
        trackEnd(*manifest, session.bundlePath(), TrackName::screen), 0.03)
        << "the tracks end together";
    EXPECT_FALSE(RecordingInspector::report(session.bundlePath()).contains(QStringLiteral("dropped")));
}

// A device that goes away while recording: its track hears nothing of
// another kind of device from then on (the microphone's, the system sound
// while a tone plays into it; the system sound's, whatever the system plays
// through next, and never a microphone), keeps its timing and ends with the
// screen, the recording goes on, and the manifest and its report say what
// happened and when.
TEST_F(SoundDeviceTest, ADeviceThatGoesAwayIsToldAndNeverReplacedByAnotherKind)
{
    PermissionGuard permissions(std::make_shared<FixedPermissions>());
    // An idle null sink's monitor may take two seconds to begin.
    const double goneAt = 3.0;
    const double seconds = 5.0;
    for (const bool systemSound : {false, true}) {
        SCOPED_TRACE(systemSound ? "the output" : "the microphone");
        // Headphones the system plays through, unplugged: the system plays
        // through the test server's own output from then on, the tone moved
        // there. Or a microphone that hears a low tone (a sink's monitor),
        // unplugged while the system plays a high one.
        const QString sink = deviceName(systemSound ? "output" : "microphone");
        Module module({QStringLiteral("module-null-sink"), QStringLiteral("sink_name=") + sink,
            QStringLiteral("sink_properties=device.description=") + (systemSound ? QStringLiteral("Headphones") : QStringLiteral("Microphone"))});
        ASSERT_TRUE(module.loaded());
        if (systemSound) {
            ASSERT_TRUE(pactl({QStringLiteral("set-default-sink"), sink}));
        }
        const orlentis::testing::Tone heard(systemSound ? 1000 : 440, toneLevel, sink);
        std::optional<orlentis::testing::Tone> system;
        if (!systemSound)
            system.emplace(1000, toneLevel);
        const QString track = systemSound ? TrackName::system : TrackName::mic;
        RecordingSession session(
            soundOptions(systemSound, systemSound ? std::nullopt : std::optional(sink + QStringLiteral(".monitor"))), m_folder.path());
        double unplugging = 0;
        double unplugged = 0;
        const auto manifest = record(session, seconds, {{goneAt, [&] {
                                                             unplugging = PauseClock::hostNow();
                                                             module.unload();
                                                             unplugged = PauseClock::hostNow();
                                                         }}});
        ASSERT_TRUE(manifest);
        EXPECT_FALSE(manifest->stopReason.has_value());
        ASSERT_TRUE(manifest->tracks.contains(track));
        const auto& recorded = manifest->tracks[track];
        const double screenStart = *manifest->tracks.value(TrackName::screen).hostStart;
        ASSERT_EQ(recorded.incidents.size(), 1) << recorded.incidents.size();
        EXPECT_GE(recorded.incidents[0].at, unplugging - screenStart - 0.01);
        EXPECT_LE(recorded.incidents[0].at, unplugged - screenStart + 0.2);
        EXPECT_EQ(recorded.incidents[0].what.toStdString(),
            systemSound ? "The sound output was disconnected. System sound is recorded from \u201COrlentisNull\u201D from here on."
                        : "The microphone was disconnected.");
        EXPECT_TRUE(RecordingInspector::report(session.bundlePath())
                        .contains(QStringLiteral("  at %1s: %2").arg(QString::asprintf("%.2f", recorded.incidents[0].at), recorded.incidents[0].what)));

        // What the track heard before and after, on the recording's timeline.
        const std::vector<float> peak = peaks(QDir(session.bundlePath()).filePath(TrackName::fileName(track)));
        const double trackStart = *recorded.hostStart - screenStart;
        EXPECT_LT(trackStart, 0.1) << "the track starts with the recording";
        const auto within = [&](double from, double to) { return loudest(peak, trackStart, from, to); };
        const double gone = unplugging - screenStart;
        EXPECT_GT(within(gone - 0.8, gone - 0.1), 0.8 * toneLevel) << "heard before";
        if (systemSound) {
            EXPECT_GT(within(gone + 0.8, seconds - 0.1), 0.8 * toneLevel) << "the new output is heard";
        } else {
            EXPECT_LT(within(unplugged - screenStart + 0.1, seconds - 0.1), 0.005f) << "the microphone's track heard the system sound";
        }
        EXPECT_NEAR(trackEnd(*manifest, session.bundlePath(), track), trackEnd(*manifest, session.bundlePath(), TrackName::screen), 0.03)
            << "the tracks end together";
    }
}

namespace {

// Where a track holds a tone: the times (seconds from the track's first
// sample) at which each stretch louder than half its loudest moment begins and
// ends, measured a millisecond at a time; stretches closer than 50 ms count as one.
std::vector<std::pair<double, double>> toneStretches(const QString& path)
{
    const std::vector<float> loudness = peaks(path, 48);
    const float loudest = loudness.empty() ? 0 : *std::max_element(loudness.begin(), loudness.end());
    std::vector<std::pair<double, double>> stretches;
    for (size_t i = 0; i < loudness.size(); ++i) {
        if (loudest == 0 || loudness[i] <= loudest / 2)
            continue;
        const double at = double(i) / 1000;
        if (!stretches.empty() && at - stretches.back().second < 0.05)
            stretches.back().second = at + 0.001;
        else
            stretches.push_back({at, at + 0.001});
    }
    return stretches;
}

// Plays `tones` (start and length in seconds from the first sample played)
// of 1 kHz at half the full level into the default output, 48 kHz stereo, on
// its own thread, until `seconds` have been played.
class TonePlayer {
public:
    TonePlayer(double seconds, std::vector<std::pair<double, double>> tones)
    {
        m_thread = std::thread([seconds, tones] {
            const pa_sample_spec format {PA_SAMPLE_FLOAT32NE, 48000, 2};
            int error = 0;
            pa_simple* stream = pa_simple_new(nullptr, "orlentis-test-tones", PA_STREAM_PLAYBACK, nullptr, "tones", &format, nullptr, nullptr, &error);
            if (!stream)
                return;
            std::vector<float> block(2 * 480);
            for (int64_t frame = 0; frame < int64_t(seconds * 48000); frame += 480) {
                for (int i = 0; i < 480; ++i) {
                    const double t = double(frame + i) / 48000;
                    float value = 0;
                    for (const auto& [start, length] : tones) {
                        if (t >= start && t < start + length)
                            value = float(0.5 * std::sin(2 * std::numbers::pi * 1000 * (t - start)));
                    }
                    block[size_t(2 * i)] = block[size_t(2 * i + 1)] = value;
                }
                if (pa_simple_write(stream, block.data(), block.size() * sizeof(float), &error) < 0)
                    break;
            }
            pa_simple_drain(stream, &error);
            pa_simple_free(stream);
        });
    }
    ~TonePlayer() { m_thread.join(); }
    TonePlayer(const TonePlayer&) = delete;
    TonePlayer& operator=(const TonePlayer&) = delete;

private:
    std::thread m_thread;
};

} // namespace

// A headset's microphone in its hands-free profile, 16 kHz with one channel,
// the default source, beside the system's 48 kHz stereo output, on each sound
// server. The microphone hears what the output plays (a remap of its
// monitor), so both tracks hold the same tones at the same moments: in each,
// every tone lasts its second and they follow each other at their pace (the
// speed is right), and the microphone's are where the system sound's are (the
// tracks are in step).
// A test on each sound server that changes its default source or output:
// both are as they were afterwards.
class SoundServerDefaults : public orlentis::testing::SoundServerTest {
protected:
    void SetUp() override
    {
        SoundServerTest::SetUp();
        if (IsSkipped())
            return;
        if (!orlentis::testing::haveDisplayAndSound() || !pactl({QStringLiteral("info")}))
            GTEST_SKIP() << "needs the test X server and sound server, and pactl";
        m_defaultSource = pactl({QStringLiteral("get-default-source")});
        m_defaultSink = pactl({QStringLiteral("get-default-sink")});
        ASSERT_TRUE(m_defaultSource && m_defaultSink);
    }
    void TearDown() override
    {
        if (m_defaultSource)
            pactl({QStringLiteral("set-default-source"), *m_defaultSource});
        if (m_defaultSink)
            pactl({QStringLiteral("set-default-sink"), *m_defaultSink});
        SoundServerTest::TearDown();
    }
    std::optional<QString> m_defaultSource;
    std::optional<QString> m_defaultSink;
};

class HandsFreeMicrophone : public SoundServerDefaults { };

TEST_P(HandsFreeMicrophone, KeepsItsSpeedAndStaysInStepWithAStereoOutput)
{
    PermissionGuard permissions(std::make_shared<FixedPermissions>());
    const QString microphone = QStringLiteral("orlentis_test_handsfree_%1").arg(::getpid());
    // PulseAudio remaps the output's monitor to a source of this rate.
    // PipeWire's remap runs only at the graph's rate: there a source of its
    // own takes the output's sound through a link, as a headset's does.
    const bool pipeWire = GetParam() == orlentis::testing::SoundServer::pipeWire;
    const QString format = QStringLiteral("channels=1 rate=16000 channel_map=mono");
    Module headset(pipeWire
            ? QStringList {QStringLiteral("module-null-sink"), QStringLiteral("media.class=Audio/Source/Virtual"),
                QStringLiteral("sink_name=") + microphone, format}
            : QStringList {QStringLiteral("module-remap-source"), QStringLiteral("master=") + *m_defaultSink + QStringLiteral(".monitor"),
                QStringLiteral("source_name=") + microphone, format});
    ASSERT_TRUE(headset.loaded());
    if (pipeWire) {
        QProcess link;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const QString socket = QString::fromUtf8(orlentis::testing::soundServerAddress(GetParam())).remove(QStringLiteral("unix:"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QFileInfo(QFileInfo(socket).path()).path());
        link.setProcessEnvironment(environment);
        // The new source's ports come a moment after the module: linked
        // once they are there.
        const bool linked = orlentis::testing::waitUntil(
            [&] {
                link.start(QStringLiteral("pw-link"),
                    {*m_defaultSink + QStringLiteral(":monitor_FL"), microphone + QStringLiteral(":input_MONO")});
                return link.waitForFinished(10000) && link.exitStatus() == QProcess::NormalExit && link.exitCode() == 0;
            },
            10000);
        ASSERT_TRUE(linked) << "pw-link failed";
    }
    ASSERT_TRUE(pactl({QStringLiteral("set-default-source"), microphone}));
    const QString listed = pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources")}).value_or(QString());
    ASSERT_TRUE(listed.contains(QRegularExpression(microphone + QStringLiteral("\\s.*\\s1ch 16000Hz")))) << listed.toStdString();
    const auto defaultMicrophone = CaptureDevices::defaultMicrophoneID();
    ASSERT_EQ(defaultMicrophone.value_or(QString()), microphone);

    QTemporaryDir folder;
    const uint32_t display = CaptureSources::load().displays.front().id;
    RecordingSession session(
        RecordingOptions(RecordingOptions::Source::display(display), true, defaultMicrophone, std::nullopt, 30, true, true), folder.path());
    const auto started = session.start();
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return started.isFinished(); }, 20000));
    ASSERT_EQ(session.state(), RecordingSession::State::recording);
    // Three tones of a second, one every 1.5 s, from the start: what users
    // say at once is theirs as much as what they say later.
    const std::vector<std::pair<double, double>> tones {{0.1, 1.0}, {1.6, 1.0}, {3.1, 1.0}};
    {
        TonePlayer player(5.0, tones);
        orlentis::testing::processEvents(5500);
    }
    auto stopped = session.stop();
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return stopped.isFinished(); }, 30000));
    ASSERT_TRUE(stopped.result());
    const RecordingManifest manifest = *stopped.result();

    std::map<QString, std::vector<std::pair<double, double>>> heard;
    for (const QString& track : {TrackName::system, TrackName::mic}) {
        SCOPED_TRACE(track.toStdString());
        ASSERT_TRUE(manifest.tracks.contains(track));
        EXPECT_EQ(manifest.tracks[track].dropped.value_or(-1), 0);
        // A server starved on a small machine may skip a quantum: the track
        // tells it, and silence of its length stands in a tone. The speed is
        // what counts here (a tone at a third of its speed lasts three times
        // as long).
        const double skipped = manifest.tracks[track].incidents.isEmpty() ? 0 : 0.030;
        const double start = manifest.tracks[track].hostStart.value_or(0);
        for (const auto& [from, to] : toneStretches(QDir(session.bundlePath()).filePath(TrackName::fileName(track))))
            heard[track].push_back({start + from, start + to});
        ASSERT_EQ(heard[track].size(), tones.size());
        for (size_t i = 0; i < tones.size(); ++i) {
            EXPECT_NEAR(heard[track][i].second - heard[track][i].first, tones[i].second, 0.003 + skipped) << "tone " << i << " lasts";
            // As played: a loaded machine may start a tone a few
            // milliseconds late (the player's stream ran dry).
            if (i > 0) {
                EXPECT_NEAR(heard[track][i].first - heard[track][i - 1].first, tones[i].first - tones[i - 1].first, 0.030)
                    << "tone " << i << " follows";
            }
        }
    }
    const bool skipped = !manifest.tracks[TrackName::system].incidents.isEmpty() || !manifest.tracks[TrackName::mic].incidents.isEmpty();
    for (size_t i = 0; i < tones.size(); ++i) {
        // Both tracks hear the same output: each tone follows the one before
        // by the same time in both, whatever the player did.
        if (i > 0) {
            EXPECT_NEAR(heard[TrackName::mic][i].first - heard[TrackName::mic][i - 1].first,
                heard[TrackName::system][i].first - heard[TrackName::system][i - 1].first, skipped ? 0.033 : 0.003)
                << "tone " << i << " follows alike";
        }
        // In step: the microphone has each tone where the system sound has it.
        // Through PipeWire both streams take their times from the one graph:
        // within 5 ms. On PulseAudio the remap reports no latency at any
        // moment of the output's cycle, so that interpolated reports would
        // place it anywhere within the output's block (5 ms): within 2.5 ms.
        EXPECT_NEAR(heard[TrackName::mic][i].first, heard[TrackName::system][i].first, pipeWire ? 0.005 : 0.0025) << "tone " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(EachServer, HandsFreeMicrophone, orlentis::testing::soundServers, orlentis::testing::soundServerName);

// A headset plugged in while recording, on each sound server: the system
// plays through it from then on, the sound that played moved there, as
// desktops do. The system sound follows: its track hears the tone before and
// after, tells from when it records the headset, and stays in step with a
// microphone that hears the headset's output all along (the tone ends at
// the same moment in both).
class NewDefaultOutput : public SoundServerDefaults { };

TEST_P(NewDefaultOutput, IsFollowedToldAndInStep)
{
    PermissionGuard permissions(std::make_shared<FixedPermissions>());
    const QString headset = QStringLiteral("orlentis_test_headset_%1").arg(::getpid());
    Module module({QStringLiteral("module-null-sink"), QStringLiteral("sink_name=") + headset,
        QStringLiteral("sink_properties=device.description=Headset")});
    ASSERT_TRUE(module.loaded());
    std::optional<orlentis::testing::Tone> tone;
    tone.emplace(1000, toneLevel);
    QTemporaryDir folder;
    RecordingSession session(soundOptions(true, headset + QStringLiteral(".monitor")), folder.path());
    const double seconds = 6.5;
    double plugging = 0;
    double plugged = 0;
    const auto manifest = record(session, seconds,
        {{3.0,
             [&] {
                 plugging = PauseClock::hostNow();
                 ASSERT_TRUE(pactl({QStringLiteral("set-default-sink"), headset}));
                 const QString playing = pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")}).value_or(QString());
                 for (const QString& line : playing.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                     pactl({QStringLiteral("move-sink-input"), line.section(QLatin1Char('\t'), 0, 0), headset});
                 plugged = PauseClock::hostNow();
             }},
            {5.5, [&] { tone.reset(); }}});
    ASSERT_TRUE(manifest);
    EXPECT_FALSE(manifest->stopReason.has_value());
    const double screenStart = *manifest->tracks.value(TrackName::screen).hostStart;
    const auto& system = manifest->tracks[TrackName::system];
    ASSERT_EQ(system.incidents.size(), 1) << system.incidents.size();
    EXPECT_EQ(system.incidents[0].what.toStdString(), "System sound is recorded from \u201CHeadset\u201D from here on.");
    EXPECT_GE(system.incidents[0].at, plugging - screenStart - 0.01);
    EXPECT_LE(system.incidents[0].at, plugged - screenStart + pulse::Capture::followSeconds + 0.3);
    EXPECT_TRUE(manifest->tracks[TrackName::mic].incidents.isEmpty());

    const std::vector<float> peak = peaks(QDir(session.bundlePath()).filePath(TrackName::fileName(TrackName::system)));
    const double trackStart = *system.hostStart - screenStart;
    const double moved = plugged - screenStart;
    EXPECT_GT(loudest(peak, trackStart, moved - 1.0, moved - 0.3), 0.8 * toneLevel) << "heard before";
    EXPECT_GT(loudest(peak, trackStart, moved + 0.5, moved + 1.5), 0.8 * toneLevel) << "heard from the headset";
    EXPECT_NEAR(trackEnd(*manifest, session.bundlePath(), TrackName::system),
        trackEnd(*manifest, session.bundlePath(), TrackName::screen), 0.03)
        << "the tracks end together";

    // Where the tone ended in each track, on the recording's timeline.
    std::map<QString, double> ended;
    for (const QString& track : {TrackName::system, TrackName::mic}) {
        const auto stretches = toneStretches(QDir(session.bundlePath()).filePath(TrackName::fileName(track)));
        ASSERT_FALSE(stretches.empty()) << track.toStdString();
        ended[track] = *manifest->tracks[track].hostStart - screenStart + stretches.back().second;
    }
    // Within 5 ms: the sound of the new output follows that of the old one
    // without a break, and every track keeps the host clock.
    EXPECT_NEAR(ended[TrackName::system], ended[TrackName::mic], 0.005) << "in step";
}

INSTANTIATE_TEST_SUITE_P(EachServer, NewDefaultOutput, orlentis::testing::soundServers, orlentis::testing::soundServerName);

// A microphone unplugged while recording and plugged back a few seconds
// later (the same device, made the default input again, as a USB headset
// whose cable slipped), or another one plugged in and made the default input
// meanwhile, on each sound server: the microphone's track hears it before,
// nothing while none was there, and each one plugged in from then on; the
// manifest tells when it went and when each came.
class MicrophoneThatComesBack : public SoundServerDefaults { };

TEST_P(MicrophoneThatComesBack, IsRecordedAgainFromWhenItCameBack)
{
    PermissionGuard permissions(std::make_shared<FixedPermissions>());
    // Each microphone hears a tone (through an output of its own, so that
    // the server unloads and loads it as a device plugged out and in); the
    // system plays another one meanwhile, which the track must never hear.
    // The first is the monitor of its output; the other, a webcam whose tone
    // is softer, a source of its own, as the default input is never an
    // output's monitor.
    const QString sink = QStringLiteral("orlentis_test_returning_%1").arg(::getpid());
    const QString microphone = sink + QStringLiteral(".monitor");
    const QString webcamSink = QStringLiteral("orlentis_test_webcam_output_%1").arg(::getpid());
    const QString webcam = QStringLiteral("orlentis_test_webcam_%1").arg(::getpid());
    const double webcamLevel = 0.4 * toneLevel;
    // What is plugged in when, seconds into the recording, with the incident
    // that tells it.
    struct PlugIn {
        double at;
        bool webcam;
        std::string told;
    };
    struct Case {
        const char* name;
        std::vector<PlugIn> plugIns;
        double seconds;
    };
    const std::string again = "The microphone was connected again.";
    const std::string webcamRecorded = "The microphone \u201CWebcam\u201D is recorded from here on.";
    const Case cases[] = {
        {"the same microphone back", {{6.0, false, again}}, 11.0},
        {"a webcam meanwhile, then the microphone back", {{5.5, true, webcamRecorded}, {9.0, false, again}}, 14.0},
    };
    const double goneAt = 3.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<Module>> modules;
        std::vector<std::unique_ptr<orlentis::testing::Tone>> tones;
        const auto plug = [&](bool isWebcam) {
            const QString output = isWebcam ? webcamSink : sink;
            modules.push_back(std::make_unique<Module>(QStringList {QStringLiteral("module-null-sink"),
                QStringLiteral("sink_name=") + output, QStringLiteral("sink_properties=device.description=Headset")}));
            ASSERT_TRUE(modules.back()->loaded());
            if (isWebcam) {
                modules.push_back(std::make_unique<Module>(QStringList {QStringLiteral("module-remap-source"),
                    QStringLiteral("master=") + webcamSink + QStringLiteral(".monitor"), QStringLiteral("source_name=") + webcam,
                    QStringLiteral("source_properties=device.description=Webcam")}));
                ASSERT_TRUE(modules.back()->loaded());
            }
            const QString input = isWebcam ? webcam : microphone;
            ASSERT_TRUE(orlentis::testing::waitUntil([&] { return pactl({QStringLiteral("set-default-source"), input}).has_value(); }, 5000));
            tones.push_back(std::make_unique<orlentis::testing::Tone>(440, isWebcam ? webcamLevel : toneLevel, output));
        };
        plug(false);
        const orlentis::testing::Tone system(1000, toneLevel);
        QTemporaryDir folder;
        RecordingSession session(soundOptions(false, microphone), folder.path());
        double unplugging = 0;
        double unplugged = 0;
        std::vector<std::pair<double, double>> plugged; // from, to
        std::vector<std::pair<double, std::function<void()>>> events {{goneAt, [&] {
                                                                           unplugging = PauseClock::hostNow();
                                                                           modules.clear();
                                                                           unplugged = PauseClock::hostNow();
                                                                           tones.clear();
                                                                       }}};
        for (const PlugIn& plugIn : c.plugIns) {
            events.push_back({plugIn.at, [&, isWebcam = plugIn.webcam] {
                                  const double from = PauseClock::hostNow();
                                  plug(isWebcam);
                                  plugged.push_back({from, PauseClock::hostNow()});
                              }});
        }
        const auto manifest = record(session, c.seconds, events);
        ASSERT_TRUE(manifest);
        EXPECT_FALSE(manifest->stopReason.has_value());
        ASSERT_EQ(plugged.size(), c.plugIns.size());
        const double screenStart = *manifest->tracks.value(TrackName::screen).hostStart;
        const auto& mic = manifest->tracks[TrackName::mic];
        const QString report = RecordingInspector::report(session.bundlePath());
        // (A stream's first moments on PipeWire may be told as sound lost on
        // the way: not what this test is about.)
        QList<RecordingManifest::Incident> changes;
        for (const auto& incident : mic.incidents) {
            if (!incident.what.contains(QStringLiteral("was lost on the way")))
                changes.append(incident);
        }
        ASSERT_EQ(size_t(changes.size()), 1 + c.plugIns.size()) << report.toStdString();
        EXPECT_EQ(changes[0].what.toStdString(), "The microphone was disconnected.");
        EXPECT_GE(changes[0].at, unplugging - screenStart - 0.01);
        EXPECT_LE(changes[0].at, unplugged - screenStart + 0.2);
        for (size_t i = 0; i < c.plugIns.size(); ++i) {
            const auto& incident = changes[qsizetype(i + 1)];
            EXPECT_EQ(incident.what.toStdString(), c.plugIns[i].told);
            EXPECT_GE(incident.at, plugged[i].first - screenStart - 0.01);
            EXPECT_LE(incident.at, plugged[i].second - screenStart + pulse::Capture::retrySeconds + 0.5);
        }
        for (const auto& incident : changes)
            EXPECT_TRUE(report.contains(QStringLiteral("  at %1s: %2").arg(QString::asprintf("%.2f", incident.at), incident.what)));

        const std::vector<float> peak = peaks(QDir(session.bundlePath()).filePath(TrackName::fileName(TrackName::mic)));
        const double trackStart = *mic.hostStart - screenStart;
        const auto within = [&](double from, double to) { return loudest(peak, trackStart, from, to); };
        const double gone = unplugging - screenStart;
        EXPECT_GT(within(gone - 0.8, gone - 0.1), 0.8 * toneLevel) << "heard before";
        EXPECT_LT(within(unplugged - screenStart + 0.1, changes[1].at), 0.005f) << "silent while away";
        // From when each came to the end, or until shortly before the next
        // came (the stream left has sound it did not hand over yet), its
        // tone is heard, but for what a stream's first moments on PipeWire
        // may miss (a matter of its own, told as lost or not).
        // (PulseAudio's null sink renders its next block up to two seconds
        // after a stream joins its monitor: the tone begins that late at the
        // recording's start too.)
        for (size_t i = 0; i < c.plugIns.size(); ++i) {
            SCOPED_TRACE(c.plugIns[i].told);
            const double came = changes[qsizetype(i + 1)].at;
            const double end = i + 1 < c.plugIns.size() ? changes[qsizetype(i + 2)].at - 0.3 : c.seconds - 0.1;
            const double level = c.plugIns[i].webcam ? webcamLevel : toneLevel;
            std::optional<double> firstHeard;
            double silent = 0;
            for (double t = came; t < end; t += 0.01) {
                const float loudness = within(t, t + 0.01);
                // (The webcam's is never as loud as the microphone's.)
                const bool tone = loudness > 0.8 * level && (level == toneLevel || loudness < 0.8 * toneLevel);
                if (tone && !firstHeard)
                    firstHeard = t;
                else if (!tone && firstHeard)
                    silent += 0.01;
            }
            ASSERT_TRUE(firstHeard) << "never heard";
            EXPECT_LT(*firstHeard - came, 2.5) << "heard " << *firstHeard - came << " s after it came";
            EXPECT_LT(silent, 0.15 * (end - *firstHeard)) << "of " << end - *firstHeard << " s from when it was heard";
        }
        EXPECT_NEAR(trackEnd(*manifest, session.bundlePath(), TrackName::mic),
            trackEnd(*manifest, session.bundlePath(), TrackName::screen), 0.03)
            << "the tracks end together";
    }
}

INSTANTIATE_TEST_SUITE_P(EachServer, MicrophoneThatComesBack, orlentis::testing::soundServers, orlentis::testing::soundServerName);
