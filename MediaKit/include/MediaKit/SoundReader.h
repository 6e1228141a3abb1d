// Reads the sound of a local movie or sound file as interleaved samples in
// the layout the caller asks for (rate, channels, float or 16-bit), from the
// start or from any time, to the sample. For exporting a recording's sound
// and for speech recognition; pictures are MediaReader's business.
#pragma once

#include "MediaKit/MediaError.h"

#include <QString>
#include <cstddef>
#include <memory>

namespace orlentis::media {

struct SoundFormat {
    int sampleRate = 48000;
    int channels = 2;
    enum class Sample { Float,
        Int16 } sample
        = Sample::Float;
};

class SoundReader {
public:
    // Opens the file's first sound track. Throws MediaError with FFmpeg's
    // text when the file cannot be read, has no sound or the format asked
    // for is not a layout (no channels, no rate).
    SoundReader(const QString& path, SoundFormat format);
    ~SoundReader();
    SoundReader(const SoundReader&) = delete;
    SoundReader& operator=(const SoundReader&) = delete;

    const SoundFormat& format() const;

    // Seconds of sound in the track.
    double duration() const;
    // The time of the first sample on the file's own clock, in seconds.
    // Every other time of this reader is on that clock too.
    double startTime() const;

    // The next read starts with the sample at `seconds` (on the file's
    // clock; a time before the first sample reads from the first sample),
    // exact to the sample of the asked rate. Throws MediaError.
    void seek(double seconds);

    // Fills `interleaved` with up to `maxFrames` sample frames (one sample per
    // channel each) and returns how many it wrote: fewer than `maxFrames`
    // only at the end, 0 after it. Throws MediaError when decoding fails.
    size_t read(void* interleaved, size_t maxFrames);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace orlentis::media
