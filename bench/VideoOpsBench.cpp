// video-convert --format mp4|mov --codec h264|hevc --resolution original|fullHD|ultraHD --out DIR
//     [--seconds S] [--peer] FILES…
// Converts the files through the real job engine, one at a time as the page
// does. Without files it makes an S-second (2) 1080p30 clip to convert. With
// --peer the ffmpeg command line then converts the same files with the same
// encoder settings, and the line gives both times and their ratios.
#include "Bench.h"

#include "MediaKit/Transcoder.h"
#include "MediaKit/testing/TestMovie.h"
#include "OrlentisCore/JobEngine.h"
#include "VideoOps/VideoOperation.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>

namespace orlentis::bench {

// Sorts the arguments into options and input files, times one batch job over those files,
// optionally times ffmpeg on the same files, and prints everything as one line. The engine's
// clocks stop before the ffmpeg runs begin, so the two sets of figures stay apart. Returns 2 for
// an unknown format, codec or resolution, 1 when a file fails or the job does not end as
// succeeded, and 0 otherwise; a failed ffmpeg run shows only in the printed figures.
int video(const QStringList& args)
{
    // Options followed by a value. A new one must be listed here, or its name and value would both
    // be taken for input files.
    static const QStringList valued = {"--format", "--codec", "--resolution", "--out", "--seconds"};
    static const QStringList flags = {"--peer"};
    QStringList files;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (valued.contains(args.at(i)))
            ++i;
        else if (!flags.contains(args.at(i)))
            files.append(QFileInfo(args.at(i)).absoluteFilePath());
    }
    const auto format = VideoOperation::formatFromRawValue(option(args, "format", "mp4"));
    const auto codec = VideoOperation::codecFromRawValue(option(args, "codec", "h264"));
    const auto resolution = VideoOperation::resolutionFromRawValue(option(args, "resolution", "original"));
    if (!format || !codec || !resolution) {
        std::fprintf(stderr, "video-convert: unknown --format, --codec or --resolution\n");
        return 2;
    }

    // Deleted with its contents on return, so it has to outlive the job that reads the generated
    // clip.
    QTemporaryDir scratch;
    if (files.isEmpty()) {
        media::TestMovie movie;
        movie.width = 1920;
        movie.height = 1080;
        movie.seconds = option(args, "seconds", "2").toDouble();
        movie.frameRate = 30;
        movie.preset = "veryfast";
        files.append(scratch.filePath("clip.mov"));
        media::writeTestMovie(files.first(), movie);
    }
    // Without --out, the generated clip is converted inside the scratch folder and leaves nothing
    // behind; files named by the caller give an empty string, which selects output next to each
    // input.
    const QString out = option(args, "out", files.size() == 1 && files.first().startsWith(scratch.path()) ? scratch.path() : QString());
    const OutputPolicy policy = out.isEmpty()
        ? OutputPolicy(OutputPolicy::Destination::nextToInput(), OutputPolicy::defaultFolder())
        : OutputPolicy(OutputPolicy::Destination::inFolder(QFileInfo(out).absoluteFilePath()), OutputPolicy::defaultFolder());

    qint64 bytesIn = 0;
    for (const QString& file : files)
        bytesIn += QFileInfo(file).size();

    JobEngine engine(policy);
    const double cpuStart = cpuSeconds();
    const VideoOperation operation(*format, *codec, *resolution);
    QElapsedTimer timer;
    timer.start();
    Job* job = engine.submitBatch<QString>(
        "bench", "bench.video-convert", files, std::nullopt, 1,
        [](const QString& file) { return QFileInfo(file).fileName(); },
        [operation](const QString& file, const JobContext& context) { return Artifacts {operation.run(file, context)}; });
    waitUntilFinished(job);
    // Both clocks are read before the output sizes are collected, which keeps that work out of the
    // figures.
    const double seconds = timer.nsecsElapsed() / 1e9;
    const double cpu = cpuSeconds() - cpuStart;

    const qint64 bytesOut = outputBytesReportingFailures(*job);
    QJsonObject line {{"benchmark", "video-convert"}, {"files", int(files.size())},
        {"failed", int(job->failures().size())}, {"bytes_in", bytesIn}, {"bytes_out", bytesOut}, {"seconds", seconds},
        {"cpu_seconds", cpu}};
    if (args.contains(QStringLiteral("--peer"))) {
        // What the conversion asks of the encoder, on the command line.
        double peerSeconds = 0, peerCpu = 0;
        // One failed ffmpeg run spoils the totals for the whole batch.
        bool ran = true;
        QTemporaryDir peerFolder;
        for (const QString& file : files) {
            const media::Transcoder source(file);
            const auto& video = source.source().video;
            if (!video)
                continue;
            // Chosen per file from its longest side, so files in one batch may be encoded with
            // different settings.
            const VideoOperation::Encoding chosen = VideoOperation::encoding(operation.exportPreset(video->longestSide()));
            const bool hevc = chosen.codec == media::VideoCodec::hevc;
            // The question mark makes the audio mapping optional; without it ffmpeg would fail on
            // a silent video.
            QStringList peer {"-i", file, "-map", "0:v:0", "-map", "0:a?", "-c:v", hevc ? "libx265" : "libx264",
                "-preset", chosen.speed, "-crf", QString::number(chosen.crf), "-pix_fmt", "yuv420p", "-c:a", "aac",
                "-b:a", "192k"};
            const QSize size = media::Transcoder::outputSize(video->width, video->height, chosen.box);
            // Adds the scale filter only when the size changes, sparing ffmpeg a needless filter.
            if (size != QSize(video->width, video->height))
                peer << "-vf" << QStringLiteral("scale=%1:%2").arg(size.width()).arg(size.height());
            if (hevc)
                peer << "-x265-params"
                     << "log-level=error"
                     << "-tag:v"
                     << "hvc1";
            else
                peer << "-profile:v"
                     << "high";
            if (*format == VideoOperation::Format::mp4)
                peer << "-movflags"
                     << "+faststart";
            // The output path goes last because ffmpeg applies options to the file that follows
            // them.
            peer << peerFolder.filePath(QStringLiteral("peer.") + rawValue(*format));
            const PeerRun theirs = runFfmpeg(peer);
            ran = ran && theirs.exitCode == 0;
            peerSeconds += theirs.seconds;
            peerCpu += theirs.cpuSeconds;
        }
        // -1 marks a failed comparison, and the ratios are then 0. Otherwise 3 s here against 4 s
        // for ffmpeg gives 0.75, so below 1 means the engine was faster.
        line.insert("peer_seconds", ran ? peerSeconds : -1);
        line.insert("peer_cpu_seconds", ran ? peerCpu : -1);
        line.insert("ratio", ran && peerSeconds > 0 ? seconds / peerSeconds : 0.0);
        line.insert("cpu_ratio", ran && peerCpu > 0 ? cpu / peerCpu : 0.0);
    }
    printLine(line);
    return job->failures().isEmpty() && job->state().kind() == Job::State::Kind::succeeded ? 0 : 1;
}

} // namespace orlentis::bench
