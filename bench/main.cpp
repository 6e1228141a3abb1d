// orlentis-bench SUBCOMMAND [options]; "all" runs every subcommand with its defaults.
#include "Bench.h"

#include "OrlentisCore/Job.h"
#include "OrlentisCore/NumberText.h"

#include <QCoreApplication>
#if defined(ORLENTIS_BENCH_ImagesTool) || defined(ORLENTIS_BENCH_RecordingTool)
#include <QApplication>
#endif
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QProcess>
#include <cstdio>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <utility>
#include <vector>

// posix_spawnp takes the environment as an argument; passing this one gives a child the
// environment of this process.
extern char** environ;

namespace orlentis::bench {

// Takes the argument after the first "--name", whatever it looks like. When the name is absent or
// is the last argument, the fallback is returned.
QString option(const QStringList& args, const QString& name, const QString& fallback)
{
    const qsizetype at = args.indexOf(QStringLiteral("--") + name);
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1) : fallback;
}

// Text that is not a whole number within int's range, such as "2.5" or "12x", gives the fallback
// without a message.
int intOption(const QStringList& args, const QString& name, int fallback)
{
    bool ok = false;
    const int value = option(args, name).toInt(&ok);
    return ok ? value : fallback;
}

// Compact JSON has no line breaks, so each result is one line. Output to a pipe is buffered; the
// flush puts the line out before a tool started later writes to the same place.
void printLine(const QJsonObject& figures)
{
    std::printf("%s\n", QJsonDocument(figures).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

// Returns the first argument the benchmark does not know, or nothing when all are known. With
// "[--items N]", the arguments "--items 5 x" give "x": the 5 is skipped as a value, and the list
// takes no plain arguments.
std::optional<QString> unknownOption(const QStringList& args, const char* options)
{
    // The options a benchmark lists: "--name" followed by a value's name
    // ("N", "mp4|mov") takes a value; one followed by "[", "]" or another
    // option is a switch. A list with "[FILE…" or "[FOLDER…" takes plain
    // arguments as well.
    const QStringList words = QString::fromUtf8(options)
                                  .replace(QLatin1Char('['), QStringLiteral(" [ "))
                                  .replace(QLatin1Char(']'), QStringLiteral(" ] "))
                                  .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QHash<QString, bool> takesValue;
    bool plainArguments = false;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString& word = words[i];
        if (word.startsWith(QLatin1String("--"))) {
            const QString next = words.value(i + 1);
            // value() gives an empty string past the end, so an option that ends the list is a
            // switch. A "|" standing alone separates two ways of calling and is no value, while
            // "mp4|mov" has no spaces, stays one word and is one.
            takesValue.insert(word, !next.isEmpty() && next != QLatin1String("[") && next != QLatin1String("]") && next != QLatin1String("|") && !next.startsWith(QLatin1String("--")));
        } else if (i > 0 && words[i - 1] == QLatin1String("[") && !word.isEmpty() && word[0].isUpper()) {
            // The capital must come right after a bracket: "[HOME]" allows plain arguments, but
            // the N of "[--items N]" follows its option and does not.
            plainArguments = true;
        }
    }
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (!arg.startsWith(QLatin1String("--"))) {
            if (!plainArguments)
                return arg;
            continue;
        }
        // Names must match whole, so "--items=5" is unknown where "--items" is listed.
        const auto known = takesValue.constFind(arg);
        if (known == takesValue.constEnd())
            return arg;
        if (*known)
            ++i; // its value
    }
    return std::nullopt;
}

namespace {

// Two seconds and 500000 microseconds make 2.5.
double seconds(const timeval& time)
{
    return double(time.tv_sec) + double(time.tv_usec) / 1e6;
}

} // namespace

// User and system time of all threads of this process since it began, without its child processes.
// The cost of one piece of work is the difference of two calls.
double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The one-minute average, the first field of the line: "0.52 0.48 0.40 ..." gives 0.52. A file
// that cannot be opened gives -1, which no real load can be.
double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return file.readLine().split(' ').value(0).toDouble();
}

