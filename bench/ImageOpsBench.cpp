// convert --to png|jpeg|heic|tiff|webp [--quality Q] [--max-pixel N] [--keep-metadata] [--peer] --out DIR FILES…
// optimize [--mode lossless|smallerJPEG] [--quality Q] [--keep-metadata] [--peer] --out DIR FILES…
// Both run the real operation over the files as one batch of a real job
// engine. Without files they work on a small set of generated pictures, or,
// with --peer, on --photos N (40) generated photograph-sized JPEGs.
// --peer then runs the reference tool on the same files in the same run, as
// many at once as our batch (--peer-width, default 7): `cwebp -q Q` for WebP,
// `jpegtran -copy none -optimize` for lossless JPEG optimisation, and prints
// its time and our time as a ratio of it.
#include "Bench.h"

#include "ImageOps/ImageConversion.h"
#include "ImageOps/ImageOptimization.h"
#include "ImageOps/PNGOptimization.h"
#include "OrlentisCore/JobEngine.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

namespace orlentis::bench {

namespace {

const QStringList flags = {"--keep-metadata", "--peer"};
const QStringList valued = {"--to", "--quality", "--max-pixel", "--out", "--mode", "--concurrency", "--photos", "--peer-width"};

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

// A PNG of soft gradients and some noise, written by hand (1280 × 720
// unless told otherwise).
QByteArray generatedPNG(int seed, int width = 1280, int height = 720)
{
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

// `count` photograph-sized (3000 × 2000) JPEGs: eight different pictures,
// copied under new names.
QStringList generatedPhotos(const QString& folder, int count)
{
    QStringList distinct;
    for (int i = 0; i < std::min(count, 8); ++i) {
        const QString png = QDir(folder).filePath(QStringLiteral("photo-source-%1.png").arg(i));
        QFile file(png);
        if (file.open(QIODevice::WriteOnly))
            file.write(generatedPNG(i, 3000, 2000));
        file.close();
        JobContext context;
        context.output = OutputPolicy(OutputPolicy::Destination::inFolder(folder), folder);
        try {
            distinct << *ImageConversion(ImageConversion::Format::jpeg, 0.9, true).run(png, context).url;
        } catch (const std::exception& error) {
            std::fprintf(stderr, "could not make a JPEG: %s\n", error.what());
        }
        QFile::remove(png);
    }
    QStringList files;
    for (int i = 0; i < count && !distinct.isEmpty(); ++i) {
        const QString path = QDir(folder).filePath(QStringLiteral("photo-%1.jpg").arg(i, 2, 10, QChar('0')));
        QFile::copy(distinct.at(i % distinct.size()), path);
        files << path;
    }
    for (const QString& file : distinct)
        QFile::remove(file);
    return files;
}

// Runs one command per input, `width` at once; the wall time in seconds, or
// a negative figure when a command is missing or fails.
double runPeer(const QString& program, const QList<QStringList>& argumentLists, int width)
{
    QElapsedTimer timer;
    timer.start();
    qsizetype next = 0;
    bool failed = false;
    QList<QProcess*> running;
    while ((next < argumentLists.size() || !running.isEmpty()) && !failed) {
        while (running.size() < width && next < argumentLists.size()) {
            auto* process = new QProcess;
            process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            process->start(program, argumentLists.at(next++));
            if (!process->waitForStarted()) {
                std::fprintf(stderr, "could not start %s\n", qPrintable(program));
                failed = true;
            }
            running << process;
        }
        // Waits for whichever finishes first, polling the running ones.
        for (qsizetype i = 0; i < running.size(); ++i) {
            QProcess* process = running.at(i);
            if (process->state() == QProcess::NotRunning || process->waitForFinished(1)) {
                failed = failed || process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0;
                delete process;
                running.removeAt(i--);
            }
        }
    }
    for (QProcess* process : running) {
        process->waitForFinished(-1);
        delete process;
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    return failed ? -1 : seconds;
}

struct Totals {
    std::atomic<int> larger {0};
};

// The reference tool's command for one input file and the folder for its output.
using PeerCommand = std::function<QStringList(const QString& input, const QString& outputFolder)>;

template <typename PerItem>
int runBatch(const QString& name, const QStringList& args, int concurrency, PerItem perItem,
    const std::function<void(QJsonObject&)>& extra = {}, const QString& peerProgram = {},
    const PeerCommand& peerCommand = {})
{
    QTemporaryDir scratch;
    const bool peer = args.contains("--peer") && !peerProgram.isEmpty();
    QStringList files = inputFiles(args);
    if (files.isEmpty() && QDir().mkpath(scratch.filePath("inputs"))) {
        files = peer ? generatedPhotos(scratch.filePath("inputs"), intOption(args, "photos", 40))
                     : generatedInputs(scratch.filePath("inputs"));
    }
    // Both sides read the files from a warm cache. Only regular files: a
    // FIFO would wait here for a writer, before the product ever sees it.
    for (const QString& file : std::as_const(files)) {
        QFile input(file);
        if (QFileInfo(file).isFile() && input.open(QIODevice::ReadOnly))
            input.readAll();
    }
    const QString out = option(args, "out", scratch.filePath("out"));
    qint64 bytesIn = 0;
    for (const QString& file : files)
        bytesIn += QFileInfo(file).size();

    JobEngine engine(OutputPolicy(OutputPolicy::Destination::inFolder(out), out));
    QElapsedTimer timer;
    timer.start();
    Job* job = engine.submitBatch<QString>(
        name, "bench.images", files, std::nullopt, concurrency,
        [](const QString& file) { return QFileInfo(file).fileName(); }, perItem);
    waitUntilFinished(job);
    const double seconds = timer.nsecsElapsed() / 1e9;

    const qint64 bytesOut = outputBytesReportingFailures(*job);
    QJsonObject figures {{"files", int(files.size())}, {"failed", int(job->failures().size())},
        {"bytes_in", double(bytesIn)}, {"bytes_out", double(bytesOut)}, {"seconds", seconds}, {"concurrency", concurrency}};
    if (extra)
        extra(figures);
    if (peer) {
        const QString peerOut = scratch.filePath("peer");
        QDir().mkpath(peerOut);
        QList<QStringList> commands;
        for (const QString& file : std::as_const(files)) {
            const QStringList command = peerCommand(file, peerOut);
            if (!command.isEmpty())
                commands << command;
        }
        const int width = intOption(args, "peer-width", 7);
        const double peerSeconds = runPeer(peerProgram, commands, width);
        figures.insert("peer", QStringLiteral("%1 (%2 files, %3 at once)").arg(peerProgram).arg(commands.size()).arg(width));
        figures.insert("peer_seconds", peerSeconds);
        if (peerSeconds > 0)
            figures.insert("ratio", seconds / peerSeconds);
    }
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
    const bool webp = *format == ImageConversion::Format::webp;
    const QString quality = QString::number(std::lround(conversion.quality * 100));
    return runBatch(
        "Convert images", args, concurrency,
        [conversion](const QString& file, const JobContext& context) { return Artifacts {conversion.run(file, context)}; },
        {}, webp ? QStringLiteral("cwebp") : QString(),
        [quality](const QString& input, const QString& folder) {
            return QStringList {"-quiet", "-q", quality, input, "-o",
                QDir(folder).filePath(QFileInfo(input).completeBaseName() + ".webp")};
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
        [totals](QJsonObject& figures) { figures.insert("larger_than_original", totals->larger.load()); },
        optimization.mode == ImageOptimization::Mode::lossless ? QStringLiteral("jpegtran") : QString(),
        [](const QString& input, const QString& folder) {
            const QString suffix = QFileInfo(input).suffix().toLower();
            if (suffix != "jpg" && suffix != "jpeg")
                return QStringList();
            return QStringList {"-copy", "none", "-optimize", "-outfile",
                QDir(folder).filePath(QFileInfo(input).completeBaseName() + ".jpg"), input};
        });
}

} // namespace orlentis::bench
