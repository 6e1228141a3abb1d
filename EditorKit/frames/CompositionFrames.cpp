// Export frames through the compositor (see CompositionFrames.h).
#include "EditorKit/frames/CompositionFrames.h"

#include "EditorKit/render/EditCompositor.h"
#include "MediaKit/VideoTrackReader.h"

#include <QThread>
#include <algorithm>
#include <cmath>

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

    // The frame the track shows at an output time, looked up at `sample`
    // (the middle of the output frame) inside the piece playing at `output`;
    // none in a gap.
    media::VideoFrameRef frameAt(double output, double sample, bool holdFirst)
    {
        // The reader counts a frame up to 1 µs after the time asked for as
        // on screen; asking this much earlier leaves a frame exactly at the
        // time out, so that a frame halfway between two output frames goes
        // to the later one and a piece never shows the frame at its end.
        constexpr double justBefore = 2e-6;
        for (const TrackPiece& piece : track.pieces) {
            const double start = ticks::toSeconds(piece.output.start);
            const double end = ticks::toSeconds(piece.output.end());
            if (output < start || output >= end)
                continue;
            // Past the piece's end lies material cut out or played elsewhere.
            const double at = std::clamp(sample, start, end);
            const double source = ticks::toSeconds(piece.source.start) + (at - start) * piece.speed() - justBefore;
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
    // An output frame stands for the time from its start to the next one's,
    // and shows the recorded frame on screen at its middle: a change lands
    // on the output frame nearest its recorded time, and no frame shows
    // more than half an output frame before its time. Recorded frames come
    // a moment after the capture's ticks, which the output grid meets, so
    // taking the frame on screen at the output frame's start would show
    // nearly every change a whole frame late. A time between frames (a
    // seek) gets the frame an export shows there.
    const double frameLength = 1.0 / std::max(m_timeline.videoComposition.frameRate, 1);
    const double frameStart = std::floor(outputSeconds / frameLength + 1e-6) * frameLength;
    const double sample = frameStart + frameLength / 2;
    if (m_screen)
        inputs->screen = m_screen->frameAt(outputSeconds, sample, true);
    if (m_camera && inputs->instruction && inputs->instruction->cameraTrackID)
        inputs->camera = m_camera->frameAt(outputSeconds, sample, false);
    return inputs;
}

void CompositionFrames::compose(const Prepared& prepared, render::Canvas& out)
{
    const auto& inputs = *static_cast<const Inputs*>(prepared.get());
    if (!inputs.instruction)
        throw CompositorError();
    const QSize size = m_timeline.videoComposition.renderSize;
    if (out.width() != size.width() || out.height() != size.height())
        out = render::Canvas(size.width(), size.height());
    // No screen picture: the screen track has nothing at this time (it
    // could not be read); the frame is drawn without it.
    EditCompositor::compose(*inputs.instruction, inputs.time, inputs.screen.get(), inputs.camera.get(), out);
}

} // namespace orlentis
