// startup [--runs N]: the application's cold start, from exec to the first
// paint of its main window, on the current X display (with its window
// manager). Each run starts build/bin/orlentis with a private home, runtime
// and settings folder (so no running instance takes the launch over and no
// saved state helps), asks it through ORLENTIS_EXIT_AFTER_FIRST_PAINT to say
// when its main window has painted and to end, and times that line. Prints
// the median, the fastest and the slowest run, and the load average.
#include "Bench.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace orlentis::bench {

namespace {

// Milliseconds from starting the program to its first-paint line; −1 when it
// did not paint within half a minute.
double timeOneStart(const QString& program)
{
    QTemporaryDir home;
    if (!home.isValid())
        return -1;
    const QString runtime = home.filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM")); // the benchmark's own is offscreen
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral(".cache")));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral(".local/state")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("ORLENTIS_EXIT_AFTER_FIRST_PAINT"), QStringLiteral("1"));

    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setProgram(program);
    QElapsedTimer timer;
    timer.start();
    process.start();
    double milliseconds = -1;
    QByteArray output;
    while (timer.elapsed() < 30000 && process.state() != QProcess::NotRunning) {
        if (!process.waitForReadyRead(1000))
            continue;
        output += process.readAllStandardOutput();
        if (output.contains("first paint")) {
            milliseconds = timer.nsecsElapsed() / 1e6;
            break;
        }
    }
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    if (milliseconds < 0)
        std::fprintf(stderr, "startup: no first paint: %s\n", process.readAllStandardError().constData());
    return milliseconds;
}

} // namespace

int startup(const QStringList& args)
{
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/orlentis");
    if (!QFileInfo(program).isExecutable()) {
        std::fprintf(stderr, "startup: %s was not built\n", qPrintable(program));
        return 1;
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        // Not a failure of `orlentis-bench all` on a machine without X.
        std::fprintf(stderr, "startup: skipped, it needs an X display (DISPLAY)\n");
        return 0;
    }
    const int runs = std::max(1, intOption(args, "runs", 5));
    const double load = loadAverage();
    timeOneStart(program); // brings the program and its libraries into the page cache
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const double ms = timeOneStart(program);
        if (ms < 0)
            return 1;
        times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    printLine({{"bench", "startup"}, {"runs", runs}, {"median_ms", times[times.size() / 2]}, {"min_ms", times.front()},
        {"max_ms", times.back()}, {"load", load}});
    return 0;
}

} // namespace orlentis::bench
