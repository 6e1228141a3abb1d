// Drawing one output frame of an edit (see EditCompositor.h).
#include "EditorKit/render/EditCompositor.h"

namespace orlentis {

namespace {

// Wraps the decoded screen and camera pictures in views that borrow their pixels, and has the
// instruction's scene draw them into the caller's canvas at the source time matching the
// composition time. A missing picture becomes an empty view; without a scene the canvas is left
// untouched.
render::ImageView viewOf(const media::Picture& picture)
{
    return {picture.data.data(), picture.width, picture.height, picture.strides[0]};
}

} // namespace

CompositorError::CompositorError()
    : Error(QStringLiteral("The frame could not be drawn (EditCompositor error 1)."))
{
}

void EditCompositor::compose(const RenderInstruction& instruction, double compositionTime,
    const media::Picture* screen, const media::Picture* camera, render::Canvas& out)
{
    if (!instruction.scene)
        return;
    const render::ImageView screenView = screen ? viewOf(*screen) : render::ImageView {};
    const render::ImageView cameraView = camera ? viewOf(*camera) : render::ImageView {};
    instruction.scene->render(screenView, cameraView, instruction.sourceTime(compositionTime), out);
}

} // namespace orlentis