// The averages over one, five and fifteen minutes. Unlike in loadAverage(), a file that cannot be
// opened gives zeros.
QJsonArray loadAverages()
{
    double load[3] = {0, 0, 0};
    QFile file(QStringLiteral("/proc/loadavg"));
    if (file.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> parts = file.readAll().split(' ');
        for (int i = 0; i < 3 && i < parts.size(); ++i)
            load[i] = parts[i].toDouble();
    }
    return {load[0], load[1], load[2]};
}

// Tests the condition before the clock, so one that already holds returns true without handling
// events, even with a timeout of 0. The time limit is looked at between rounds of events, so a
// slow handler can overrun it.
bool spinUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Outside a running event loop, deleteLater() waits for this.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// Starts the program and blocks until it ends. If it cannot be started or waited for, the PeerRun
// is returned as constructed, with no figures filled in.
PeerRun runMeasured(const QString& program, const QStringList& arguments)
{
    // argv points into these byte arrays, so they are all stored before a pointer is taken and
    // must live until the spawn is done.
    std::vector<QByteArray> storage;
    storage.push_back(program.toLocal8Bit());
    for (const QString& argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (auto& item : storage)
        argv.push_back(item.data());
    // The argument list has to end with a null pointer.
    argv.push_back(nullptr);
    PeerRun run;
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    // Looks the program up in PATH. With no file actions given, the child writes to this process's
    // own output and error streams.
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return run;
    int status = 0;
    rusage usage {};
    // wait4 reports the usage of this one child, where getrusage would give the sum over all
    // children waited for so far.
    if (wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.seconds = timer.nsecsElapsed() / 1e9;
    // A program ended by a signal has no exit code and gets -1, so a test for 0 counts it as
    // failed.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    return run;
}

PeerRun runFfmpeg(const QStringList& arguments)
{
    // "-y" overwrites an existing output file; without it ffmpeg could stop to ask, and the wait
    // would be part of the time.
    const PeerRun run = runMeasured(QStringLiteral("ffmpeg"), QStringList {"-hide_banner", "-v", "error", "-y"} + arguments);
    if (run.exitCode != 0)
        std::fprintf(stderr, "ffmpeg failed (exit code %d)\n", run.exitCode);
    return run;
}

// A failed run gives -1 rather than its time, so that an early exit is not taken for a fast one.
double timePeer(const QStringList& arguments)
{
    const PeerRun run = runFfmpeg(arguments);
    return run.exitCode == 0 ? run.seconds : -1;
}

// The PulseAudio source that records what the default output plays: its name is the sink's with
// ".monitor" added. Empty when pactl is not there, fails, takes over 5 s or names no sink.
QString defaultMonitor()
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("get-default-sink")});
    if (!pactl.waitForFinished(5000) || pactl.exitCode() != 0)
        return {};
    const QString sink = QString::fromUtf8(pactl.readAllStandardOutput()).trimmed();
    return sink.isEmpty() ? QString() : sink + QStringLiteral(".monitor");
}

double seconds(const QElapsedTimer& timer)
{
    return timer.nsecsElapsed() / 1e9;
}

// Each process is a shell in an endless loop, which keeps about one core busy for as long as this
// object lives.
Load::Load(int processes)
{
    for (int i = 0; i < processes; ++i) {
        auto process = std::make_unique<QProcess>();
        process->start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
        // A shell that did not start is dropped, so there may be fewer than asked for.
        if (process->waitForStarted())
            m_processes.push_back(std::move(process));
    }
}

// The loops never end by themselves, so they are killed. Waiting for each one keeps its load from
// running on into the next measurement.
Load::~Load()
{
    for (auto& process : m_processes) {
        process->kill();
        process->waitForFinished();
    }
}

// Runs an event loop until the job is finished, with no time limit. The job must outlive the call.
void waitUntilFinished(Job* job)
{
    QEventLoop loop;
    // With the loop as the context object, the connection goes away together with it, and later
    // state changes do not reach a destroyed loop.
    QObject::connect(job, &Job::stateChanged, &loop, [&] {
        if (job->state().isFinished())
            loop.quit();
    });
    // A quit() before exec() has no effect, so a job that has already finished must not enter the
    // loop: no further change might come to end it.
    if (!job->state().isFinished())
        loop.exec();
}

