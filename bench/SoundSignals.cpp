#include "SoundSignals.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace orlentis::bench {

void BeepFinder::add(int64_t position, const float* samples, size_t count)
{
    for (size_t i = 0; i < count; ++i, ++position) {
        if (std::fabs(samples[i]) < 0.3)
            continue;
        if (position - m_loudAt > rate / 20)
            m_found.push_back(double(position) / rate + m_offset);
        m_loudAt = position;
    }
}

float TwoTone::sample(int64_t n)
{
    // Whole periods left out first: the phases stay exact however long the signal plays.
    const double a = 2 * std::numbers::pi * double(n % shortPeriod) / shortPeriod;
    const double b = 2 * std::numbers::pi * double(n % longPeriod) / longPeriod;
    return float(amplitude * (std::sin(a) + std::sin(b)));
}

SoundGap::Kind SoundGap::kind() const
{
    // Silence found by a threshold may end a few samples early or late
    // where a resampler smoothed its edges.
    constexpr double slack = 4;
    if (silence == 0)
        return Kind::lossWithoutSilence;
    if (std::abs(lost - double(silence)) <= slack)
        return Kind::silenceForLoss;
    if (std::abs(lost) <= slack)
        return Kind::silenceWithoutLoss;
    return Kind::mismatch;
}

namespace {

constexpr float quiet = 1e-3f;
// Fewer quiet samples in a row than this are a zero crossing of the signal.
constexpr int64_t shortestSilence = 8;
constexpr int64_t blockLength = 480;
constexpr int64_t shortestBlock = 240;

struct Stretch {
    int64_t from = 0, to = 0;
};

// Which sample of TwoTone `length` samples from `at` on are, up to whole
// repeats; none where they are not the signal (a cut inside, noise).
std::optional<double> phasePlace(const std::vector<float>& y, int64_t at, int64_t length)
{
    // Least squares on a cosine and a sine of each tone: a few milliseconds
    // hold too little of the long tone for the two to be told apart by
    // correlation alone.
    constexpr double w[2] = {2 * std::numbers::pi / TwoTone::shortPeriod, 2 * std::numbers::pi / TwoTone::longPeriod};
    std::array<std::array<double, 5>, 4> normal {}; // the normal equations, right-hand side last
    for (int64_t j = 0; j < length; ++j) {
        const double basis[4] = {std::cos(w[0] * double(j)), std::sin(w[0] * double(j)), std::cos(w[1] * double(j)), std::sin(w[1] * double(j))};
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c)
                normal[r][c] += basis[r] * basis[c];
            normal[r][4] += basis[r] * y[size_t(at + j)];
        }
    }
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::abs(normal[r][col]) > std::abs(normal[pivot][col]))
                pivot = r;
        std::swap(normal[col], normal[pivot]);
        if (std::abs(normal[col][col]) < 1e-9)
            return std::nullopt;
        for (int r = 0; r < 4; ++r) {
            if (r == col)
                continue;
            const double f = normal[r][col] / normal[col][col];
            for (int c = col; c < 5; ++c)
                normal[r][c] -= f * normal[col][c];
        }
    }
    double x[4];
    for (int r = 0; r < 4; ++r)
        x[r] = normal[r][4] / normal[r][r];
    // A·sin(w(j + n)) = A·sin(wn)·cos(wj) + A·cos(wn)·sin(wj).
    const double shortAmplitude = std::hypot(x[0], x[1]), longAmplitude = std::hypot(x[2], x[3]);
    if (shortAmplitude < 0.05 || longAmplitude < 0.05 || std::abs(shortAmplitude / longAmplitude - 1) > 0.2)
        return std::nullopt;
    double error = 0;
    for (int64_t j = 0; j < length; ++j) {
        const double fitted = x[0] * std::cos(w[0] * double(j)) + x[1] * std::sin(w[0] * double(j)) + x[2] * std::cos(w[1] * double(j))
            + x[3] * std::sin(w[1] * double(j));
        error += (y[size_t(at + j)] - fitted) * (y[size_t(at + j)] - fitted);
    }
    if (std::sqrt(error / double(length)) > 0.05 * shortAmplitude)
        return std::nullopt;
    const auto inPeriod = [](double phase, double w, double period) {
        const double place = std::fmod(phase / w, period);
        return place < 0 ? place + period : place;
    };
    const double fine = inPeriod(std::atan2(x[0], x[1]), w[0], TwoTone::shortPeriod);
    const double coarse = inPeriod(std::atan2(x[2], x[3]), w[1], TwoTone::longPeriod);
    // The repeat of the short tone that the long one's phase points at.
    double best = fine, bestDistance = TwoTone::longPeriod;
    for (int k = 0; k < TwoTone::longPeriod; ++k) {
        const double candidate = fine + double(k) * TwoTone::shortPeriod;
        const double d = std::abs(std::remainder(candidate - coarse, double(TwoTone::longPeriod)));
        if (d < bestDistance) {
            bestDistance = d;
            best = candidate;
        }
    }
    return best;
}

} // namespace

