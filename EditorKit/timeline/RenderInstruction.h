// What the frame compositor needs for the output frames of one kept segment:
// the output range it covers, the tracks to read, how output time maps back
// to source time, and the scene that draws the frames.
#pragma once

#include "EditorKit/timeline/Ticks.h"

#include <memory>
#include <optional>
#include <vector>

namespace orlentis {

class RenderScene;

struct RenderInstruction {
    TimeRange timeRange; // output time
    int trackID = 0; // the screen's composition track
    std::optional<int> cameraTrackID;
    std::vector<int> requiredSourceTrackIDs; // screen, then camera when there is one
    int passthroughTrackID = 0; // never: every frame is composed
    bool enablePostProcessing = false;
    bool containsTweening = true;
    double sourceStart = 0; // source seconds at the segment's first output frame
    double speed = 1; // source seconds per output second
    std::shared_ptr<const RenderScene> scene; // shared by every instruction of a timeline

    // The source time shown at an output time (seconds) inside the segment.
    double sourceTime(double outputSeconds) const
    {
        return sourceStart + (outputSeconds - ticks::toSeconds(timeRange.start)) * speed;
    }
};

} // namespace orlentis
