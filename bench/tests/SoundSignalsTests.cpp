// A two-tone signal cut and padded as a starved recording path cuts and pads
// it: each place where the recording does not go on as played is found once,
// with the samples lost and the silence held there told apart by the phases.
#include "SoundSignals.h"

#include <gtest/gtest.h>

using orlentis::bench::readTwoTone;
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

// Half a second of silence, the signal with the damage done, a second of silence.
std::vector<float> recording(const std::vector<Damage>& damage, int64_t length)
{
    std::vector<float> out(24000, 0.0f);
    size_t next = 0;
    for (int64_t n = 0; n < length;) {
        if (next < damage.size() && damage[next].source == n) {
            out.insert(out.end(), size_t(damage[next].silence), 0.0f);
            n += damage[next].lost;
            ++next;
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
        EXPECT_NEAR(gap.lost, double(c.damage[i].lost), 1.0);
        EXPECT_EQ(gap.silence, c.damage[i].silence);
        // Where it is, in the recording and in the signal, within a
        // block for a cut that nothing marks.
        const int64_t slack = c.damage[i].silence > 0 ? 0 : 480;
        EXPECT_NEAR(double(gap.at), double(c.damage[i].source + shift), double(slack));
        EXPECT_NEAR(double(gap.source), double(c.damage[i].source), double(slack));
        shift += c.damage[i].silence - c.damage[i].lost;
    }
    // Every place read is the signal's sample it is.
    ASSERT_FALSE(reading.places.empty());
    EXPECT_NEAR(double(reading.places.front().source), double(reading.places.front().at - 24000), 1.0);
}

using Kind = SoundGap::Kind;
INSTANTIATE_TEST_SUITE_P(Cases, TwoToneGaps,
    ::testing::Values(Case {"Whole", {}, {}},
        // A PipeWire quantum lost and told: silence of its size.
        Case {"QuantumLostSilenceOfItsSize", {{30011, 1024, 1024}}, {Kind::silenceForLoss}},
        // Loss longer than half the signal's repeat, padded exactly.
        Case {"LongLossSilenceOfItsSize", {{40000, 20000, 20000}}, {Kind::silenceForLoss}},
        Case {"SilenceWithoutLoss", {{50000, 0, 960}}, {Kind::silenceWithoutLoss}},
        Case {"LossWithoutSilence", {{61234, 1024, 0}}, {Kind::lossWithoutSilence}},
        Case {"ShortLossWithoutSilence", {{61234, 7, 0}}, {Kind::lossWithoutSilence}},
        Case {"MoreLostThanSilence", {{70000, 2048, 1024}}, {Kind::mismatch}},
        Case {"LessLostThanSilence", {{70000, 441, 1024}}, {Kind::mismatch}},
        Case {"SeveralInARow",
            {{20000, 1024, 1024}, {21600, 0, 300}, {90000, 512, 0}, {100001, 2048, 2048}},
            {Kind::silenceForLoss, Kind::silenceWithoutLoss, Kind::lossWithoutSilence, Kind::silenceForLoss}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