// Adds up the sizes of the output files on disk; an artifact without a url counts 0. Failures go
// to stderr, which leaves stdout to the JSON lines.
qint64 outputBytesReportingFailures(const Job& job)
{
    qint64 bytes = 0;
    for (const Artifact& artifact : job.outputs())
        bytes += artifact.url ? QFileInfo(*artifact.url).size() : 0;
    for (const Job::ItemFailure& failure : job.failures())
        std::fprintf(stderr, "%s: %s\n", qPrintable(failure.item), qPrintable(failure.message));
    return bytes;
}

} // namespace orlentis::bench

// Exits with 2 for an unknown benchmark or option, before any benchmark has run, and otherwise
// with the combined status of those that did.
int main(int argc, char** argv)
{
    using namespace orlentis::bench;
#if defined(ORLENTIS_BENCH_ImagesTool) || defined(ORLENTIS_BENCH_RecordingTool)
    // The page benchmarks need widgets, drawn offscreen; the others need no
    // display. preview-sync times the editor's view where users see it, on
    // the display when there is one.
    const bool onDisplay = argc > 1 && qstrcmp(argv[1], "preview-sync") == 0 && qEnvironmentVariableIsSet("DISPLAY");
    // Has to be set before the QApplication is made, since the platform is chosen in its
    // constructor. That is also why the benchmark's name is read from argv above.
    if (!onDisplay)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    orlentis::keepNumbersReadAsWritten();
    // The options text is both what --help prints and what unknownOption() checks against, so an
    // option left out of it is refused before the benchmark sees it.
    struct Benchmark {
        QString name;
        Command run;
        const char* options; // as `orlentis-bench --help` lists them
    };
    // The order here is the order in which "all" runs them and --help lists them. Which rows exist
    // depends on the parts this build was made with, so a name can be known in one build and
    // unknown in another.
    const std::vector<Benchmark> commands = {
        {"jobs", jobs, "[--items N] [--concurrency N]"},
#ifdef ORLENTIS_BENCH_ImageOps
        {"convert", convert,
            "[FILE|FOLDER...] [--to jpeg|png|heic|tiff|webp] [--quality Q] [--max-pixel N] [--keep-metadata] "
            "[--concurrency N] [--memory-budget SIZE] [--out FOLDER] [--photos N] [--photo-size WxH] [--inputs FOLDER] "
            "[--peer [--peer-width N] [--peer-tool convert|cwebp]]"},
        {"optimize", optimize,
            "[FILE|FOLDER...] [--mode lossless|smallerJPEG] [--quality Q] [--keep-metadata] [--concurrency N] [--memory-budget SIZE] "
            "[--out FOLDER] [--photos N] [--photo-size WxH] [--inputs FOLDER] [--peer [--peer-width N]]"},
#endif
#ifdef ORLENTIS_BENCH_VideoOps
        {"video-convert", video,
            "[FILE...] [--format mp4|mov] [--codec h264|hevc] [--resolution original|fullHD|ultraHD] [--seconds S] "
            "[--out FOLDER] [--peer]"},
#endif
#ifdef ORLENTIS_BENCH_WindowsOps
        {"windows", windows, "[--windows N] [--rounds N] [--latency [--presses N]]"},
#endif
#ifdef ORLENTIS_BENCH_DiskOps
        {"scan", scan, "[FOLDER] [--files N] [--threads N]"},
        {"measure", measure, "[HOME] [--files N]"},
#endif
#ifdef ORLENTIS_BENCH_RecorderKit
        {"capture", capture, "[--seconds S] [--fps N] [--system-audio] [--pointer] [--clients] [--load N] [--wayland] [--peer]"},
#endif
#ifdef ORLENTIS_BENCH_CaptureQuality
        {"capture-quality", captureQuality, "[--seconds S] [--fps N] [--screens LIST] [--sizes LIST] [--peer] [--peer-keyframes]"},
#endif
#ifdef ORLENTIS_BENCH_EditorKit
        {"editor", editor, "[--frames N] [--segments N] [--zooms N] [--words N]"},
        {"waveform", waveform, "[--minutes N] [--peer]"},
        {"export", exportRecording,
            "[--seconds S] [--fps N] [--format mp4|mov|gif] [--peer] | --bundle DIR.orrec [--format mp4|mov|gif] "
            "[--out FILE]"},
        {"compose", compose, "[--size WxH] [--frames N] [--breakdown] [--peer]"},
        {"transcribe", transcribe,
            "[--sets librivox,cards] [--data FOLDER] [--clips FOLDER] [--audio FILE --text FILE] [--print] | "
            "--bundle FOLDER.orrec [--locale en-US] [--print]"},
#endif
#ifdef ORLENTIS_BENCH_AvSync
        {"avsync", avsync, "[--seconds S] [--fps N] [--pause-at S [--pause-for S]] [--server pipewire|pulseaudio] [--busy N] [--peer]"},
        {"kills", kills, "[--count N]"},
        {"sound-busy", soundBusy, "[--server pipewire|pulseaudio] [--signal beeps|two-tone] [--seconds S] [--busy N] [--keep DIR]"},
#endif
#ifdef ORLENTIS_BENCH_RecordingTool
        {"player", player, "[--seconds S] [--long-minutes N] [--long-fps N] [--peer]"},
        {"filmstrip", filmstrip, "[--bundle DIR.orrec] [--times T1,T2,...]"},
        {"timeline", timeline, "[--paints N] [--width N]"},
        {"preview-sync", previewSync, "[--seconds S] [--idle S]"},
#endif
#ifdef ORLENTIS_BENCH_ImagesTool
        {"queue", queue, "[--files N]"},
#endif
#ifdef ORLENTIS_BENCH_Startup
        {"startup", startup, "[--runs N]"},
        {"page-idle", pageIdle, "[--page ID] [--seconds S] [--drawing]"},
#endif
#ifdef ORLENTIS_BENCH_EditorMemory
        // Last: it leaves the application's singletons behind.
        {"editor-memory", editorMemory, "[--cycles N] [--seconds S]"},
#endif
    };
    QStringList args = app.arguments().mid(1);
    // takeFirst() removes the name, so that args holds just what is meant for the benchmark.
    const QString name = args.isEmpty() ? QStringLiteral("all") : args.takeFirst();
    if (name == QLatin1String("--help") || name == QLatin1String("-h")) {
        std::printf("Usage: orlentis-bench [BENCHMARK [OPTION...]]\n"
                    "Runs one benchmark, or with \"all\" (or nothing) each with its defaults; each prints\n"
                    "one JSON line. --peer runs the command-line tool doing the same work beside it.\n\n"
                    "Benchmarks of this build:\n");
        for (const Benchmark& command : commands)
            std::printf("  %s %s\n", qPrintable(command.name), command.options);
        return 0;
    }
    bool known = name == QLatin1String("all");
    for (const Benchmark& command : commands)
        known = known || command.name == name;
    if (!known) {
        std::fprintf(stderr, "orlentis-bench: unknown benchmark '%s' (see orlentis-bench --help)\n", qPrintable(name));
        return 2;
    }
    // A benchmark told something it does not know would measure what was
    // not asked for: it refuses.
    for (const Benchmark& command : commands) {
        if (command.name != name)
            continue;
        if (const auto unknown = unknownOption(args, command.options)) {
            std::fprintf(stderr, "orlentis-bench %s: unknown option '%s' (see orlentis-bench --help)\n",
                qPrintable(name), qPrintable(*unknown));
            return 2;
        }
    }
    int status = 0;
    for (const Benchmark& command : commands) {
        // A failure does not stop the ones after it, and the statuses are joined bit by bit: 0, 1
        // and 0 give 1.
        if (name == QLatin1String("all") || name == command.name)
            status |= command.run(args);
    }
    return status;
}
