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
    // Silence found by a threshold ends a few milliseconds early or late
    // where a sound coder (AAC) or a resampler rang around its edges.
    constexpr double slack = TwoTone::rate * 0.008;
    if (silence == 0)
        return Kind::lossWithoutSilence;
    if (std::abs(lost - double(silence)) <= slack)
        return Kind::silenceForLoss;
    if (std::abs(lost) <= slack)
        return Kind::silenceWithoutLoss;
    return Kind::mismatch;
}

int64_t SoundGap::sourceEnd() const
{
    return source + std::max<int64_t>(0, std::llround(lost));
}

std::optional<SoundGap> GapCluster::in(size_t recording) const
{
    const std::vector<SoundGap>& parts = gaps[recording];
    if (parts.empty())
        return std::nullopt;
    SoundGap joined = parts.front();
    for (size_t i = 1; i < parts.size(); ++i) {
        joined.silence += parts[i].silence;
        joined.lost += parts[i].lost;
    }
    return joined;
}

namespace {

// Which cluster each gap of each recording belongs to, clusters counted in
// the signal's order.
std::vector<std::vector<size_t>> clusterNumbers(const std::vector<const std::vector<SoundGap>*>& recordings)
{
    struct Part {
        size_t recording, index;
        const SoundGap* gap;
    };
    std::vector<Part> parts;
    std::vector<std::vector<size_t>> numbers;
    for (size_t r = 0; r < recordings.size(); ++r) {
        numbers.emplace_back(recordings[r]->size());
        for (size_t i = 0; i < recordings[r]->size(); ++i)
            parts.push_back({r, i, &(*recordings[r])[i]});
    }
    std::stable_sort(parts.begin(), parts.end(), [](const Part& a, const Part& b) { return a.gap->source < b.gap->source; });
    size_t count = 0;
    int64_t end = 0;
    for (const Part& part : parts) {
        if (count == 0 || part.gap->source >= end + clusterSpacing) {
            ++count;
            end = part.gap->sourceEnd();
        }
        numbers[part.recording][part.index] = count - 1;
        end = std::max(end, part.gap->sourceEnd());
    }
    return numbers;
}

} // namespace

std::vector<GapCluster> clusterGaps(const std::vector<const std::vector<SoundGap>*>& recordings)
{
    const auto numbers = clusterNumbers(recordings);
    std::vector<GapCluster> clusters;
    for (const std::vector<size_t>& ofOne : numbers)
        for (const size_t number : ofOne)
            clusters.resize(std::max(clusters.size(), number + 1), GapCluster {std::vector<std::vector<SoundGap>>(recordings.size())});
    // In each recording's order: a misread stretch between gaps may put
    // them out of the signal's order.
    for (size_t r = 0; r < recordings.size(); ++r)
        for (size_t i = 0; i < recordings[r]->size(); ++i)
            clusters[numbers[r][i]].gaps[r].push_back((*recordings[r])[i]);
    return clusters;
}

namespace {

// Below 40 dB under the signal: what a sound coder's ringing leaves around
// a silence is mostly quieter.
constexpr float quiet = 1e-2f;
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
    const auto silenceBetween = [&](const Read& a, const Read& b) {
        int64_t first = 0;
        const int64_t end = a.at + a.length;
        return b.at > end && silenceIn(end, b.at, first) > 0;
    };
    const auto agree = [&](const Read& a, const Read& b) {
        return !silenceBetween(a, b) && std::abs(std::remainder(b.place - a.place - double(b.at - a.at), period)) <= 2;
    };
    // A misread stretch: one whose long tone a coder's distortion (a sound's
    // first milliseconds) moved by a sample points at another repeat of the
    // short tone, tens of milliseconds off. It disagrees with the reads
    // around it, which agree with each other: up to three in a row are left
    // out. The sound starts with the first three reads that agree in a row,
    // and ends with the last three.
    constexpr size_t longestMisread = 3;
    const auto settled = [&](size_t from) { return from + 2 < reads.size() && agree(reads[from], reads[from + 1]) && agree(reads[from + 1], reads[from + 2]); };
    size_t first = 0;
    while (first < longestMisread && !settled(first))
        ++first;
    size_t last = reads.size();
    while (last >= 3 && reads.size() - last < longestMisread && !settled(last - 3))
        --last;
    if (!settled(first) || last < 3 || !settled(last - 3) || first >= last) {
        first = 0;
        last = reads.size();
    }
    std::vector<Read> kept;
    for (size_t i = first; i < last;) {
        if (kept.empty() || agree(kept.back(), reads[i])) {
            kept.push_back(reads[i++]);
            continue;
        }
        size_t resume = i;
        for (size_t j = i + 1; j <= i + longestMisread && j < last; ++j) {
            if (agree(kept.back(), reads[j])) {
                resume = j;
                break;
            }
        }
        if (resume == i)
            kept.push_back(reads[i++]);
        else
            i = resume;
    }
    reads = std::move(kept);

    double source = nearestRepeat(reads.front().place, double(reads.front().at - onset));
    reading.places.push_back({reads.front().at, std::llround(source), 0});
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
        // Silence longer than half the signal's repeat leaves the phases
        // as they would be after a loss a repeat longer or shorter: of those,
        // the nearest to one of the kinds.
        double jump = found - due;
        if (silence > 0) {
            const auto distance = [&](double j) { return std::min(std::abs(double(silence) + j), std::abs(j)); };
            for (const double other : {jump - period, jump + period})
                if (distance(other) < distance(jump))
                    jump = other;
        }
        if (silence > 0 || std::abs(jump) > 2) {
            SoundGap gap;
            gap.at = silence > 0 ? silenceAt : end;
            gap.source = std::llround(source + double(gap.at - before.at));
            gap.silence = silence;
            gap.lost = double(silence) + jump;
            reading.gaps.push_back(gap);
        }
        source = due + jump;
        reading.places.push_back({now.at, std::llround(source), int(reading.gaps.size())});
    }
    // The stretches between the gaps of a cluster may be misread by tens of
    // milliseconds: where they place the signal is trusted nowhere.
    const std::vector<size_t> cluster = clusterNumbers({&reading.gaps}).front();
    std::erase_if(reading.places, [&](const TonePlace& place) {
        const auto run = size_t(place.run);
        return run > 0 && run < cluster.size() && cluster[run - 1] == cluster[run];
    });
    return reading;
}

std::vector<SharedPlace> sharedPlaces(const TwoToneReading& reading, const TwoToneReading& other)
{
    std::vector<TonePlace> others = other.places;
    std::stable_sort(others.begin(), others.end(), [](const TonePlace& a, const TonePlace& b) { return a.source < b.source; });
    std::vector<SharedPlace> shared;
    for (const TonePlace& place : reading.places) {
        const auto after = std::lower_bound(
            others.begin(), others.end(), place.source, [](const TonePlace& p, int64_t source) { return p.source < source; });
        if (after == others.end())
            continue;
        if (after->source == place.source) {
            shared.push_back({place.at, after->at});
            continue;
        }
        if (after == others.begin() || std::prev(after)->run != after->run)
            continue;
        const TonePlace& before = *std::prev(after);
        shared.push_back({place.at, before.at + (place.source - before.source)});
    }
    return shared;
}

} // namespace orlentis::bench
