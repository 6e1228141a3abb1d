// convert and optimize (their options: `orlentis-bench --help`, from main.cpp).
// Both run the real operation over the files as one batch of a real job
// engine. Without files they work on a small set of generated pictures, or,
// with --peer or --photo-size WxH, on --photos N (40) generated JPEGs of that
// size (3000x2000 unless told), made in --inputs DIR when given and taken
// from there when it holds files already.
// Both run their batch within a memory budget for the whole process as the
// converter and optimizer pages do: by default half of the memory available, or
// --memory-budget (2G, 512M, or bytes), of which what the process holds when
// the batch starts (resident_at_start_bytes) is already taken. It prints the
// budget and the peak memory of its batch (peak_bytes, the process's peak
// resident size while the batch ran).
// --peer then runs the reference tool on the same files in the same run, as
// many at once as our batch (--peer-width, default 7): ImageMagick's
// `convert` for every output (`cwebp -q Q` for WebP with --peer-tool cwebp),
// `jpegtran -copy none -optimize` for lossless JPEG optimisation, and prints
// its time, its peak (peer_peak_bytes, the sum of its running processes'
// resident sizes, sampled) and our figures as ratios of its.
#include "Bench.h"

#include "ImageOps/ImageConversion.h"
#include "ImageOps/ImageOptimization.h"
#include "ImageOps/PNGOptimization.h"
#include "OrlentisCore/FolderListing.h"
#include "OrlentisCore/JobEngine.h"
#include "OrlentisCore/ProcessMemory.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSize>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

