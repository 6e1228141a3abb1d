// What the timeline attaches to each kept segment of its video: which tracks
// feed the segment's frames, how its output time maps back to source time,
// and the scene that draws them. Made once with every field and never changed.
#pragma once

#include "EditorKit/render/RenderScene.h"

#include <QList>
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
    // Constant for every instruction: no post-processing, every frame drawn
    // (tweening), never passed through.
    static constexpr bool enablePostProcessing = false;
    static constexpr bool containsTweening = true;
    static constexpr int passthroughTrackID = 0;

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

    // The screen track followed by the camera track when there is one.
    QList<int> requiredSourceTrackIDs() const
    {
        QList<int> ids {trackID};
        if (cameraTrackID)
            ids.append(*cameraTrackID);
        return ids;
    }

    // sourceStart + (compositionTime − start) × speed.
    double sourceTime(double compositionTime) const
    {
        return sourceStart + (compositionTime - timeRange.start) * speed;
    }
};

} // namespace orlentis
