// Waveform peaks (see Waveform.h).
#include "EditorKit/timeline/Waveform.h"

#include "MediaKit/SoundReader.h"

#include <algorithm>
#include <cmath>

namespace orlentis {

namespace {

// Gives 0 for an empty run. A NaN sample is passed over, because std::max returns its first
// argument when the comparison with the second is false.
float peakOf(const float* samples, int64_t count)
{
    float peak = 0;
    for (int64_t i = 0; i < count; ++i)
        peak = std::max(peak, std::abs(samples[i]));
    return peak;
}

// One track's peaks, placed by its offset from the screen track.
void readTrack(const QString& path, double offset, double bucket, std::vector<float>& buckets)
{
    try {
        media::SoundReader reader(path, media::SoundFormat {Waveform::sampleRate, 1, media::SoundFormat::Sample::Float});
        std::vector<float> block(16384);
        // The position is kept as a whole sample number and turned into seconds afresh for each
        // block, so rounding errors don't add up over a long track.
        int64_t position = std::llround(reader.startTime() * Waveform::sampleRate);
        for (;;) {
            const auto got = int64_t(reader.read(block.data(), block.size()));
            if (got <= 0)
                break;
            const double start = double(position) / Waveform::sampleRate + offset;
            Waveform::accumulate(block.data(), got, start, bucket, buckets);
            position += got;
            if (start > double(buckets.size()) * bucket)
                break; // past the last bucket
        }
    } catch (const std::exception&) {
        // What could be read stays; the rest shows as silence.
    }
}

} // namespace

// Cuts the samples into runs that fall into one bucket and raises that bucket to the run's peak.
// Buckets are raised and not overwritten, so successive blocks and both tracks can share them.
// Samples outside the buckets are skipped.
void Waveform::accumulate(const float* samples, int64_t count, double start, double bucket, std::vector<float>& buckets)
{
    const auto n = int64_t(buckets.size());
    int64_t c = 0;
    while (c < count) {
        const double t = start + double(c) / sampleRate;
        const auto index = int64_t(std::trunc(t / bucket));
        // Truncation gives bucket 0 to the last bucket length before zero, so
        // the runs of earlier (ignored) samples end there, not at zero.
        const double boundary = index < 0 ? -bucket : bucket * double(index + 1);
        // The sample at which the next bucket begins, counted from the start of this block. With
        // start 0.2 and bucket 0.5 the boundary is 0.5, so the first run covers 0.3 seconds of
        // samples.
        const auto next = int64_t(std::ceil((boundary - start) * sampleRate));
        // Rounding can put the boundary at or before c; taking at least one sample keeps the loop
        // moving.
        const int64_t end = std::min(std::max(next, c + 1), count);
        if (index >= 0 && index < n)
            buckets[size_t(index)] = std::max(buckets[size_t(index)], peakOf(samples + c, end - c));
        c = end;
    }
}

std::vector<float> Waveform::peaks(const OpenedRecording& recording, double duration, double bucket)
{
    const RecordingManifest& manifest = recording.manifest;
    // A last, partly filled bucket counts as a whole one: 10.2 seconds in buckets of 0.5 give
    // 20.4, so 21.
    const double count = bucket > 0 ? std::ceil(duration / bucket) : 1;
    // NaN and infinity become 1 before the conversion to an integer, which is undefined for them.
    // At least one bucket also means max_element below has an element to point to.
    const auto n = size_t(std::clamp(std::isfinite(count) ? count : 1.0, 1.0, 1e8));
    std::vector<float> buckets(n, 0.0f);
    if (!(bucket > 0))
        return buckets;
    for (const QString& name : {QStringLiteral("system"), QStringLiteral("mic")}) {
        const auto entry = manifest.tracks.constFind(name);
        if (entry == manifest.tracks.constEnd() || !entry->hostStart)
            continue;
        const auto offset = manifest.offset(name);
        const auto path = manifest.trackPath(recording.bundle, name);
        if (offset && path)
            readTrack(*path, *offset, bucket, buckets);
    }
    const float loudest = *std::max_element(buckets.begin(), buckets.end());
    // Both tracks are scaled by their common peak, which keeps their relative loudness. Pure
    // silence stays at zero, where dividing would give NaN.
    if (loudest > 0)
        for (float& value : buckets)
            value /= loudest;
    return buckets;
}

} // namespace orlentis
