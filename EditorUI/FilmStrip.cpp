// Reading film-strip pictures (see FilmStrip.h).
#include "EditorUI/FilmStrip.h"

#include "MediaKit/MediaReader.h"
#include "RecordingBundle/RecordingTracks.h"

#include <QThread>
#include <algorithm>
#include <cmath>
#include <thread>

namespace orlentis {
namespace {

// Scales the longer side down to maximumSide, never up, and keeps the proportions. Clearing the
// lowest bit makes each side even, so 135 becomes 134, with 2 as the least. A source without a
// size gets a 16:9 picture.
QSize fitted(QSizeF source)
{
    if (source.width() <= 0 || source.height() <= 0)
        return {FilmStrip::maximumSide, FilmStrip::maximumSide * 9 / 16};
    const double scale = std::min(1.0, FilmStrip::maximumSide / std::max(source.width(), source.height()));
    return {std::max(2, int(std::lround(source.width() * scale)) & ~1),
        std::max(2, int(std::lround(source.height() * scale)) & ~1)};
}

// One run of times in order, with a reader of its own.
void readRun(const QString& path, const QList<double>& times, QSize size, QList<EditorThumbnail>& out)
{
    try {
        // A failure to open the file ends the run with no pictures, whereas one inside the loop
        // costs only its own time.
        media::MediaReader reader(path);
        for (double time : times) {
            try {
                reader.seek(time);
                const auto picture = reader.nextPicture(size.width(), size.height());
                if (!picture)
                    continue;
                QImage image(picture->data.data(), picture->width, picture->height, picture->strides[0],
                    QImage::Format_ARGB32);
                // The QImage above only borrows the picture's pixels, which go at the end of this
                // pass, so a deep copy is kept. It is filed under the time asked for.
                out.append({time, image.copy()});
            } catch (const MediaError&) {
                // A picture that cannot be made is left out.
            }
        }
    } catch (const MediaError&) {
    }
}

} // namespace

QList<EditorThumbnail> FilmStrip::pictures(const OpenedRecording& recording, const QList<double>& times)
{
    const RecordingManifest& manifest = recording.manifest;
    const std::optional<QString> path = RecordingTracks::screenPath(recording);
    if (!path || times.isEmpty())
        return {};
    QList<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    const QSize size = fitted(manifest.source.pixelSize);

    // Contiguous runs, each decoded forward by its own reader.
    const int runs = int(std::clamp<qsizetype>(QThread::idealThreadCount() / 2, 1, 4));
    // Sized before any thread starts and never resized, so each thread fills its own slot without
    // a lock.
    std::vector<QList<EditorThumbnail>> results(runs);
    std::vector<std::thread> threads;
    // Rounded up so no time is left over: 10 times in 4 runs split 3, 3, 3, 1. With 5 times the
    // split is 2, 2, 1 and the fourth run is empty, which ends the loop early.
    const qsizetype per = (sorted.size() + runs - 1) / runs;
    for (int r = 0; r < runs; ++r) {
        const QList<double> run = sorted.mid(r * per, per);
        if (run.isEmpty())
            break;
        // `run` and `r` are copied because they change with each pass. The rest is borrowed and
        // outlives the threads, which are joined below.
        threads.emplace_back([&, run, r] { readRun(*path, run, size, results[r]); });
    }
    for (std::thread& thread : threads)
        thread.join();
    // The runs are consecutive slices of the sorted times, so joining them in order keeps the
    // result ascending, whatever order the caller gave.
    QList<EditorThumbnail> all;
    for (const auto& run : results)
        all.append(run);
    return all;
}

} // namespace orlentis
