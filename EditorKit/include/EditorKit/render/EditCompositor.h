// Drawing one output frame of an edit: the scene of the segment holding the
// output time, at the source time that output time shows, over the decoded
// screen and camera pictures. The preview and the export draw every frame
// this way, each from its own threads (CompositionFrames): a RenderScene may
// be drawn from many threads at once.
#pragma once

#include "EditorKit/render/Canvas.h"
#include "EditorKit/render/RenderInstruction.h"
#include "MediaKit/MediaTypes.h"
#include "OrlentisCore/Error.h"

namespace orlentis {

// An output time that no instruction covers: "The frame could not be drawn
// (EditCompositor error 1)."
class CompositorError : public Error {
public:
    CompositorError();
};

namespace EditCompositor {

// Draws one frame into `out` (of the output size) on the calling thread: the
// instruction's source time for the composition time, and its scene.
// `camera` may be null; so may `screen` where the recording has no screen
// picture (its track could not be read): the background then shows in its
// place.
void compose(const RenderInstruction& instruction, double compositionTime, const media::Picture* screen,
    const media::Picture* camera, render::Canvas& out);

} // namespace EditCompositor

} // namespace orlentis
