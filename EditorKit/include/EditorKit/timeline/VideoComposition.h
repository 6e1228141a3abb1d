// How the edited timeline becomes pictures: the output size, the frame rate
// and one render instruction per kept segment, together covering the output
// from zero to its end without gaps.
#pragma once

#include "EditorKit/render/RenderInstruction.h"

#include <QSize>
#include <memory>
#include <vector>

namespace orlentis {

struct VideoComposition {
    QSize renderSize;
    int frameRate = 1; // frames per second; a frame lasts 1/frameRate s
    std::vector<std::shared_ptr<const RenderInstruction>> instructions; // in output order

    double frameDuration() const { return 1.0 / frameRate; }

    // The instruction whose range holds an output time in seconds; a time at
    // or past the end belongs to the last one; nothing without instructions.
    std::shared_ptr<const RenderInstruction> instructionAt(double outputSeconds) const;
};

} // namespace orlentis
