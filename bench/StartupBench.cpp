// startup [--runs N]: the application's cold start, from exec to the first
// paint of its main window, on the current X display (with its window
// manager). Each run starts build/bin/orlentis with a private home, runtime
// and settings folder (so no running instance takes the launch over and no
// saved state helps), asks it through ORLENTIS_EXIT_AFTER_FIRST_PAINT to say
// when its main window has painted and to end, and times that line. Prints
// the median, the fastest and the slowest run, and the load average.
//
// page-idle [--page ID] [--seconds S] [--drawing]: what the application costs
// while it shows one page (a tool's id, as `orlentis --open-tool` takes it;
// the Record Screen page, video.record-screen, unless told) and nothing on
// the screen changes: started the same way with --open-tool, left to settle,
// then the processor seconds its process spends over S seconds (30 unless
// told), read from /proc, as seconds a minute. With --drawing, something
// draws on the screen every second meanwhile: an xterm printing the time,
// put beside the page's window (never under it) once that shows, and seen
// changing in a picture of the display, as the page's own preview takes it,
// before the measure begins. It needs the window manager's list of windows.
#include "Bench.h"
#include "RecorderKit/x11/X11Desktop.h"
#include "RecorderKit/x11/X11SourcePreview.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <unistd.h>
#include <vector>

