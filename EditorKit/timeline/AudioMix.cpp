// Volume envelopes of the audio mix (see AudioMix.h).
#include "EditorKit/timeline/AudioMix.h"

namespace orlentis {

// Turns a base volume and its ramps, walked in list order, into the gain at one moment, holding
// each ramp's end value until the next begins.
float AudioMixInputParameters::gainAt(double seconds) const
{
    float level = volume;
    for (const VolumeRamp& ramp : ramps) {
        const double start = ticks::toSeconds(ramp.range.start);
        if (seconds < start)
            return level;
        const double length = ticks::toSeconds(ramp.range.duration);
        // A ramp without length skips the division and acts as a step to its end value.
        if (length > 0 && seconds < start + length) {
            const double f = (seconds - start) / length;
            return float(ramp.from + (ramp.to - ramp.from) * f);
        }
        level = ramp.to;
    }
    return level;
}

const AudioMixInputParameters* AudioMix::parameters(int trackID) const
{
    for (const auto& p : inputParameters)
        if (p.trackID == trackID)
            return &p;
    return nullptr;
}

} // namespace orlentis
