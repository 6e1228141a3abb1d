// The compositor that draws every output frame of an edit, for the editor's
// player and for exports.
//
// How to drive it:
//   1. Make one EditCompositor and hand it a RenderContext of the render size
//      with renderContextChanged() (again whenever the size changes). The
//      context hands out the output canvases, recycling those nobody holds.
//   2. For each output frame, build a FrameRequest: its composition time,
//      the RenderInstruction of the segment holding that time, the decoded
//      source frames by track id (the screen frame under the instruction's
//      trackID, the camera frame under cameraTrackID; VideoTrackReader gives
//      them), and a `finish` callback. Call startRequest(); it returns at once.
//   3. `finish` runs exactly once per request, on the compositor's finishing
//      thread, with the composed canvas (BGRA premultiplied, render size), or
//      as cancelled, or with a CompositorError (domain "EditCompositor",
//      code 1) when the instruction, the screen frame or the render context
//      is missing. A missing camera frame only leaves the bubble out.
//   4. Seeking: cancelAllPendingRequests() returns once every request started
//      before it has finished; those not yet drawn finish as cancelled.
//      Cancellations may overlap and nest; requests started after the call
//      returns are drawn normally.
// Frames are drawn one at a time per compositor, in request order. For
// frame-parallel export, use one compositor per worker, or call compose()
// directly from each worker: a RenderScene may be drawn from many threads.
#pragma once

#include "EditorKit/render/Canvas.h"
#include "EditorKit/render/RenderInstruction.h"
#include "MediaKit/VideoTrackReader.h"
#include "OrlentisCore/Error.h"
#include "OrlentisCore/SerialQueue.h"

#include <QHash>
#include <QSize>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace orlentis {

// A frame that could not be composed.
class CompositorError : public Error {
public:
    static constexpr int missingInput = 1; // no instruction, screen frame, render context or canvas
    static constexpr int drawingFailed = 2;

    CompositorError(int code, QString details = {});
    // "EditCompositor"
    static const QString domain;
    int code() const { return m_code; }
    const QString& details() const { return m_details; }

private:
    int m_code;
    QString m_details;
};

// Hands out output canvases of one size, reusing those that came back.
class RenderContext {
public:
    explicit RenderContext(QSize renderSize)
        : m_size(renderSize)
    {
    }
    QSize renderSize() const { return m_size; }
    // A canvas of the render size (its old contents are overwritten by the
    // compositor); null when the size is empty. Thread-safe.
    std::shared_ptr<render::Canvas> newPixelBuffer();

private:
    QSize m_size;
    std::mutex m_mutex;
    std::vector<std::shared_ptr<render::Canvas>> m_pool;
};

struct FrameResult {
    enum class Status { composed,
        cancelled,
        failed };
    Status status = Status::failed;
    std::shared_ptr<render::Canvas> frame; // composed
    std::shared_ptr<const CompositorError> error; // failed
};

struct FrameRequest {
    double compositionTime = 0; // output seconds
    std::shared_ptr<const RenderInstruction> instruction;
    QHash<int, media::VideoFrameRef> sourceFrames; // by track id
    std::function<void(const FrameResult&)> finish;
};

class EditCompositor {
public:
    EditCompositor();
    // Finishes what was started (drawing it), then stops the threads.
    ~EditCompositor();
    EditCompositor(const EditCompositor&) = delete;
    EditCompositor& operator=(const EditCompositor&) = delete;

    // Stored on the rendering thread, so no frame draws while it changes.
    void renderContextChanged(std::shared_ptr<RenderContext> context);
    void startRequest(FrameRequest request);
    void cancelAllPendingRequests();
    // Cancellations under way (for diagnostics and tests).
    qint64 cancellationsInProgress();

    // Draws one frame into `out` (of the output size) at once, on the calling
    // thread: the instruction's source time for the composition time, and
    // its scene. `camera` may be null; so may `screen` where the recording
    // has no screen picture (its track could not be read): the background
    // then shows in its place.
    static void compose(const RenderInstruction& instruction, double compositionTime, const media::Picture* screen,
        const media::Picture* camera, render::Canvas& out);

private:
    void renderRequest(FrameRequest& request);

    // Declared before the queues: they outlive the jobs still queued.
    std::shared_ptr<RenderContext> m_renderContext; // on m_queue only
    std::mutex m_cancellationMutex;
    qint64 m_cancellations = 0; // guarded by m_cancellationMutex
    SerialQueue m_finishing {QStringLiteral("com.orlentis.compositor.finish")};
    SerialQueue m_queue {QStringLiteral("com.orlentis.compositor")};
};

} // namespace orlentis
