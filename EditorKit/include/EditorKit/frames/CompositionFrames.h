// The pictures of an edited timeline for export and preview: each output
// frame's screen and camera frames (those on screen at the middle of the
// output frame) read in one forward pass (no seek per frame), then drawn by
// the frame compositor with the segment's render scene.
#pragma once

#include "EditorKit/frames/FrameSource.h"
#include "EditorKit/timeline/EditTimeline.h"

#include <memory>

namespace orlentis {

class CompositionFrames : public FrameSource {
public:
    // Opens the screen's (and the shown camera's) file. Throws MediaError.
    explicit CompositionFrames(const EditTimeline& timeline);
    ~CompositionFrames() override;

    Prepared prepare(int64_t index, double outputSeconds) override;
    void compose(const Prepared& prepared, render::Canvas& out) override;

private:
    struct Track;
    const EditTimeline& m_timeline;
    std::unique_ptr<Track> m_screen;
    std::unique_ptr<Track> m_camera;
};

} // namespace orlentis