namespace orlentis::bench {

namespace {

// The environment of a launch with a private home, runtime and settings
// folder inside `home`.
QProcessEnvironment privateEnvironment(const QTemporaryDir& home)
{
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
    return environment;
}

// The built program; none, said on standard error, when it is missing
// (`status` 1) or there is no X display to show it on (`status` 0).
std::optional<QString> programToRun(const char* benchmark, int& status)
{
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/orlentis");
    status = 1;
    if (!QFileInfo(program).isExecutable()) {
        std::fprintf(stderr, "%s: %s was not built\n", benchmark, qPrintable(program));
        return std::nullopt;
    }
    status = 0;
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        // Not a failure of `orlentis-bench all` on a machine without X.
        std::fprintf(stderr, "%s: skipped, it needs an X display (DISPLAY)\n", benchmark);
        return std::nullopt;
    }
    return program;
}

// Milliseconds from starting the program to its first-paint line; −1 when it
// did not paint within half a minute.
double timeOneStart(const QString& program)
{
    QTemporaryDir home;
    if (!home.isValid())
        return -1;
    QProcessEnvironment environment = privateEnvironment(home);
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
    int status = 0;
    const std::optional<QString> found = programToRun("startup", status);
    if (!found)
        return status;
    const QString program = *found;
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

namespace {

// The processor seconds `pid` has spent so far (user and system), from
// /proc; none when it is gone.
std::optional<double> processCpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = stat.readAll();
    // The command's name, in parentheses, may hold spaces: the fields
    // counted from the last parenthesis on, utime and stime 14th and 15th.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return std::nullopt;
    const double ticks = double(fields[11].toLongLong() + fields[12].toLongLong());
    return ticks / double(sysconf(_SC_CLK_TCK));
}

// The largest window of process `pid` that the window manager lists as
// shown, on the root window; none without one.
std::optional<QRect> shownWindowOf(const X11Connection& connection, qint64 pid)
{
    std::optional<QRect> found;
    for (const XWindow& window : xWindows(connection)) {
        const QRect frame = window.frame.toAlignedRect();
        if (window.pid == pid && window.onScreen && window.normalLayer
            && (!found || frame.width() * frame.height() > found->width() * found->height()))
            found = frame;
    }
    return found;
}

// Where a window of `size` goes on `monitor` beside `page` without
// covering it or being covered: right of it, else left, below, above.
std::optional<QPoint> besidePage(const QRect& monitor, const QRect& page, const QSize& size)
{
    const int gap = 20;
    const int top = std::clamp(page.top(), monitor.top(), monitor.bottom() - size.height());
    const int left = std::clamp(page.left(), monitor.left(), monitor.right() - size.width());
    if (monitor.right() - page.right() >= size.width() + gap)
        return QPoint(page.right() + gap, top);
    if (page.left() - monitor.left() >= size.width() + gap)
        return QPoint(page.left() - gap - size.width(), top);
    if (monitor.bottom() - page.bottom() >= size.height() + gap)
        return QPoint(left, page.bottom() + gap);
    if (page.top() - monitor.top() >= size.height() + gap)
        return QPoint(left, page.top() - gap - size.height());
    return std::nullopt;
}

// `area` (root pixels) of the monitor's picture as the recorder's preview takes it.
QImage pictureOf(const XMonitor& monitor, const QRect& area)
{
    const QImage display
        = SourcePreview::image(RecordingOptions::Source::display(monitor.id), monitor.frame.width());
    return display.copy(area.translated(-monitor.frame.topLeft()));
}

// Starts the clock beside the page's window and waits until a picture of
// the display shows it changing; the reason when it cannot.
std::optional<QString> startClockBesidePage(QProcess& drawer, qint64 pagePid)
{
    const std::shared_ptr<X11Connection> connection = X11Connection::open();
    const std::optional<QRect> page = shownWindowOf(*connection, pagePid);
    if (!page)
        return QStringLiteral("the window manager lists no window of the page");
    const std::vector<XMonitor> monitors = xMonitors(*connection);
    const auto on = std::find_if(
        monitors.begin(), monitors.end(), [&](const XMonitor& m) { return m.frame.contains(page->center()); });
    if (on == monitors.end())
        return QStringLiteral("the page's window lies on no monitor");
    // 30 columns and 4 rows of xterm's default font, with room for a title bar.
    const std::optional<QPoint> place = besidePage(on->frame, *page, QSize(200, 90));
    if (!place)
        return QStringLiteral("the page's window leaves no room beside it for the clock");
    drawer.start(QStringLiteral("xterm"),
        {QStringLiteral("-geometry"), QStringLiteral("30x4+%1+%2").arg(place->x()).arg(place->y()), QStringLiteral("-e"),
            QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("while sleep 1; do date; done")});
    if (!drawer.waitForStarted(10000))
        return QStringLiteral("xterm did not start (--drawing needs it)");
    QElapsedTimer waited;
    waited.start();
    std::optional<QRect> clock;
    QImage before;
    while (waited.elapsed() < 15000 && drawer.state() == QProcess::Running) {
        QThread::msleep(500);
        if (!clock) {
            clock = shownWindowOf(*connection, drawer.processId());
            if (clock && clock->intersects(*page))
                return QStringLiteral("the window manager put the clock over the page");
            continue;
        }
        const QImage now = pictureOf(*on, *clock);
        if (!before.isNull() && now != before)
            return std::nullopt;
        before = now;
    }
    return clock ? QStringLiteral("the clock was not seen changing on the screen")
                 : QStringLiteral("the window manager lists no window of the clock");
}

} // namespace

int pageIdle(const QStringList& args)
{
    int status = 0;
    const std::optional<QString> found = programToRun("page-idle", status);
    if (!found)
        return status;
    const QString page = option(args, QStringLiteral("page"), QStringLiteral("video.record-screen"));
    const int seconds = std::max(1, intOption(args, "seconds", 30));
    const bool drawing = args.contains(QStringLiteral("--drawing"));
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    QProcess drawer;
    drawer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    drawer.setStandardOutputFile(QProcess::nullDevice());
    const auto stopDrawing = [&drawer] {
        if (drawer.state() == QProcess::NotRunning)
            return;
        drawer.terminate();
        if (!drawer.waitForFinished(5000)) {
            drawer.kill();
            drawer.waitForFinished(5000);
        }
    };
    QProcess process;
    process.setProcessEnvironment(privateEnvironment(home));
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(*found, {QStringLiteral("--open-tool"), page});
    if (!process.waitForStarted(10000)) {
        std::fprintf(stderr, "page-idle: %s did not start\n", qPrintable(*found));
        stopDrawing();
        return 1;
    }
    // Shown, its lists and first pictures taken: what follows is the page at rest.
    process.waitForFinished(8000);
    if (drawing && process.state() == QProcess::Running) {
        std::optional<QString> failure;
        try {
            failure = startClockBesidePage(drawer, process.processId());
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
        }
        if (failure) {
            std::fprintf(stderr, "page-idle: %s\n", qPrintable(*failure));
            process.kill();
            process.waitForFinished(5000);
            stopDrawing();
            return 1;
        }
        // The page has seen the clock change: it follows it from now on.
        process.waitForFinished(2000);
    }
    const std::optional<double> before = processCpuSeconds(process.processId());
    const double load = loadAverage();
    process.waitForFinished(seconds * 1000);
    const std::optional<double> after = processCpuSeconds(process.processId());
    const bool ran = process.state() == QProcess::Running;
    const bool drew = !drawing || drawer.state() == QProcess::Running;
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    stopDrawing();
    if (!drew) {
        std::fprintf(stderr, "page-idle: the drawing xterm ended before the measure\n");
        return 1;
    }
    if (!ran || !before || !after) {
        std::fprintf(stderr, "page-idle: orlentis ended before the measure (exit status %d)\n", process.exitCode());
        return 1;
    }
    printLine({{"bench", "page-idle"}, {"page", page}, {"seconds", seconds}, {"drawing", drawing},
        {"cpu_s_per_minute", (*after - *before) * 60.0 / seconds}, {"load", load}});
    return 0;
}

} // namespace orlentis::bench
