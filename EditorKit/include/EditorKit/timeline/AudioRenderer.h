// The sound of the edited timeline as 48 kHz stereo float: every sound track
// of the composition read from its file, placed by time (silence where a
// track has nothing), stretched without changing pitch where a segment plays
// faster or slower, each piece exactly as long as its place on the timeline,
// levelled by the audio mix and summed, limited to ±1. Sequential rendering
// is cheap; seek() moves anywhere (the editor's player scrubs with it). One
// thread at a time.
#pragma once

#include "EditorKit/timeline/AudioMix.h"
#include "EditorKit/timeline/Composition.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace orlentis {

struct EditTimeline;

class AudioRenderer {
public:
    static constexpr int sampleRate = ticks::sampleRate;
    static constexpr int channels = 2;

    // Opens each file when it is first needed; a file that cannot be read
    // plays as silence.
    explicit AudioRenderer(const EditTimeline& timeline);
    AudioRenderer(Composition composition, std::optional<AudioMix> mix, Ticks duration);
    ~AudioRenderer();
    AudioRenderer(const AudioRenderer&) = delete;
    AudioRenderer& operator=(const AudioRenderer&) = delete;

    // Whether any track makes a sound at all.
    bool hasSound() const;
    // The output's length in sample frames.
    int64_t frameCount() const;
    // The sample frame the next render() starts at.
    int64_t position() const;
    void seek(int64_t frame);

    // The next `frames` sample frames (interleaved) into `out`; returns how
    // many were rendered: fewer at the output's end, 0 after it.
    int render(float* out, int frames);

private:
    struct Track;
    std::vector<std::unique_ptr<Track>> m_tracks;
    int64_t m_frameCount = 0;
    int64_t m_position = 0;
    std::vector<float> m_scratch;
};

} // namespace orlentis
