// Shared pieces of orlentis-bench: argument reading and JSON lines.
#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFuture>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>
#include <optional>

namespace orlentis {
class Job;
}

namespace orlentis::bench {

// The value after `--name` in args, or `fallback`.
QString option(const QStringList& args, const QString& name, const QString& fallback = {});
int intOption(const QStringList& args, const QString& name, int fallback);
// The first of `args` that a benchmark listing `options` (as --help shows
// them) does not take, or none.
std::optional<QString> unknownOption(const QStringList& args, const char* options);
// Prints the object as one compact JSON line on standard output.
void printLine(const QJsonObject& figures);
// User and system CPU seconds of this process so far.
double cpuSeconds();
// The machine's load average over the last minute; −1 when unknown.
double loadAverage();
// Its load averages over the last 1, 5 and 15 minutes (zeros when unknown).
QJsonArray loadAverages();
// Runs the event loop (deferred deletions included) until `done`, at most
// `timeoutMs`; false when the time ran out.
bool spinUntil(const std::function<bool()>& done, int timeoutMs);

struct PeerRun {
    int exitCode = -1; // −1: it could not be started or did not exit
    double seconds = 0; // wall time
    double cpuSeconds = 0; // user and system, from its own rusage
};
// Runs a program to its end with our standard output and error.
PeerRun runMeasured(const QString& program, const QStringList& arguments);
// The ffmpeg command line run to its end, timed; a failure is told on standard error.
PeerRun runFfmpeg(const QStringList& arguments);
// Seconds the ffmpeg command line takes for `arguments`, or −1 when it fails.
double timePeer(const QStringList& arguments);
// The monitor of the sound server's default output (PipeWire's pulse server
// knows no @DEFAULT_MONITOR@); empty when no one answers.
QString defaultMonitor();
// The timer's elapsed time in seconds.
double seconds(const QElapsedTimer& timer);

// N busy processes (plain loops) for the life of the object: a desktop whose
// other programs keep most cores busy.
class Load {
public:
    explicit Load(int processes);
    ~Load();
    Load(const Load&) = delete;
    Load& operator=(const Load&) = delete;

private:
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

// Runs the event loop (without spinning) until `future` finishes or `ms` pass.
template <typename T>
bool wait(const QFuture<T>& future, int ms)
{
    QEventLoop loop;
    QFutureWatcher<T> watcher;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    if (!future.isFinished())
        loop.exec();
    return future.isFinished();
}

// Runs the event loop until `job` has finished.
void waitUntilFinished(Job* job);
// The bytes of the job's output files; prints each failed item to standard error.
qint64 outputBytesReportingFailures(const Job& job);

// Each subcommand: takes its arguments, returns the process exit code.
using Command = int (*)(const QStringList& args);

int jobs(const QStringList& args);
#ifdef ORLENTIS_BENCH_ImageOps
int convert(const QStringList& args);
int optimize(const QStringList& args);
#endif
#ifdef ORLENTIS_BENCH_VideoOps
int video(const QStringList& args);
#endif
#ifdef ORLENTIS_BENCH_WindowsOps
int windows(const QStringList& args);
#endif
#ifdef ORLENTIS_BENCH_WindowsTool
int windowsLatency(const QStringList& args);
#endif
#ifdef ORLENTIS_BENCH_DiskOps
int scan(const QStringList& args);
int measure(const QStringList& args);
#endif
#ifdef ORLENTIS_BENCH_RecorderKit
int capture(const QStringList& args);
#endif
#ifdef ORLENTIS_BENCH_CaptureQuality
int captureQuality(const QStringList& args);
#endif
#ifdef ORLENTIS_BENCH_EditorKit
int editor(const QStringList& args);
int waveform(const QStringList& args);
int exportRecording(const QStringList& args);
int compose(const QStringList& args);
int transcribe(const QStringList& args);
#endif
#ifdef ORLENTIS_BENCH_AvSync
int avsync(const QStringList& args);
int kills(const QStringList& args);
int soundBusy(const QStringList& args);
#endif
#ifdef ORLENTIS_BENCH_RecordingTool
int player(const QStringList& args);
int filmstrip(const QStringList& args);
int timeline(const QStringList& args);
int previewSync(const QStringList& args);
#endif
#ifdef ORLENTIS_BENCH_EditorMemory
int editorMemory(const QStringList& args);
#endif
#ifdef ORLENTIS_BENCH_ImagesTool
int queue(const QStringList& args);
#endif
#ifdef ORLENTIS_BENCH_Startup
int startup(const QStringList& args);
int pageIdle(const QStringList& args);
#endif

} // namespace orlentis::bench
