// A two-tone signal cut and padded as a starved recording path cuts and pads
// it: each place where the recording does not go on as played is found once,
// with the samples lost and the silence held there told apart by the phases;
// and two recordings of one playing, each cut, padded and coded its own way,
// read as the offset between them and as the same gaps.
#include "SoundSignals.h"

#include "MediaKit/SoundReader.h"
#include "RecorderKit/TrackWriter.h"
#include "RecordingBundle/TrackName.h"

#include <QTemporaryDir>
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

using orlentis::bench::clusterGaps;
using orlentis::bench::readTwoTone;
using orlentis::bench::sharedPlaces;
using orlentis::bench::SoundGap;
using orlentis::bench::TwoTone;

namespace {

// What happened at one place of the signal on its way into the recording.
struct Damage {
    int64_t source; // the signal's sample where it happened
    int64_t lost; // samples of the signal dropped from there on
    int64_t silence; // zero samples put in there
};

struct Case {
    const char* name;
    std::vector<Damage> damage;
    std::vector<SoundGap::Kind> kinds;
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

// `lead` samples of silence, the signal with the damage done, a second of
// silence; with `misread`, the long tone a sample late over that stretch of
// the signal, as a coder's distortion may leave it (the rest is whole).
std::vector<float> recording(const std::vector<Damage>& damage, int64_t length, std::pair<int64_t, int64_t> misread = {}, int64_t lead = 24000)
{
    std::vector<float> out(size_t(lead), 0.0f);
    size_t next = 0;
    for (int64_t n = 0; n < length;) {
        if (next < damage.size() && damage[next].source == n) {
            out.insert(out.end(), size_t(damage[next].silence), 0.0f);
            n += damage[next].lost;
            ++next;
            continue;
        }
        if (n >= misread.first && n < misread.second) {
            const double shortTone = std::sin(2 * std::numbers::pi * double(n % TwoTone::shortPeriod) / TwoTone::shortPeriod);
            const double longTone = std::sin(2 * std::numbers::pi * double((n + 1) % TwoTone::longPeriod) / TwoTone::longPeriod);
            out.push_back(float(TwoTone::amplitude * (shortTone + longTone)));
            ++n;
            continue;
        }
        out.push_back(TwoTone::sample(n++));
    }
    out.insert(out.end(), 48000, 0.0f);
    return out;
}

class TwoToneGaps : public ::testing::TestWithParam<Case> { };

TEST_P(TwoToneGaps, TellsLostSamplesFromInsertedSilence)
{
    const Case& c = GetParam();
    const auto reading = readTwoTone(recording(c.damage, 3 * TwoTone::rate));
    ASSERT_EQ(reading.gaps.size(), c.damage.size());
    int64_t shift = 24000; // where the signal's sample n lies in the recording, less n
    for (size_t i = 0; i < c.damage.size(); ++i) {
        SCOPED_TRACE(i);
        const SoundGap& gap = reading.gaps[i];
        EXPECT_EQ(gap.kind(), c.kinds[i]);
        // The signal's own samples next to a silence may be as quiet: they
        // count to it, and so to the samples lost there.
        EXPECT_NEAR(gap.lost, double(c.damage[i].lost), c.damage[i].silence > 0 ? 8.0 : 1.0);
        EXPECT_NEAR(double(gap.silence), double(c.damage[i].silence), 8.0);
        // Where it is, in the recording and in the signal, within a
        // block for a cut that nothing marks.
        const int64_t slack = c.damage[i].silence > 0 ? 8 : 480;
        EXPECT_NEAR(double(gap.at), double(c.damage[i].source + shift), double(slack));
        EXPECT_NEAR(double(gap.source), double(c.damage[i].source), double(slack));
        shift += c.damage[i].silence - c.damage[i].lost;
    }
    // Every place read is the signal's sample it is.
    ASSERT_FALSE(reading.places.empty());
    EXPECT_NEAR(double(reading.places.front().source), double(reading.places.front().at - 24000), 1.0);
}

// Stretches whose long tone is a sample off, as a sound coder leaves the
// first milliseconds of a sound, in the middle, at the start and at the end:
// read, they would point tens of milliseconds away; they are no gap.
TEST(TwoToneGaps, AStretchMisreadIsNoGap)
{
    for (const auto& misread : std::vector<std::pair<int64_t, int64_t>> {{4700, 5400}, {0, 700}, {3 * 48000 - 700, 3 * 48000}}) {
        SCOPED_TRACE(misread.first);
        const auto reading = readTwoTone(recording({}, 3 * TwoTone::rate, misread));
        EXPECT_TRUE(reading.gaps.empty()) << reading.gaps.size() << " gaps, the first at " << reading.gaps.front().at;
        EXPECT_LT(reading.unreadable, 2000);
    }
}

// Two recordings of one playing of the signal, the microphone's and the
// system sound's, each damaged at one stall of the output as its own path
// and coder leave it: both must read as the same gaps there, and as the
// offset between them everywhere else.
struct TrackCase {
    const char* name;
    std::vector<Damage> damage, otherDamage;
    std::pair<int64_t, int64_t> misread, otherMisread;
    int64_t offset; // samples the other recording has each sample of the signal later
};

void PrintTo(const TrackCase& c, std::ostream* out)
{
    *out << c.name;
}

class TwoTracks : public ::testing::TestWithParam<TrackCase> { };
using Kind = SoundGap::Kind;

TEST_P(TwoTracks, ReadTheirOffsetAndTheSameGaps)
{
    const TrackCase& c = GetParam();
    const int64_t length = 3 * TwoTone::rate;
    const auto reading = readTwoTone(recording(c.damage, length, c.misread));
    const auto other = readTwoTone(recording(c.otherDamage, length, c.otherMisread, 24000 + c.offset));

    const auto shared = sharedPlaces(reading, other);
    // All but the places next to the stall, before and after it.
    EXPECT_GT(shared.size(), reading.places.size() - 10);
    ASSERT_FALSE(shared.empty());
    EXPECT_LT(shared.front().at, 24000 + TwoTone::rate / 10);
    EXPECT_GT(shared.back().at, 24000 + length - TwoTone::rate / 10);
    for (const auto& place : shared)
        ASSERT_NEAR(double(place.otherAt - place.at), double(c.offset), 2.0) << "at " << place.at;

    const auto clusters = clusterGaps({&reading.gaps, &other.gaps});
    ASSERT_EQ(clusters.size(), 1u);
    const auto gap = clusters.front().in(0), otherGap = clusters.front().in(1);
    ASSERT_TRUE(gap && otherGap);
    EXPECT_EQ(gap->kind(), otherGap->kind());
    EXPECT_NEAR(gap->lost - double(gap->silence), otherGap->lost - double(otherGap->silence), 2.0);
}

INSTANTIATE_TEST_SUITE_P(Stalls, TwoTracks,
    ::testing::Values(
        // Two cycles dropped 26 ms apart, a little later in the other track,
        // the sound between them misread in the first.
        TrackCase {"MisreadBetweenTwoGaps", {{100000, 256, 256}, {101500, 0, 512}}, {{100020, 256, 256}, {101480, 0, 512}}, {100256, 101500}, {}, 0},
        // 57 ms of sound between them, misread throughout in the first.
        TrackCase {"MisreadSoundBetweenTwoStalls", {{100000, 256, 256}, {103000, 0, 512}}, {{100000, 256, 256}, {103000, 0, 512}}, {100256, 103000}, {}, 0},
        // 4 ms of sound between them, too little to read: one gap in the
        // first track; 8 ms in the other, misread there: two.
        TrackCase {"OneGapInOneTrackTwoInTheOther", {{100000, 256, 256}, {100456, 256, 256}}, {{100000, 256, 256}, {100656, 256, 256}}, {},
            {100256, 100656}, 0},
        // The last 29 ms before a silence misread in one track, the first
        // 29 ms after it in the other.
        TrackCase {"MisreadAroundASilence", {{120000, 0, 960}}, {{120000, 0, 960}}, {118600, 120000}, {120000, 121400}, 0},
        // The other track 3 ms later throughout.
        TrackCase {"ALaterTrack", {{100000, 256, 256}, {101000, 256, 256}}, {{100000, 256, 256}, {101000, 256, 256}}, {100256, 101000}, {}, 144}),
    [](const ::testing::TestParamInfo<TrackCase>& info) { return std::string(info.param.name); });

// `samples` as the recorder writes a sound track (AAC, two channels, in
// blocks of 10 ms), read back as one channel.
std::vector<float> coded(const std::vector<float>& samples, const QString& path)
{
    using namespace orlentis;
    TrackWriter writer(TrackName::system, path, TrackWriter::Kind::audio());
    constexpr size_t block = 480;
    for (size_t at = 0; at < samples.size(); at += block) {
        auto sound = std::make_shared<CapturedSound>();
        sound->sampleRate = TwoTone::rate;
        sound->channels = 2;
        for (size_t i = at; i < std::min(samples.size(), at + block); ++i)
            sound->samples.insert(sound->samples.end(), 2, samples[i]);
        writer.append(MediaSample::audio(std::move(sound), double(at) / TwoTone::rate));
        // Written as it comes, as a live capture is: none of it dropped for waiting.
        if (at % (100 * block) == 0)
            writer.queue().sync([] {});
    }
    writer.finish(std::nullopt);
    media::SoundReader reader(path, {TwoTone::rate, 1, media::SoundFormat::Sample::Float});
    std::vector<float> out(samples.size() + size_t(TwoTone::rate));
    out.resize(reader.read(out.data(), out.size()));
    return out;
}

// Stalls of a busy machine's output as both tracks hear them, each track
// coded by the recorder's own writer, the microphone's 137 samples later: the
// coder misreads the sound between the gaps of a stall in one track and not
// in the other, or elsewhere.
TEST(TwoTracks, CodedAsTheRecorderCodesThem)
{
    const std::vector<Damage> stalls {// Cycles dropped and silenced, a few milliseconds of sound between.
        {48000, 256, 256}, {49280, 256, 256}, {50048, 512, 512}, {51760, 256, 256},
        // Silences where nothing was lost, 43 ms apart.
        {96000, 0, 256}, {98050, 0, 512},
        // Cycles dropped and silenced, 56 ms apart.
        {144000, 256, 256}, {146956, 256, 256},
        // One quantum.
        {192000, 1024, 1024},
        // Silence where nothing was lost.
        {240000, 0, 960}};
    const std::vector<Kind> kinds {Kind::silenceForLoss, Kind::silenceWithoutLoss, Kind::silenceForLoss, Kind::silenceForLoss, Kind::silenceWithoutLoss};
    constexpr int64_t later = 137;
    QTemporaryDir dir;
    const auto system = readTwoTone(coded(recording(stalls, 6 * TwoTone::rate), dir.filePath(QStringLiteral("system.mov"))));
    const auto mic = readTwoTone(coded(recording(stalls, 6 * TwoTone::rate, {}, 24000 + later), dir.filePath(QStringLiteral("mic.mov"))));

    const auto shared = sharedPlaces(system, mic);
    EXPECT_GT(shared.size(), system.places.size() - 40);
    for (const auto& place : shared)
        ASSERT_NEAR(double(place.otherAt - place.at), double(later), 2.0) << "at " << place.at;
    const auto clusters = clusterGaps({&system.gaps, &mic.gaps});
    ASSERT_EQ(clusters.size(), kinds.size());
    for (size_t i = 0; i < kinds.size(); ++i) {
        SCOPED_TRACE(i);
        const auto gap = clusters[i].in(0), otherGap = clusters[i].in(1);
        ASSERT_TRUE(gap && otherGap);
        EXPECT_EQ(gap->kind(), kinds[i]);
        EXPECT_EQ(otherGap->kind(), kinds[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TwoToneGaps,
    ::testing::Values(Case {"Whole", {}, {}},
        // A PipeWire quantum lost and told: silence of its size.
        Case {"QuantumLostSilenceOfItsSize", {{30011, 1024, 1024}}, {Kind::silenceForLoss}},
        // Loss longer than half the signal's repeat, padded exactly.
        Case {"LongLossSilenceOfItsSize", {{40000, 20000, 20000}}, {Kind::silenceForLoss}},
        Case {"SilenceWithoutLoss", {{50000, 0, 960}}, {Kind::silenceWithoutLoss}},
        // Longer than half the signal's repeat.
        Case {"LongSilenceWithoutLoss", {{50000, 0, 14400}}, {Kind::silenceWithoutLoss}},
        Case {"LossWithoutSilence", {{61234, 1024, 0}}, {Kind::lossWithoutSilence}},
        Case {"ShortLossWithoutSilence", {{61234, 7, 0}}, {Kind::lossWithoutSilence}},
        Case {"MoreLostThanSilence", {{70000, 2048, 1024}}, {Kind::mismatch}},
        Case {"LessLostThanSilence", {{70000, 441, 1024}}, {Kind::mismatch}},
        Case {"SeveralInARow",
            {{20000, 1024, 1024}, {21600, 0, 960}, {90000, 512, 0}, {100001, 2048, 2048}},
            {Kind::silenceForLoss, Kind::silenceWithoutLoss, Kind::lossWithoutSilence, Kind::silenceForLoss}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
