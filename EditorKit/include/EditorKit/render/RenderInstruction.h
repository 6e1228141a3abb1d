// What the timeline attaches to each kept segment of its video: which tracks
// feed the segment's frames, how its output time maps back to source time,
// and the scene that draws them. Made once with every field and never changed.
#pragma once

#include "EditorKit/render/RenderScene.h"

#include <memory>
#include <optional>

namespace orlentis {

// A stretch of output time in seconds.
struct TimeRange {
    double start = 0;
    double duration = 0;

    double end() const { return start + duration; }
    // Start included, end excluded.
    bool contains(double time) const { return start <= time && time < end(); }
    bool operator==(const TimeRange&) const = default;
};

struct RenderInstruction {
    TimeRange timeRange; // the segment's output time
    int trackID = 0; // the screen track
    std::optional<int> cameraTrackID; // absent when the camera is not shown
    double sourceStart = 0; // source time at the segment's first output frame
    double speed = 1; // source seconds per output second
    std::shared_ptr<const RenderScene> scene;

    RenderInstruction(TimeRange timeRange, int trackID, std::optional<int> cameraTrackID, double sourceStart,
        double speed, std::shared_ptr<const RenderScene> scene)
        : timeRange(timeRange)
        , trackID(trackID)
        , cameraTrackID(cameraTrackID)
        , sourceStart(sourceStart)
        , speed(speed)
        , scene(std::move(scene))
    {
    }

    // sourceStart + (compositionTime − start) × speed.
    double sourceTime(double compositionTime) const
    {
        return sourceStart + (compositionTime - timeRange.start) * speed;
    }
};

} // namespace orlentis
