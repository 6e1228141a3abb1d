// Sound recorded through the real recorder keeps its own time, on PulseAudio
// and on PipeWire's pulse server: a steady train of beeps played into the
// default output comes out of the system-sound track with every interval as
// it was played (nothing cut out of the stream, no silence put in), and a
// pause takes its own length out of the sound and nothing else.
#include "RecorderKit/session/RecordingSession.h"

#include "MediaKit/SoundReader.h"

#include "RecorderKit/testing/RecordingTestSupport.h"
#include "testsupport/SoundServer.h"
#include "testsupport/TestSupport.h"

#include <QDir>
#include <QProcess>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <optional>
#include <thread>
#include <gtest/gtest.h>
#include <pulse/error.h>
#include <pulse/simple.h>

using namespace orlentis;

class SoundTiming : public orlentis::testing::SoundRecordingTest { };

namespace {

// A 44.1 kHz null sink as the default output while it lives.
class Output44k {
public:
    Output44k()
        : m_previous(orlentis::testing::pactl({QStringLiteral("get-default-sink")}).value_or(QString()))
        , m_sink({QStringLiteral("module-null-sink"), QStringLiteral("sink_name=orlentis_44k"), QStringLiteral("rate=44100")})
    {
        EXPECT_TRUE(m_sink.loaded());
        EXPECT_TRUE(orlentis::testing::pactl({QStringLiteral("set-default-sink"), QStringLiteral("orlentis_44k")}));
    }
    ~Output44k() { orlentis::testing::pactl({QStringLiteral("set-default-sink"), m_previous}); }
    Output44k(const Output44k&) = delete;
    Output44k& operator=(const Output44k&) = delete;

private:
    QString m_previous;
    orlentis::testing::SoundServerModule m_sink;
};

// PipeWire's quantum forced to `frames` (0: back to what its streams ask).
void forceQuantum(int frames)
{
    // The pulse server's socket lies in PipeWire's runtime folder.
    QString runtime = QString::fromUtf8(orlentis::testing::soundServerAddress(orlentis::testing::SoundServer::pipeWire));
    runtime.remove(QStringLiteral("unix:")).remove(QStringLiteral("/pulse/native"));
    QProcess process;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PIPEWIRE_RUNTIME_DIR"), runtime);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("pw-metadata"),
        {QStringLiteral("-n"), QStringLiteral("settings"), QStringLiteral("0"), QStringLiteral("clock.force-quantum"), QString::number(frames)});
    process.waitForFinished(10000);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

// A player asking for 64 frames of latency (PipeWire's quantum follows it
// down) while it plays a quiet tone, below what counts as a beep.
void playWithLowLatency(int ms)
{
    constexpr int rate = 48000;
    const pa_sample_spec format {PA_SAMPLE_FLOAT32NE, rate, 1};
    pa_buffer_attr attr;
    std::memset(&attr, 0xff, sizeof attr);
    attr.tlength = uint32_t(64 * sizeof(float));
    int error = 0;
    pa_simple* stream = pa_simple_new(nullptr, "orlentis-test-low-latency", PA_STREAM_PLAYBACK, nullptr, "tone", &format, nullptr,
        &attr, &error);
    ASSERT_TRUE(stream) << pa_strerror(error);
    std::vector<float> block(64);
    int64_t n = 0;
    for (int written = 0; written < rate * ms / 1000; written += int(block.size())) {
        for (float& sample : block)
            sample = float(0.05 * std::sin(2 * std::numbers::pi * 300 * double(n++) / rate));
        if (pa_simple_write(stream, block.data(), block.size() * sizeof(float), &error) < 0)
            break;
    }
    pa_simple_free(stream);
}

} // namespace

