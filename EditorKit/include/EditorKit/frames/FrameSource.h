// Where an export (and the editor's preview) gets its pictures: each output
// frame's inputs gathered in frame order on one thread (sequential
// decoding), then composed into a BGRA picture of the render size on any
// thread.
#pragma once

#include "EditorKit/render/Canvas.h"

#include <cstdint>
#include <memory>

namespace orlentis {

class FrameSource {
public:
    using Prepared = std::shared_ptr<void>;

    virtual ~FrameSource() = default;

    // The inputs of frame `index`, shown at `outputSeconds`; called for
    // increasing indices from one thread. Throws when they cannot be read.
    virtual Prepared prepare(int64_t index, double outputSeconds) = 0;
    // The finished picture (BGRA, premultiplied, the render size) into
    // `out`, reusing its buffer. Thread-safe. Throws when the frame cannot
    // be produced.
    virtual void compose(const Prepared& prepared, render::Canvas& out) = 0;
};

} // namespace orlentis