namespace orlentis::bench {

namespace {

const QStringList flags = {"--keep-metadata", "--peer"};
const QStringList valued = {"--to", "--quality", "--max-pixel", "--out", "--mode", "--concurrency", "--photos",
    "--peer-width", "--photo-size", "--memory-budget", "--peer-tool", "--inputs"};

// The arguments that are neither options nor their values; folders are
// expanded to the files in them, saying how many names were not text.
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
            const std::optional<FolderListing> listing = FolderListing::read(
                info.absoluteFilePath(), [](const QString& name) { return !name.startsWith(QLatin1Char('.')); });
            if (!listing)
                continue;
            for (const QString& entry : listing->paths)
                if (QFileInfo(entry).isFile())
                    files << entry;
            if (listing->leftOut > 0)
                std::fprintf(stderr, "%s: %s\n", qPrintable(args[i]), qPrintable(leftOutSentence(listing->leftOut)));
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

// `count` photograph-sized JPEGs (3000 × 2000 unless told): eight different
// pictures (two of camera sizes, which take a while to make), copied under
// new names.
QStringList generatedPhotos(const QString& folder, int count, QSize size)
{
    QStringList distinct;
    const int kinds = size.width() * qint64(size.height()) > 20'000'000 ? 2 : 8;
    for (int i = 0; i < std::min(count, kinds); ++i) {
        const QString png = QDir(folder).filePath(QStringLiteral("photo-source-%1.png").arg(i));
        QFile file(png);
        if (file.open(QIODevice::WriteOnly))
            file.write(generatedPNG(i, size.width(), size.height()));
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

// "2G", "512M", "64K" or a count of bytes; 0 when unreadable.
qint64 byteSize(const QString& text)
{
    QString number = text.trimmed().toUpper();
    if (number.endsWith('B'))
        number.chop(1);
    double scale = 1;
    if (number.endsWith('K') || number.endsWith('M') || number.endsWith('G')) {
        scale = number.endsWith('K') ? 1024.0 : number.endsWith('M') ? 1024.0 * 1024
                                                                     : 1024.0 * 1024 * 1024;
        number.chop(1);
    }
    bool ok = false;
    const double value = number.toDouble(&ok);
    return ok && value > 0 ? qint64(value * scale) : 0;
}

// The batch's memory budget: --memory-budget, else the page's default; 0,
// with the complaint printed, when the option's value is unreadable.
qint64 memoryBudget(const char* benchmark, const QStringList& args)
{
    if (!args.contains("--memory-budget"))
        return ProcessMemory::defaultBatchBudget();
    const qint64 budget = byteSize(option(args, "memory-budget"));
    if (budget <= 0)
        std::fprintf(stderr, "%s: --memory-budget takes a size such as 2G, 512M or a count of bytes\n", benchmark);
    return budget;
}

struct PeerFigures {
    double seconds = -1; // negative when a command is missing or fails
    qint64 peakBytes = 0;
};

// Runs one command per input, `width` at once, sampling the resident sizes
// of those running.
PeerFigures runPeer(const QString& program, const QList<QStringList>& argumentLists, int width)
{
    PeerFigures figures;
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
        qint64 resident = 0;
        for (QProcess* process : std::as_const(running))
            resident += ProcessMemory::residentBytes(QString::number(process->processId()));
        figures.peakBytes = std::max(figures.peakBytes, resident);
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
    figures.seconds = failed ? -1 : timer.nsecsElapsed() / 1e9;
    return figures;
}

struct Totals {
    std::atomic<int> larger {0};
};

// The reference tool's command for one input file and the folder for its output.
using PeerCommand = std::function<QStringList(const QString& input, const QString& outputFolder)>;

template <typename PerItem>
int runBatch(const QString& name, const QStringList& args, int concurrency, PerItem perItem,
    const std::function<void(QJsonObject&)>& extra = {}, const QString& peerProgram = {},
    const PeerCommand& peerCommand = {}, const BatchMemoryBudget<QString>& memory = {})
{
    QTemporaryDir scratch;
    const bool peer = args.contains("--peer") && !peerProgram.isEmpty();
    QStringList files = inputFiles(args);
    const QStringList photoSize = option(args, "photo-size", "3000x2000").split('x');
    const QSize size(photoSize.value(0).toInt(), photoSize.value(1).toInt());
    // Generated inputs take a while at camera sizes: --inputs keeps them for the next run.
    const QString inputs = option(args, "inputs", scratch.filePath("inputs"));
    if (files.isEmpty() && args.contains("--inputs") && QFileInfo(inputs).isDir())
        files = inputFiles({inputs});
    if (files.isEmpty() && QDir().mkpath(inputs)) {
        files = peer || args.contains("--photo-size")
            ? generatedPhotos(inputs, intOption(args, "photos", 40), size.isEmpty() ? QSize(3000, 2000) : size)
            : generatedInputs(inputs);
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
    // Large buffers go back to the system when freed, as in the application.
    ProcessMemory::configure();
    ProcessMemory::returnFreedMemory();
    // Making the inputs does not count.
    if (!ProcessMemory::restartPeakResidentBytes())
        std::fprintf(stderr, "could not restart the peak memory figure: it includes making the inputs\n");
    const qint64 residentAtStart = ProcessMemory::residentBytes();
    QElapsedTimer timer;
    timer.start();
    Job* job = engine.submitBatch<QString>(
        name, "bench.images", files, std::nullopt, concurrency, memory,
        [](const QString& file) { return QFileInfo(file).fileName(); }, perItem);
    waitUntilFinished(job);
    const double seconds = timer.nsecsElapsed() / 1e9;
    const qint64 peak = ProcessMemory::peakResidentBytes();

    const qint64 bytesOut = outputBytesReportingFailures(*job);
    QJsonObject figures {{"files", int(files.size())}, {"failed", int(job->failures().size())},
        {"bytes_in", double(bytesIn)}, {"bytes_out", double(bytesOut)}, {"seconds", seconds}, {"concurrency", concurrency},
        {"peak_bytes", double(peak)}, {"resident_at_start_bytes", double(residentAtStart)}};
    if (memory.bytes > 0)
        figures.insert("memory_budget", double(memory.bytes));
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
        const PeerFigures peerFigures = runPeer(peerProgram, commands, width);
        figures.insert("peer", QStringLiteral("%1 (%2 files, %3 at once)").arg(peerProgram).arg(commands.size()).arg(width));
        figures.insert("peer_seconds", peerFigures.seconds);
        figures.insert("peer_peak_bytes", double(peerFigures.peakBytes));
        if (peerFigures.seconds > 0)
            figures.insert("ratio", seconds / peerFigures.seconds);
        if (peerFigures.peakBytes > 0)
            figures.insert("peak_ratio", double(peak) / double(peerFigures.peakBytes));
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
    const qint64 budget = memoryBudget("convert", args);
    if (budget <= 0)
        return 2;
    const QString quality = QString::number(std::lround(conversion.quality * 100));
    const QString extension = type(*format).preferredExtension();
    const bool cwebp = *format == ImageConversion::Format::webp && option(args, "peer-tool") == "cwebp";
    const PeerCommand imageMagick = [format = *format, quality, extension, sized, maxPixel](
                                        const QString& input, const QString& folder) {
        QStringList command {input};
        if (sized) // fitted as ours is, never enlarged
            command << "-resize" << QStringLiteral("%1x%1>").arg(maxPixel);
        if (isLossy(format))
            command << "-quality" << quality;
        if (format == ImageConversion::Format::tiff)
            command << "-compress"
                    << "LZW";
        return command << QDir(folder).filePath(QFileInfo(input).completeBaseName() + "." + extension);
    };
    const PeerCommand webpEncoder = [quality](const QString& input, const QString& folder) {
        return QStringList {"-quiet", "-q", quality, input, "-o",
            QDir(folder).filePath(QFileInfo(input).completeBaseName() + ".webp")};
    };
    return runBatch(
        "Convert images", args, concurrency,
        [conversion](const QString& file, const JobContext& context) { return Artifacts {conversion.run(file, context)}; },
        {}, cwebp ? QStringLiteral("cwebp") : QStringLiteral("convert"), cwebp ? webpEncoder : imageMagick,
        BatchMemoryBudget<QString> {budget, [conversion](const QString& file) { return conversion.memoryNeed(file); }});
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
    const qint64 budget = memoryBudget("optimize", args);
    if (budget <= 0)
        return 2;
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
        },
        BatchMemoryBudget<QString> {budget, [optimization](const QString& file) { return optimization.memoryNeed(file); }});
}

} // namespace orlentis::bench
