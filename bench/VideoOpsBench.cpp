// video-convert --format mp4|mov --codec h264|hevc --resolution original|fullHD|ultraHD --out DIR FILES…
// Converts the files through the real job engine, one at a time as the page
// does. Without files it makes a 2-second 1080p clip to convert.
#include "Bench.h"

#include "MediaKit/testing/TestMovie.h"
#include "OrlentisCore/JobEngine.h"
#include "VideoOps/VideoOperation.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>

namespace orlentis::bench {

int video(const QStringList& args)
{
    static const QStringList valued = {"--format", "--codec", "--resolution", "--out"};
    QStringList files;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (valued.contains(args.at(i)))
            ++i;
        else
            files.append(QFileInfo(args.at(i)).absoluteFilePath());
    }
    const auto format = VideoOperation::formatFromRawValue(option(args, "format", "mp4"));
    const auto codec = VideoOperation::codecFromRawValue(option(args, "codec", "h264"));
    const auto resolution = VideoOperation::resolutionFromRawValue(option(args, "resolution", "original"));
    if (!format || !codec || !resolution) {
        std::fprintf(stderr, "video-convert: unknown --format, --codec or --resolution\n");
        return 2;
    }

    QTemporaryDir scratch;
    if (files.isEmpty()) {
        media::TestMovie movie;
        movie.width = 1920;
        movie.height = 1080;
        movie.seconds = 2;
        movie.frameRate = 30;
        movie.preset = "veryfast";
        files.append(scratch.filePath("clip.mov"));
        media::writeTestMovie(files.first(), movie);
    }
    const QString out = option(args, "out", files.size() == 1 && files.first().startsWith(scratch.path()) ? scratch.path() : QString());
    const OutputPolicy policy = out.isEmpty()
        ? OutputPolicy(OutputPolicy::Destination::nextToInput(), OutputPolicy::defaultFolder())
        : OutputPolicy(OutputPolicy::Destination::inFolder(QFileInfo(out).absoluteFilePath()), OutputPolicy::defaultFolder());

    qint64 bytesIn = 0;
    for (const QString& file : files)
        bytesIn += QFileInfo(file).size();

    JobEngine engine(policy);
    const VideoOperation operation(*format, *codec, *resolution);
    QElapsedTimer timer;
    timer.start();
    Job* job = engine.submitBatch<QString>("bench", "bench.video-convert", files, std::nullopt, 1,
        [](const QString& file) { return QFileInfo(file).fileName(); },
        [operation](const QString& file, const JobContext& context) { return Artifacts {operation.run(file, context)}; });
    waitUntilFinished(job);
    const double seconds = timer.nsecsElapsed() / 1e9;

    const qint64 bytesOut = outputBytesReportingFailures(*job);
    printLine({{"files", int(files.size())}, {"failed", int(job->failures().size())}, {"bytes_in", bytesIn},
        {"bytes_out", bytesOut}, {"seconds", seconds}});
    return job->failures().isEmpty() && job->state().kind() == Job::State::Kind::succeeded ? 0 : 1;
}

} // namespace orlentis::bench
