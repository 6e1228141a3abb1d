// A picture of a recording's loudness for the editor's timeline: one peak
// level per fixed bucket of source time, 0…1, from the recorded system sound
// and microphone together, the loudest bucket scaled to 1.
#pragma once

#include "RecordingBundle/OpenedRecording.h"

#include <vector>

namespace orlentis {

class Waveform {
public:
    Waveform() = delete;

    // The sound is read at this rate, mixed down to one channel.
    static constexpr int sampleRate = 8000;

    // ceil(duration / bucket) values (at least one); all 0 when nothing could
    // be read or nothing is audible. Never throws; blocks while decoding.
    static std::vector<float> peaks(const OpenedRecording& recording, double duration, double bucket);

    // Adds the peaks of `samples` (mono, the first at `start` seconds of
    // source time) into `buckets`, each keeping the larger value.
    static void accumulate(const float* samples, int64_t count, double start, double bucket, std::vector<float>& buckets);
};

} // namespace orlentis
