// Placing recorded sound on the host clock, replayed from traces recorded on
// real sound servers (tests/traces): PipeWire's PulseAudio server while its
// quantum changes, a low-latency player comes and goes, or the daemon
// stalls; PulseAudio on a busy machine, and reading for a process that was
// stopped longer than the server keeps sound.
#include "RecorderKit/SoundClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

using namespace orlentis;

namespace {

constexpr double traceRate = SoundClock::sampleRate;

struct TraceLine {
    bool hole = false;
    double arrival = 0;
    int frames = 0;
    std::optional<double> heard;
};

std::vector<TraceLine> loadTrace(const std::string& name)
{
    std::ifstream in(std::string(SOUND_TRACES) + "/" + name + ".txt");
    EXPECT_TRUE(in.good()) << name;
    std::vector<TraceLine> lines;
    std::string text;
    while (std::getline(in, text)) {
        if (text.empty() || text[0] == '#')
            continue;
        std::istringstream fields(text);
        std::string kind, latency;
        TraceLine line;
        fields >> kind >> line.arrival >> line.frames >> latency;
        line.hole = kind == "h";
        if (!line.hole && latency != "-")
            line.heard = line.arrival - std::stod(latency) / 1e6;
        lines.push_back(line);
    }
    return lines;
}

// The trace past its start played `times` over as one stream, the device's
// clock running `ppm` fast against the host's: its reports place the sound
// that much later each second.
std::vector<TraceLine> repeated(std::vector<TraceLine> trace, int times, double ppm)
{
    const double begin = trace.front().arrival + 2.0;
    std::erase_if(trace, [&](const TraceLine& line) { return line.arrival < begin; });
    int64_t frames = 0;
    for (const auto& line : trace)
        frames += line.frames;
    std::vector<TraceLine> lines;
    const double t0 = trace.front().arrival;
    for (int i = 0; i < times; ++i) {
        for (TraceLine line : trace) {
            const double shift = i * double(frames) / traceRate;
            line.arrival += shift;
            if (line.heard)
                *line.heard += shift + (*line.heard + shift - t0) * ppm * 1e-6;
            lines.push_back(line);
        }
    }
    return lines;
}

struct ReplayedBlock {
    double arrival = 0;
    double place = 0; // of its first frame
    double end = 0;
    std::optional<double> heard;
};

struct Replay {
    std::vector<ReplayedBlock> blocks;
    std::vector<std::pair<double, double>> holes; // place, seconds
    std::vector<SoundClock::Correction> corrections;
};

// Feeds the trace to a clock as the capture does, and places each block
// where the capture would once the place is settled.
Replay replay(const std::vector<TraceLine>& lines, bool reportsFollow)
{
    SoundClock clock(reportsFollow);
    Replay result;
    // Frames handed on before each block; corrections spread theirs evenly
    // over their distance, as the resampler does.
    std::vector<std::pair<double, double>> handedOn; // before, after
    double handed = 0;
    double perFrame = 0;
    int64_t remaining = 0;
    for (const auto& line : lines) {
        if (line.hole) {
            result.holes.emplace_back(clock.lost(line.frames) - clock.start(), line.frames / traceRate);
            handed += line.frames;
            continue;
        }
        clock.read(line.frames, line.arrival, line.heard);
        if (const auto lost = clock.takeHole()) {
            result.holes.emplace_back(lost->at - clock.start(), double(lost->frames) / traceRate);
            handed += double(lost->frames);
        }
        if (auto correction = clock.takeCorrection()) {
            result.corrections.push_back(*correction);
            perFrame = double(correction->frames) / correction->distance;
            remaining = correction->distance;
        }
        const double before = handed;
        const int64_t step = std::min<int64_t>(line.frames, remaining);
        handed += line.frames + perFrame * double(step);
        remaining -= step;
        handedOn.emplace_back(before, handed);
        result.blocks.push_back({line.arrival, 0, 0, line.heard});
    }
    // Placed once settled.
    clock.settleNow();
    for (size_t i = 0; i < result.blocks.size(); ++i) {
        result.blocks[i].place = clock.start() + handedOn[i].first / traceRate;
        result.blocks[i].end = clock.start() + handedOn[i].second / traceRate;
    }
    for (auto& hole : result.holes)
        hole.first += clock.start();
    return result;
}

} // namespace