TwoToneReading readTwoTone(const std::vector<float>& y)
{
    const auto total = int64_t(y.size());
    // The silences (quiet runs too long for a zero crossing, or at either
    // end), and the stretches of sound between them.
    std::vector<Stretch> silences, sounds;
    for (int64_t i = 0; i < total;) {
        int64_t end = i;
        while (end < total && std::fabs(y[size_t(end)]) < quiet)
            ++end;
        if (end > i && (end - i >= shortestSilence || i == 0 || end == total))
            silences.push_back({i, end});
        i = std::max(end, i + 1);
    }
    int64_t from = 0;
    for (const Stretch& s : silences) {
        if (s.from > from)
            sounds.push_back({from, s.from});
        from = s.to;
    }
    if (from < total)
        sounds.push_back({from, total});
    TwoToneReading reading;
    if (sounds.empty())
        return reading;
    const int64_t onset = sounds.front().from;

    // The stretches read: blocks from each sound's start on, and one that
    // ends where it ends, so that both sides of every gap are read.
    struct Read {
        int64_t at, length;
        double place; // in [0, period)
    };
    std::vector<Read> reads;
    const auto readBlock = [&](int64_t at, int64_t length) {
        if (const auto place = phasePlace(y, at, length))
            reads.push_back({at, length, *place});
    };
    for (const Stretch& s : sounds) {
        const int64_t length = s.to - s.from;
        if (length < shortestBlock)
            continue;
        if (length < blockLength) {
            readBlock(s.from, length);
            continue;
        }
        for (int64_t at = s.from; at + blockLength <= s.to; at += blockLength)
            readBlock(at, blockLength);
        if (length % blockLength != 0)
            readBlock(s.to - blockLength, blockLength);
    }
    if (reads.empty())
        return reading;
    std::sort(reads.begin(), reads.end(), [](const Read& a, const Read& b) { return a.at < b.at; });

    const auto period = double(TwoTone::period);
    const auto nearestRepeat = [&](double place, double near) { return place + period * std::round((near - place) / period); };
    const auto silenceIn = [&](int64_t from, int64_t to, int64_t& first) {
        int64_t samples = 0;
        first = -1;
        for (const Stretch& s : silences) {
            const int64_t a = std::max(s.from, from), b = std::min(s.to, to);
            if (b > a) {
                samples += b - a;
                if (first < 0)
                    first = a;
            }
        }
        return samples;
    };
    double source = nearestRepeat(reads.front().place, double(reads.front().at - onset));
    reading.places.push_back({reads.front().at, std::llround(source)});
    for (size_t i = 1; i < reads.size(); ++i) {
        const Read& before = reads[i - 1];
        const Read& now = reads[i];
        const double due = source + double(now.at - before.at);
        const double found = nearestRepeat(now.place, due);
        const int64_t end = before.at + before.length;
        int64_t silenceAt = -1;
        const int64_t silence = now.at > end ? silenceIn(end, now.at, silenceAt) : 0;
        if (now.at > end)
            reading.unreadable += now.at - end - silence;
        const double jump = found - due;
        if (silence > 0 || std::abs(jump) > 2) {
            SoundGap gap;
            gap.at = silence > 0 ? silenceAt : end;
            gap.source = std::llround(source + double(gap.at - before.at));
            gap.silence = silence;
            gap.lost = double(silence) + jump;
            reading.gaps.push_back(gap);
        }
        source = found;
        reading.places.push_back({now.at, std::llround(source)});
    }
    return reading;
}

} // namespace orlentis::bench