// Whatever else the machine and the server do meanwhile: every interval of
// the system track, told holes included, against a second reader of the
// same monitor.
TEST_P(SoundTiming, ABeepTrainKeepsEveryIntervalInTheSystemTrack)
{
    const bool pipeWire = GetParam() == orlentis::testing::SoundServer::pipeWire;
    struct Case {
        const char* name;
        std::function<void()> during;
        bool output44k = false;
    };
    const std::vector<Case> cases {
        {"nothing else", [] { orlentis::testing::processEvents(5000); }},
        // Forcing the quantum is PipeWire's alone.
        {"the quantum forced to 1024 and back",
            [pipeWire] {
                orlentis::testing::processEvents(1500);
                if (pipeWire)
                    forceQuantum(1024);
                orlentis::testing::processEvents(1500);
                if (pipeWire)
                    forceQuantum(0);
                orlentis::testing::processEvents(2000);
            }},
        {"a 64-frame player coming and going",
            [] {
                orlentis::testing::processEvents(1500);
                std::thread player([] { playWithLowLatency(1500); });
                orlentis::testing::processEvents(1700);
                player.join();
                orlentis::testing::processEvents(1800);
            }},
        {"a busy machine",
            [] {
                std::atomic<bool> stop {false};
                std::vector<std::thread> busy;
                for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency()); ++i)
                    busy.emplace_back([&stop] {
                        while (!stop.load(std::memory_order_relaxed)) { }
                    });
                orlentis::testing::processEvents(5000);
                stop = true;
                for (auto& thread : busy)
                    thread.join();
            }},
        {"a 44.1 kHz output", [] { orlentis::testing::processEvents(5000); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<Output44k> output;
        if (c.output44k)
            output.emplace();
        const orlentis::testing::BeepTrain beeps(0.5, 0.02);
        const auto recording = record(5, [&](RecordingSession&) { c.during(); });
        ASSERT_TRUE(recording);
        // (A low-latency player joining makes a timer-driven output stand
        // still for the rest of the longer cycle, and drops what the beep
        // player wrote beyond the shorter one: the track keeps both as
        // played.)
        orlentis::testing::expectBeepsAsRendered(*recording, beeps);
        // To the stop.
        const QString system = QDir(recording->bundle).filePath(QStringLiteral("system.mov"));
        const double length = media::SoundReader(system, {48000, 1, media::SoundFormat::Sample::Float}).duration();
        const std::vector<double> onsets = orlentis::testing::beepOnsets(system);
        ASSERT_FALSE(onsets.empty());
        EXPECT_GT(onsets.back(), length - beeps.period() - 0.05) << ::testing::PrintToString(onsets);
    }
}

// Where each beep lies, not only how far apart: the system track against
// the graph cycle the sink rendered it in, as the player tells, at a small
// and a large quantum (a track a cycle off is 5.3 ms off at the first, 21 ms
// at the second), and with the server held still for 100 ms now and then,
// as a busy virtual machine's host holds its cores back: the graph then
// runs the cycles it owes back to back. PipeWire's alone: PulseAudio's truth
// is a reader of the monitor, which the track is not held to.
TEST_P(SoundTiming, EachBeepLiesInTheSystemTrackWhereTheSinkRenderedIt)
{
    if (GetParam() != orlentis::testing::SoundServer::pipeWire)
        GTEST_SKIP() << "the player knows the graph's cycles on PipeWire alone";
    struct QuantumForced {
        explicit QuantumForced(int frames) { forceQuantum(frames); }
        ~QuantumForced() { forceQuantum(0); }
        QuantumForced(const QuantumForced&) = delete;
        QuantumForced& operator=(const QuantumForced&) = delete;
    };
    struct Case {
        int quantum;
        bool stalled;
    };
    for (const auto& [quantum, stalled] : {Case {256, false}, Case {1024, false}, Case {256, true}}) {
        SCOPED_TRACE(::testing::Message() << "a quantum of " << quantum << (stalled ? ", the server stalled" : ""));
        const QuantumForced forced(quantum);
        orlentis::testing::processEvents(300);
        const orlentis::testing::BeepTrain beeps(0.5, 0.02);
        const auto recording = record(5, [stalled](RecordingSession&) {
            std::optional<orlentis::testing::PipeWireStalls> stalls;
            if (stalled)
                stalls.emplace(0.1, 1.2);
            orlentis::testing::processEvents(4500);
            if (stalls) {
                EXPECT_TRUE(stalls->running());
                EXPECT_GE(stalls->stalls(), 3);
            }
        });
        ASSERT_TRUE(recording);
        std::vector<double> offsets;
        for (const auto& [recorded, rendered] : orlentis::testing::matchBeeps(recording->systemBeeps(), beeps.rendered()))
            offsets.push_back(recorded - rendered);
        ASSERT_GE(offsets.size(), 5u);
        // A beep's first loud sample comes a fraction of a millisecond after
        // its first; a cycle late or early is at least 5.3 ms.
        std::sort(offsets.begin(), offsets.end());
        EXPECT_NEAR(offsets[offsets.size() / 2], 0.0, 0.0015) << "recorded less rendered, s: " << ::testing::PrintToString(offsets);
    }
}

