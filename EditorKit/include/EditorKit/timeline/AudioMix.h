// The levels of the edited timeline's sound tracks: one set of input
// parameters per track, a starting volume and linear volume ramps on the
// output timeline. Evaluated sample by sample by the audio renderer.
#pragma once

#include "EditorKit/timeline/Ticks.h"

#include <vector>

namespace orlentis {

struct VolumeRamp {
    TickRange range;
    float from = 1;
    float to = 1;

    bool operator==(const VolumeRamp&) const = default;
};

struct AudioMixInputParameters {
    int trackID = 0;
    float volume = 1; // from output time zero
    std::vector<VolumeRamp> ramps; // in time order, not overlapping

    // The level at an output time in seconds: the volume until the first
    // ramp, each ramp's line across it, and a ramp's end level after it.
    float gainAt(double seconds) const;

    bool operator==(const AudioMixInputParameters&) const = default;
};

struct AudioMix {
    std::vector<AudioMixInputParameters> inputParameters;

    // The parameters of a track, or nothing when the mix leaves it as it is.
    const AudioMixInputParameters* parameters(int trackID) const;

    bool operator==(const AudioMix&) const = default;
};

} // namespace orlentis
