// The sound benchmarks' test signals and what they find in a recording of
// them: where beeps start, and where a recording of a continuous two-tone
// lost samples, held silence, or both.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace orlentis::bench {

// Finds where beeps start in sound handed over in stretches, each placed at
// its own first sample (mono, 48 kHz): loud sound after at least 50 ms of
// quiet.
class BeepFinder {
public:
    static constexpr int rate = 48000;

    explicit BeepFinder(double offset)
        : m_offset(offset)
    {
    }

    void add(int64_t position, const float* samples, size_t count);
    const std::vector<double>& found() const { return m_found; }

private:
    double m_offset;
    int64_t m_loudAt = std::numeric_limits<int64_t>::min() / 2;
    std::vector<double> m_found;
};

// Two steady tones whose periods are whole numbers of samples with no
// common factor: together they repeat only after `period` samples, so the
// phases of both in a few milliseconds of a recording say which sample of
// the signal that stretch is, up to whole repeats.
struct TwoTone {
    static constexpr int rate = 48000;
    static constexpr int shortPeriod = 41; // about 1171 Hz
    static constexpr int longPeriod = 601; // about 80 Hz
    static constexpr int64_t period = int64_t(shortPeriod) * longPeriod; // about 513 ms
    static constexpr double amplitude = 0.4; // of each

    // The signal's sample `n`.
    static float sample(int64_t n);
};

// A stretch of a recording of TwoTone whose phases were read.
struct TonePlace {
    int64_t at = 0; // its first sample in the recording
    int64_t source = 0; // which sample of the signal that is, counted from the signal's start
    int run = 0; // the same for places with no gap between them
};

// A place where a recording of TwoTone does not go on as the signal does.
struct SoundGap {
    int64_t at = 0; // the recording's sample where it begins
    int64_t source = 0; // the signal's sample that was due there
    int64_t silence = 0; // samples of silence the recording holds there
    double lost = 0; // samples of the signal that are not in the recording (negative: some came twice)

    enum class Kind {
        silenceForLoss, // the silence stands for exactly the samples lost
        silenceWithoutLoss, // silence was put in; nothing was lost
        lossWithoutSilence, // samples are missing and nothing marks it
        mismatch, // silence of another length than the samples lost
    };
    Kind kind() const;
    // The signal's sample after those lost here (`source` where none were).
    int64_t sourceEnd() const;
};

// Gaps less than this far apart in the signal count as one: a stall that
// drops several cycles in a row, read as one gap in one recording and as two
// in another where a little more sound got through between them. The sound
// between such gaps is too short for a sound coder (AAC: frames of 1024
// samples, each coded with the halves of its neighbours) to code apart from
// the silences around it, and distorted enough to be misread by tens of
// milliseconds throughout.
inline constexpr int64_t clusterSpacing = TwoTone::rate / 10; // 100 ms

// Where the gaps of several recordings of TwoTone come within
// `clusterSpacing` of each other in the signal, in any of them: a cluster,
// the same in all of them.
struct GapCluster {
    std::vector<std::vector<SoundGap>> gaps; // by recording, in its order; none where it went on whole

    // One recording's gaps here as one: where the first begins, with the
    // silence and the samples lost of all.
    std::optional<SoundGap> in(size_t recording) const;
};

// The clusters of gaps of `recordings`, in the signal's order.
std::vector<GapCluster> clusterGaps(const std::vector<const std::vector<SoundGap>*>& recordings);

struct TwoToneReading {
    std::vector<TonePlace> places; // in the recording's order; none between two gaps of one of its clusters
    std::vector<SoundGap> gaps;
    int64_t unreadable = 0; // samples between the first and last place in no stretch that could be read
};

// Reads a recording (mono, 48 kHz) of TwoTone that starts somewhere before
// the signal's first sample and may hold silence after its last: finds the
// silences, reads the phases of each stretch between them, and tells each
// place where the signal does not go on as played. The signal's start is
// taken from its first sound; a recording that missed more than half a
// `period` of it counts from the wrong repeat.
TwoToneReading readTwoTone(const std::vector<float>& recording);

// A sample of the signal found in two recordings of it.
struct SharedPlace {
    int64_t at = 0; // in the first
    int64_t otherAt = 0; // in the second
};

// The places of `reading` that `other` holds too, with where `other` has
// them: only where one of its places is that sample of the signal, or lies
// between two of its places with no gap between them.
std::vector<SharedPlace> sharedPlaces(const TwoToneReading& reading, const TwoToneReading& other);

} // namespace orlentis::bench
