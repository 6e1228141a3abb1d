// Splitting sound into utterances at its pauses (see SilenceSplitter.h).
#include "speech/SilenceSplitter.h"

#include <algorithm>
#include <cmath>

namespace orlentis {

SilenceSplitter::SilenceSplitter()
    : SilenceSplitter(Settings {})
{
}

SilenceSplitter::SilenceSplitter(Settings settings)
    : m_settings(settings)
    , m_frameLength(std::max(1, int(std::lround(settings.frame * settings.sampleRate))))
{
}

void SilenceSplitter::add(std::span<const int16_t> samples)
{
    for (const int16_t sample : samples) {
        const double value = sample / 32768.0;
        m_sum += value * value;
        if (++m_filled == m_frameLength)
            closeFrame();
    }
    m_samples += int64_t(samples.size());
}

void SilenceSplitter::closeFrame()
{
    m_loudness.push_back(float(10 * std::log10(m_sum / m_filled + 1e-12)));
    m_sum = 0;
    m_filled = 0;
}

QList<SilenceSplitter::Piece> SilenceSplitter::pieces() const
{
    std::vector<float> loudness = m_loudness;
    if (m_filled > 0)
        loudness.push_back(float(10 * std::log10(m_sum / m_filled + 1e-12)));
    const auto frames = int64_t(loudness.size());
    if (frames == 0)
        return {};

    // The threshold sits between the quiet of the room (the 10th percentile
    // of frame loudness) and the voice (the 95th), nearer the quiet side, so
    // that it follows recordings of any level and any background noise. A
    // sound without pauses (as loud at its 10th percentile as at its 95th)
    // is all speech, not all silence.
    std::vector<float> sorted = loudness;
    std::sort(sorted.begin(), sorted.end());
    const float quiet = sorted[size_t(0.10 * double(frames - 1))];
    const float loud = sorted[size_t(0.95 * double(frames - 1))];
    const double threshold = std::max(m_settings.loudnessFloor,
        std::min(quiet + std::max(6.0, 0.3 * (loud - quiet)), loud - 6.0));

    const double frameSeconds = double(m_frameLength) / m_settings.sampleRate;
    const auto toFrames = [&](double seconds) { return int64_t(std::lround(seconds / frameSeconds)); };
    const int64_t bridge = toFrames(m_settings.bridge);
    const int64_t shortest = std::max<int64_t>(1, toFrames(m_settings.shortest));
    const int64_t padding = toFrames(m_settings.padding);
    const int64_t longest = std::max<int64_t>(2, toFrames(m_settings.longest));

    // Loud runs, joined across short quiet gaps; lone clicks left out.
    struct Run {
        int64_t start, end; // frames
    };
    std::vector<Run> runs;
    for (int64_t i = 0; i < frames;) {
        if (loudness[size_t(i)] <= threshold) {
            ++i;
            continue;
        }
        int64_t end = i;
        while (end < frames && loudness[size_t(end)] > threshold)
            ++end;
        if (!runs.empty() && i - runs.back().end <= bridge)
            runs.back().end = end;
        else
            runs.push_back({i, end});
        i = end;
    }
    std::erase_if(runs, [&](const Run& run) { return run.end - run.start < shortest; });

    // Padded, and merged where the padding meets.
    std::vector<Run> padded;
    for (const Run& run : runs) {
        const Run wide {std::max<int64_t>(0, run.start - padding), std::min(frames, run.end + padding)};
        if (!padded.empty() && wide.start <= padded.back().end)
            padded.back().end = wide.end;
        else
            padded.push_back(wide);
    }

    // Over-long pieces cut where they are quietest in their second half.
    QList<Piece> pieces;
    const int64_t frameLength = m_frameLength;
    for (Run run : padded) {
        while (run.end - run.start > longest) {
            const auto from = loudness.begin() + run.start + longest / 2;
            const auto to = loudness.begin() + run.start + longest;
            const int64_t cut = std::min_element(from, to) - loudness.begin();
            pieces.append({run.start * frameLength, cut * frameLength});
            run.start = cut;
        }
        pieces.append({run.start * frameLength, std::min(m_samples, run.end * frameLength)});
    }
    return pieces;
}

} // namespace orlentis
