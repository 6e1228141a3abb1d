// Drawing frame requests on a serial thread (see EditCompositor.h).
#include "render/EditCompositor.h"

namespace orlentis {

namespace {

render::ImageView viewOf(const media::Picture& picture)
{
    return {picture.pixels.data(), picture.width, picture.height, picture.stride};
}

} // namespace

const QString CompositorError::domain = QStringLiteral("EditCompositor");

CompositorError::CompositorError(int code, QString details)
    : Error(QStringLiteral("The frame could not be drawn (%1 error %2).").arg(domain).arg(code))
    , m_code(code)
    , m_details(std::move(details))
{
}

std::shared_ptr<render::Canvas> RenderContext::newPixelBuffer()
{
    if (m_size.isEmpty())
        return nullptr;
    std::lock_guard lock(m_mutex);
    for (const auto& canvas : m_pool) {
        if (canvas.use_count() == 1)
            return canvas;
    }
    auto canvas = std::make_shared<render::Canvas>(m_size.width(), m_size.height());
    // Keep a few for reuse; beyond that, canvases are simply released.
    if (m_pool.size() < 8)
        m_pool.push_back(canvas);
    return canvas;
}

EditCompositor::EditCompositor() = default;

EditCompositor::~EditCompositor()
{
    m_queue.sync([] {});
    m_finishing.sync([] {});
}

void EditCompositor::renderContextChanged(std::shared_ptr<RenderContext> context)
{
    m_queue.sync([&] { m_renderContext = std::move(context); });
}

void EditCompositor::startRequest(FrameRequest request)
{
    m_queue.async([this, request = std::move(request)]() mutable { renderRequest(request); });
}

void EditCompositor::cancelAllPendingRequests()
{
    {
        std::lock_guard lock(m_cancellationMutex);
        ++m_cancellations;
    }
    m_queue.sync([] {});
    m_finishing.sync([] {});
    std::lock_guard lock(m_cancellationMutex);
    --m_cancellations;
}

qint64 EditCompositor::cancellationsInProgress()
{
    std::lock_guard lock(m_cancellationMutex);
    return m_cancellations;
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

void EditCompositor::renderRequest(FrameRequest& request)
{
    const auto finish = [this, &request](FrameResult result) {
        m_finishing.async([finish = std::move(request.finish), result = std::move(result)] {
            if (finish)
                finish(result);
        });
    };
    {
        std::lock_guard lock(m_cancellationMutex);
        if (m_cancellations > 0) {
            finish({FrameResult::Status::cancelled, nullptr, nullptr});
            return;
        }
    }
    const auto fail = [&](int code, QString details) {
        finish({FrameResult::Status::failed, nullptr, std::make_shared<const CompositorError>(code, std::move(details))});
    };
    const std::shared_ptr<const RenderInstruction>& instruction = request.instruction;
    const media::VideoFrameRef screen = instruction ? request.sourceFrames.value(instruction->trackID) : nullptr;
    std::shared_ptr<render::Canvas> canvas = m_renderContext ? m_renderContext->newPixelBuffer() : nullptr;
    if (!instruction || !instruction->scene || !screen || !canvas) {
        fail(CompositorError::missingInput, {});
        return;
    }
    // A missing camera frame only drops the bubble.
    media::VideoFrameRef camera;
    if (instruction->cameraTrackID)
        camera = request.sourceFrames.value(*instruction->cameraTrackID);
    try {
        compose(*instruction, request.compositionTime, screen.get(), camera.get(), *canvas);
    } catch (const std::exception& error) {
        fail(CompositorError::drawingFailed, QString::fromUtf8(error.what()));
        return;
    }
    finish({FrameResult::Status::composed, std::move(canvas), nullptr});
}

} // namespace orlentis
