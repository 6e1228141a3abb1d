// Export frames through the compositor (see CompositionFrames.h).
#include "EditorKit/export/CompositionFrames.h"

#include "render/EditCompositor.h"
#include "MediaKit/VideoTrackReader.h"

#include <QThread>

namespace orlentis {

namespace {

struct Inputs {
    double time = 0;
    std::shared_ptr<const RenderInstruction> instruction;
    media::VideoFrameRef screen;
    media::VideoFrameRef camera;
};

} // namespace

// One video track of the composition and the reader of its file.
struct CompositionFrames::Track {
    const CompositionTrack& track;
    media::VideoTrackReader reader;
    double fileStart; // the reader counts from the file's first time
    double firstFrame; // the track's first frame, on the file's clock

    Track(const CompositionTrack& track, media::VideoTrackReader::Options options)
        : track(track)
        , reader(track.path, options)
        , fileStart(reader.info().start)
        , firstFrame(reader.info().video ? reader.info().video->start : fileStart)
    {
    }

    // The frame the track shows at an output time; none in a gap.
    media::VideoFrameRef frameAt(double output, bool holdFirst)
    {
        for (const TrackPiece& piece : track.pieces) {
            const double start = ticks::toSeconds(piece.output.start);
            const double end = ticks::toSeconds(piece.output.end());
            if (output < start || output >= end)
                continue;
            const double source = ticks::toSeconds(piece.source.start) + (output - start) * piece.speed();
            // A screen whose first frame came a moment after its start shows
            // that frame until then, rather than failing the export.
            return reader.frameAt((holdFirst ? std::max(source, firstFrame) : source) - fileStart);
        }
        return nullptr;
    }
};

CompositionFrames::CompositionFrames(const EditTimeline& timeline)
    : m_timeline(timeline)
{
    const bool big = QThread::idealThreadCount() >= 4;
    // A track without pieces (a screen that could not be read) is never opened.
    for (const CompositionTrack& track : timeline.composition.tracks()) {
        if (track.isEmpty())
            continue;
        if (track.kind == CompositionTrack::Kind::screen && !m_screen)
            m_screen = std::make_unique<Track>(track, media::VideoTrackReader::Options {big ? 2 : 1, true});
        else if (track.kind == CompositionTrack::Kind::camera && !m_camera)
            m_camera = std::make_unique<Track>(track, media::VideoTrackReader::Options {1, false});
    }
}

CompositionFrames::~CompositionFrames() = default;

FrameSource::Prepared CompositionFrames::prepare(int64_t, double outputSeconds)
{
    auto inputs = std::make_shared<Inputs>();
    inputs->time = outputSeconds;
    inputs->instruction = m_timeline.videoComposition.instructionAt(outputSeconds);
    if (m_screen)
        inputs->screen = m_screen->frameAt(outputSeconds, true);
    if (m_camera && inputs->instruction && inputs->instruction->cameraTrackID)
        inputs->camera = m_camera->frameAt(outputSeconds, false);
    return inputs;
}

void CompositionFrames::compose(const Prepared& prepared, render::Canvas& out)
{
    const auto& inputs = *static_cast<const Inputs*>(prepared.get());
    if (!inputs.instruction)
        throw CompositorError(CompositorError::missingInput);
    const QSize size = m_timeline.videoComposition.renderSize;
    if (out.width() != size.width() || out.height() != size.height())
        out = render::Canvas(size.width(), size.height());
    // No screen picture: the screen track has nothing at this time (it
    // could not be read); the frame is drawn without it.
    EditCompositor::compose(*inputs.instruction, inputs.time, inputs.screen.get(), inputs.camera.get(), out);
}

} // namespace orlentis
