// The pictures of an export (see ExportFrames.h).
#include "EditorKit/testing/ExportFrames.h"

#include "EditorKit/export/RecordingExporter.h"
#include "EditorKit/frames/CompositionFrames.h"
#include "EditorKit/render/RenderScene.h"
#include "EditorKit/render/SceneResources.h"
#include "EditorKit/timeline/EditTimeline.h"
#include "MediaKit/MediaReader.h"
#include "MediaKit/testing/TestMovie.h"
#include "OrlentisCore/Error.h"
#include "RecordingBundle/OpenedRecording.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cmath>

namespace orlentis {

// Renders an edited recording picture by picture into a raw file of four-byte pixels, and later
// scores an encoded movie against that file. The raw file has no header, so the comparison relies
// on the size and count the writer returned to tell where each picture begins and how many there
// are. Both walk the pictures in order, so picture k of the movie is held against picture k of the
// file.
ExportFrames writeExportFrames(const QString& bundle, const EditModel& edit, const ExportSettings& settings, const QString& path)
{
    const OpenedRecording recording = OpenedRecording::read(bundle);
    const auto scene = std::make_shared<const RenderScene>(recording, edit, SceneResources(recording), std::nullopt);
    ExportFrames written;
    written.size = settings.renderSize(edit.canvasSize(recording.manifest.source.pixelSize));
    // Clamped in 64 bits before the narrowing to int, so an outsized rate in the manifest can't
    // wrap: 5000 becomes 1000, and -1 becomes 0.
    written.fps = settings.frameRate(int(std::clamp<int64_t>(recording.manifest.source.fps, 0, 1000)));
    const EditTimeline timeline = EditTimeline::build(recording, edit, written.size, scene, written.fps);
    CompositionFrames frames(timeline);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw FileError(QStringLiteral("The pictures couldn’t be written."), EIO, file.errorString());
    const std::vector<double> times = RecordingExporter::frameTimes(ticks::toSeconds(timeline.duration), written.fps);
    render::Canvas canvas;
    for (size_t k = 0; k < times.size(); ++k) {
        frames.compose(frames.prepare(int64_t(k), times[k]), canvas);
        for (int y = 0; y < canvas.height(); ++y) {
            // Written row by row because the stride may be wider than the pixels; any padding at a
            // row's end stays out of the file.
            const auto* row = reinterpret_cast<const char*>(canvas.bits()) + qint64(y) * canvas.stride();
            if (file.write(row, qint64(canvas.width()) * 4) != qint64(canvas.width()) * 4)
                throw FileError(QStringLiteral("The pictures couldn’t be written."), EIO, file.errorString());
        }
        ++written.count;
    }
    return written;
}

double colourPsnrAgainst(const QString& file, const QString& frames, const ExportFrames& written)
{
    QFile raw(frames);
    if (!raw.open(QIODevice::ReadOnly))
        return 0;
    media::MediaReader reader(file);
    media::Picture expected;
    expected.allocate(media::PixelFormat::bgra, written.size.width(), written.size.height());
    double squares = 0;
    int count = 0;
    while (auto picture = reader.nextPicture()) {
        // Tested before the raw file is read, so a movie with one picture too many ends here
        // instead of being compared past the last picture written. One with too few is caught
        // after the loop.
        if (count == written.count || picture->width != written.size.width() || picture->height != written.size.height())
            return 0;
        for (int y = 0; y < expected.height; ++y)
            raw.read(reinterpret_cast<char*>(expected.data.data()) + qint64(y) * expected.strides[0], qint64(expected.width) * 4);
        squares += media::colourSquares(*picture, expected);
        ++count;
    }
    if (count != written.count || count == 0)
        return 0;
    // The squares are pooled over the whole movie, not averaged per picture, and divided among
    // three colour values a pixel: 10 pictures of 100 by 50 give 150000.
    return media::psnrOf(squares, double(count) * written.size.width() * written.size.height() * 3);
}

} // namespace orlentis