struct TraceCase {
    const char* trace;
    bool reportsFollow;
    // When the trace's disturbance begins, seconds after its first block.
    double disturbedAt;
};

class SoundClockTrace : public ::testing::TestWithParam<TraceCase> { };

// Nothing the server did in these traces lost sound: the stream stays one
// gapless run, placed where its first seconds came, and nothing changes its
// traceRate (a null sink's clock has no drift) whatever the arrivals and reports
// do later.
TEST_P(SoundClockTrace, KeepsTheSoundWholeAndInPlace)
{
    const auto& param = GetParam();
    const auto trace = loadTrace(param.trace);
    ASSERT_GT(trace.size(), 300u);
    const auto result = replay(trace, param.reportsFollow);
    EXPECT_TRUE(result.holes.empty());
    EXPECT_TRUE(result.corrections.empty()) << result.corrections.size() << " corrections, the first "
                                            << result.corrections.front().frames << " frames";
    // A block arrives once its last frame was heard, late by the way it
    // came: before the disturbance, the earliest ones come within a couple
    // of milliseconds of their place's end.
    const double t0 = trace.front().arrival;
    double earliest = 1e9;
    for (const auto& block : result.blocks) {
        if (block.arrival - t0 < 0.5 || block.arrival - t0 > param.disturbedAt)
            continue;
        earliest = std::min(earliest, block.arrival - block.end);
        if (param.reportsFollow && block.arrival - t0 > SoundClock::warmUpSeconds) {
            ASSERT_TRUE(block.heard);
            EXPECT_NEAR(*block.heard, block.place, 0.0015) << "at " << block.arrival - t0 << " s";
        }
    }
    if (!param.reportsFollow) {
        EXPECT_NEAR(earliest, 0, 0.002);
    }
    // PulseAudio's reports go on agreeing with the place to the end.
    for (const auto& block : result.blocks) {
        if (param.reportsFollow && block.arrival - t0 > SoundClock::warmUpSeconds) {
            EXPECT_NEAR(*block.heard, block.place, 0.0025) << "at " << block.arrival - t0 << " s";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Recorded, SoundClockTrace,
    ::testing::Values(TraceCase {"pw-quantum", false, 3.0}, TraceCase {"pw-lowlatency", false, 3.0},
        TraceCase {"pw-stall", false, 3.0}, TraceCase {"pa-busy", true, 2.0}),
    [](const auto& info) {
        std::string name = info.param.trace;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

// A device whose clock runs off the host's: the sound is brought back
// within the bound by spread corrections, as many frames as the drift,
// and a clock without drift gets none.
TEST(SoundClock, FollowsDriftOnlyWhereThereIsDrift)
{
    const auto trace = loadTrace("pa-busy");
    for (const double ppm : {0.0, 150.0, -150.0}) {
        SCOPED_TRACE(::testing::Message() << ppm << " ppm");
        const auto lines = repeated(trace, 20, ppm);
        const auto result = replay(lines, true);
        EXPECT_TRUE(result.holes.empty());
        int added = 0;
        for (const auto& correction : result.corrections) {
            added += correction.frames;
            EXPECT_GE(correction.distance, std::abs(correction.frames) / SoundClock::correctionRate);
        }
        const double seconds = lines.back().arrival - lines.front().arrival;
        // What is left within the bound.
        EXPECT_NEAR(added, ppm * 1e-6 * seconds * traceRate, SoundClock::driftBound * traceRate + 48);
        if (ppm == 0) {
            EXPECT_TRUE(result.corrections.empty());
        }
        // Past the first correction, within the bound and the reports' wander.
        for (const auto& block : result.blocks) {
            if (block.arrival - lines.front().arrival > 40) {
                EXPECT_NEAR(*block.heard, block.place, SoundClock::driftBound + 0.002);
            }
        }
    }
}

// A hole the server reports: silence of its size at its place, and what
// follows where the reports put it.
TEST(SoundClock, PutsAReportedHoleAtItsPlace)
{
    auto lines = loadTrace("pa-busy");
    const size_t at = lines.size() / 2;
    const int frames = 4800;
    for (size_t i = at; i < lines.size(); ++i) {
        lines[i].arrival += frames / traceRate;
        *lines[i].heard += frames / traceRate;
    }
    lines.insert(lines.begin() + long(at), TraceLine {true, lines[at].arrival, frames, std::nullopt});
    const auto result = replay(lines, true);
    ASSERT_EQ(result.holes.size(), 1u);
    EXPECT_DOUBLE_EQ(result.holes[0].second, 0.1);
    EXPECT_TRUE(result.corrections.empty());
    const auto& before = result.blocks[at - 1];
    const auto& after = result.blocks[at];
    EXPECT_NEAR(result.holes[0].first, before.end, 1e-9);
    EXPECT_NEAR(after.place, before.end + 0.1, 1e-9);
    EXPECT_NEAR(*after.heard, after.place, 0.0025);
}

// A recording process stopped longer than the server keeps sound (a hung
// disk, a debugger, a paused virtual machine): what the server kept comes in
// a burst, then the sound from the moment it goes on, while the reports lag
// for seconds. The sound lost is one hole of its size, told, and no
// correction: the sound after it lies where it is heard. Stopped for 45 s
// (the recorded stop, made 30 s longer), the hole is 30 s longer, and no
// correction is asked of the resampler (one of that size is beyond what it
// takes).
TEST(SoundClock, SoundLostWhileTheProcessWasStoppedIsAHole)
{
    const auto recorded = loadTrace("pa-stopped");
    ASSERT_GT(recorded.size(), 1000u);
    const double t0 = recorded.front().arrival;
    // The reader goes on where the arrivals leap.
    size_t resumed = 1;
    while (resumed < recorded.size() && recorded[resumed].arrival - recorded[resumed - 1].arrival < 1)
        ++resumed;
    ASSERT_LT(resumed, recorded.size());
    const double stopped = recorded[resumed].arrival - recorded[resumed - 1].arrival;
    std::vector<double> holes;
    for (const double longer : {0.0, 30.0}) {
        SCOPED_TRACE(::testing::Message() << "stopped " << stopped + longer << " s");
        auto lines = recorded;
        for (size_t i = resumed; i < lines.size(); ++i) {
            lines[i].arrival += longer;
            if (lines[i].heard)
                *lines[i].heard += longer;
        }
        const auto result = replay(lines, true);
        EXPECT_TRUE(result.corrections.empty()) << result.corrections.front().frames << " frames over " << result.corrections.front().distance;
        ASSERT_EQ(result.holes.size(), 1u);
        holes.push_back(result.holes[0].second);
        // The hole comes after what the server kept (its 4 MB and what was
        // on the way, about 12 s) and the moments of arrivals that show it.
        const double kept = result.holes[0].first - result.blocks[resumed].place;
        EXPECT_GT(kept, 11.0);
        EXPECT_LT(kept, 12.5 + 2 * SoundClock::holeWindow);
        EXPECT_NEAR(kept + result.holes[0].second, stopped + longer, 2 * SoundClock::holeWindow + 0.05);
        // Before the stop and from a moment after the reader went on, each
        // block arrives as late as before: its sound lies where it was heard.
        double usual = 1e9;
        for (size_t i = 0; i < resumed; ++i) {
            if (lines[i].arrival - t0 > SoundClock::warmUpSeconds)
                usual = std::min(usual, lines[i].arrival - result.blocks[i].end);
        }
        double after = 1e9;
        for (size_t i = resumed; i < lines.size(); ++i) {
            if (lines[i].arrival > lines[resumed].arrival + 1.0)
                after = std::min(after, lines[i].arrival - result.blocks[i].end);
        }
        EXPECT_NEAR(after, usual, 0.01);
    }
    ASSERT_EQ(holes.size(), 2u);
    EXPECT_NEAR(holes[1] - holes[0], 30.0, 0.005);
}
