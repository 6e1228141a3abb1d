// convert --to png|jpeg|heic|tiff|webp [--quality Q] [--max-pixel N] [--keep-metadata] --out DIR FILES…
// optimize [--mode lossless|smallerJPEG] [--quality Q] [--keep-metadata] --out DIR FILES…
// Both run the real operation over the files as one batch of a real job
// engine. Without files they work on a small set of generated pictures.
#include "bench/Bench.h"

#include "ImageOps/ImageConversion.h"
#include "ImageOps/ImageOptimization.h"
#include "ImageOps/PNGOptimization.h"
#include "OrlentisCore/JobEngine.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>

namespace orlentis::bench {

namespace {

const QStringList flags = {"--keep-metadata"};
const QStringList valued = {"--to", "--quality", "--max-pixel", "--out", "--mode", "--concurrency"};

// The arguments that are neither options nor their values; folders are
// expanded to the files in them.
QStringList inputFiles(const QStringList& args)
{
    QStringList files;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (valued.contains(args[i])) {
            ++i;
            continue;
        }
        if (flags.contains(args[i]))
            continue;
        const QFileInfo info(args[i]);
        if (info.isDir()) {
            for (const QFileInfo& entry : QDir(args[i]).entryInfoList(QDir::Files, QDir::Name))
                files << entry.absoluteFilePath();
        } else {
            files << info.absoluteFilePath();
        }
    }
    return files;
}

// A 1280 × 720 PNG of soft gradients and some noise, written by hand.
QByteArray generatedPNG(int seed)
{
    const int width = 1280, height = 720;
    QByteArray raw;
    raw.reserve((width * 3 + 1) * height);
    unsigned state = unsigned(seed) * 2654435761u + 1;
    for (int y = 0; y < height; ++y) {
        raw.append('\0');
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            const int noise = int(state >> 29);
            raw.append(char((x * 255 / width + seed * 40 + noise) & 0xff));
            raw.append(char((y * 255 / height + noise) & 0xff));
            raw.append(char(((x + y) / 8 + seed * 13) & 0xff));
        }
    }
    return PNGOptimization::makeSignatureAndHeader(width, height, 8, 2)
        + PNGOptimization::makeChunk("tEXt", QByteArray("Comment\0generated", 17))
        + PNGOptimization::makeChunk("IDAT", PNGOptimization::deflate(raw, 1)) + PNGOptimization::makeChunk("IEND", {});
}

// Six PNGs and their JPEG conversions.
QStringList generatedInputs(const QString& folder)
{
    QStringList files;
    for (int i = 0; i < 6; ++i) {
        const QString path = QDir(folder).filePath(QStringLiteral("generated-%1.png").arg(i));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(generatedPNG(i));
        files << path;
        JobContext context;
        context.output = OutputPolicy(OutputPolicy::Destination::inFolder(folder), folder);
        try {
            files << *ImageConversion(ImageConversion::Format::jpeg, 0.92, true).run(path, context).url;
        } catch (const std::exception& error) {
            std::fprintf(stderr, "could not make a JPEG: %s\n", error.what());
        }
    }
    return files;
}

struct Totals {
    std::atomic<int> larger {0};
};

template <typename PerItem>
int runBatch(const QString& name, const QStringList& args, int concurrency, PerItem perItem,
    const std::function<void(QJsonObject&)>& extra = {})
{
    QTemporaryDir scratch;
    QStringList files = inputFiles(args);
    if (files.isEmpty() && QDir().mkpath(scratch.filePath("inputs")))
        files = generatedInputs(scratch.filePath("inputs"));
    const QString out = option(args, "out", scratch.filePath("out"));
    qint64 bytesIn = 0;
    for (const QString& file : files)
        bytesIn += QFileInfo(file).size();

    JobEngine engine(OutputPolicy(OutputPolicy::Destination::inFolder(out), out));
    QElapsedTimer timer;
    timer.start();
    Job* job = engine.submitBatch<QString>(name, "bench.images", files, std::nullopt, concurrency,
        [](const QString& file) { return QFileInfo(file).fileName(); }, perItem);
    waitUntilFinished(job);
    const double seconds = timer.nsecsElapsed() / 1e9;

    const qint64 bytesOut = outputBytesReportingFailures(*job);
    QJsonObject figures {{"files", int(files.size())}, {"failed", int(job->failures().size())},
        {"bytes_in", double(bytesIn)}, {"bytes_out", double(bytesOut)}, {"seconds", seconds}};
    if (extra)
        extra(figures);
    printLine(figures);
    return job->state().kind() == Job::State::Kind::succeeded ? 0 : 1;
}

} // namespace

int convert(const QStringList& args)
{
    const auto format = ImageConversion::formatFromRawValue(option(args, "to", "jpeg"));
    if (!format) {
        std::fprintf(stderr, "convert: --to takes png, jpeg, heic, tiff or webp\n");
        return 2;
    }
    bool sized = false;
    const int maxPixel = option(args, "max-pixel").toInt(&sized);
    const ImageConversion conversion(*format, option(args, "quality", "0.85").toDouble(),
        sized ? std::optional<int>(maxPixel) : std::nullopt, args.contains("--keep-metadata"));
    const int concurrency = intOption(args, "concurrency", JobEngine::defaultBatchConcurrency());
    return runBatch("Convert images", args, concurrency, [conversion](const QString& file, const JobContext& context) {
        return Artifacts {conversion.run(file, context)};
    });
}

int optimize(const QStringList& args)
{
    ImageOptimization optimization;
    if (const auto mode = ImageOptimization::modeFromRawValue(option(args, "mode", "lossless")))
        optimization.mode = *mode;
    optimization.quality = option(args, "quality", "0.82").toDouble();
    optimization.removeMetadata = !args.contains("--keep-metadata");
    // The optimizer page runs two files at a time.
    const int concurrency = intOption(args, "concurrency", 2);
    auto totals = std::make_shared<Totals>();
    return runBatch(
        "Optimize images", args, concurrency,
        [optimization, totals](const QString& file, const JobContext& context) {
            const ImageOptimization::Result result = optimization.run(file, context);
            if (result.optimizedBytes > result.originalBytes)
                totals->larger.fetch_add(1);
            return Artifacts {result.artifact};
        },
        [totals](QJsonObject& figures) { figures.insert("larger_than_original", totals->larger.load()); });
}

} // namespace orlentis::bench