TEST_P(SoundTiming, APauseTakesItsOwnLengthOutOfTheSound)
{
    const orlentis::testing::BeepTrain beeps(0.5, 0.02);
    const auto recording = record(5, [&](RecordingSession& session) {
        orlentis::testing::processEvents(3000);
        orlentis::testing::pauseBetweenBeeps(session, beeps);
        orlentis::testing::processEvents(3000);
    });
    ASSERT_TRUE(recording);
    ASSERT_GT(recording->paused, 0);
    const std::vector<double> found = recording->systemBeeps();
    ASSERT_TRUE(std::any_of(found.begin(), found.end(), [&](double t) { return t < recording->pausedAt; }));
    ASSERT_TRUE(std::any_of(found.begin(), found.end(), [&](double t) { return t > recording->pausedAt + recording->paused; }));
    orlentis::testing::expectBeepsAsRendered(*recording, beeps);
}

// A sound already playing when a recording starts is in its system track as
// a reader already there hears it: from its first 50 ms on (the stream may
// take a few tens of milliseconds to join), whole through the cycles in which
// the stream settles into the graph. (What a busy machine makes of the
// rest is the sound-busy benchmark's to measure.) Recorded three times in a
// row, each joining the output while a player that buffers alone sets its
// pace.
TEST_P(SoundTiming, ASoundAlreadyPlayingIsWholeFromTheStart)
{
    if (GetParam() != orlentis::testing::SoundServer::pipeWire)
        GTEST_SKIP() << "PulseAudio's null sink renders ahead by up to its latency: what it rendered before a monitor's reader joined is "
                        "no reader's";
    constexpr double from = 0.05;
    constexpr double until = 0.5;
    const orlentis::testing::Tone tone(1000, 0.5);
    orlentis::testing::processEvents(500);
    for (int take = 0; take < 3; ++take) {
        SCOPED_TRACE(::testing::Message() << "recording " << take);
        const auto recording = record(5, [](RecordingSession&) { orlentis::testing::processEvents(1000); });
        ASSERT_TRUE(recording);
        for (const auto& incident : recording->manifest.tracks.value(TrackName::system).incidents)
            EXPECT_GE(incident.at, until) << incident.what.toStdString();
        // Where the tone begins, and each millisecond without it after, on
        // the track's clock.
        media::SoundReader reader(QDir(recording->bundle).filePath(TrackName::fileName(TrackName::system)),
            {48000, 1, media::SoundFormat::Sample::Float});
        const double first = reader.startTime();
        std::vector<float> samples(48);
        std::optional<double> begins;
        std::vector<double> quiet;
        for (int ms = 0; reader.read(samples.data(), samples.size()) == samples.size(); ++ms) {
            const double at = first + ms / 1000.0;
            const bool loud = std::any_of(samples.begin(), samples.end(), [](float sample) { return std::abs(sample) >= 0.25f; });
            if (loud && !begins && at >= 0)
                begins = at;
            else if (!loud && begins && at < until)
                quiet.push_back(at);
        }
        ASSERT_TRUE(begins);
        EXPECT_LT(*begins, from);
        EXPECT_GT(reader.duration(), until);
        EXPECT_TRUE(quiet.empty()) << quiet.size() << " ms without the tone, the first at " << quiet.front() << " s";
    }
}

INSTANTIATE_TEST_SUITE_P(EachServer, SoundTiming, orlentis::testing::soundServers, orlentis::testing::soundServerName);
