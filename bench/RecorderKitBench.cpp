// orlentis-bench capture --seconds N --fps F [--system-audio] [--pointer]:
// records the X display through a real recording session into a temporary
// folder while a full-screen window changes its picture every frame (and,
// with --pointer, the pointer moves every frame), then reports how many
// frames were written and dropped and what it cost.
#include "bench/Bench.h"

#include "RecorderKit/RecordingSession.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QTimer>
#include <QTemporaryDir>
#include <atomic>
#include <cstdio>
#include <sys/resource.h>
#include <thread>
#include <xcb/xcb.h>

namespace orlentis::bench {

namespace {

double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Repaints a full-screen window every frame on its own connection and thread.
class Animation {
public:
    Animation(int fps, bool movePointer)
    {
        m_thread = std::thread([this, fps, movePointer] {
            xcb_connection_t* c = xcb_connect(nullptr, nullptr);
            xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
            const xcb_window_t window = xcb_generate_id(c);
            const uint32_t values[] = {0, 1};
            xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, screen->width_in_pixels,
                screen->height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
            xcb_map_window(c, window);
            xcb_flush(c);
            uint32_t colour = 0;
            int step = 0;
            const auto interval = std::chrono::microseconds(1000000 / std::max(1, fps));
            auto next = std::chrono::steady_clock::now();
            while (!m_stop) {
                colour = (colour + 0x050a0f) & 0xffffff;
                xcb_change_window_attributes(c, window, XCB_CW_BACK_PIXEL, &colour);
                xcb_clear_area(c, 0, window, 0, 0, 0, 0);
                if (movePointer) {
                    ++step;
                    xcb_warp_pointer(c, XCB_NONE, screen->root, 0, 0, 0, 0, int16_t(200 + step % 800), int16_t(200 + (step * 3) % 600));
                }
                xcb_flush(c);
                next += interval;
                std::this_thread::sleep_until(next);
            }
            xcb_destroy_window(c, window);
            xcb_disconnect(c);
        });
    }
    ~Animation()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop {false};
    std::thread m_thread;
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

} // namespace

int capture(const QStringList& args)
{
    const int seconds = intOption(args, QStringLiteral("seconds"), 10);
    const int fps = intOption(args, QStringLiteral("fps"), 30);
    const bool systemAudio = args.contains(QStringLiteral("--system-audio"));
    const bool pointer = args.contains(QStringLiteral("--pointer"));
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        // Not a failure of `orlentis-bench all` on a machine without X.
        std::fprintf(stderr, "capture: skipped, it needs an X display (DISPLAY)\n");
        return 0;
    }
    QTemporaryDir folder;
    try {
        const auto displays = CaptureSources::load().displays;
        if (displays.empty())
            throw RecorderError::sourceNotFound();
        RecordingSession session(
            RecordingOptions(RecordingOptions::Source::display(displays.front().id), systemAudio, std::nullopt, std::nullopt, fps, true, false),
            folder.path());
        Animation animation(fps, pointer);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        auto started = session.start();
        if (!wait(started, 20000))
            throw Error(QStringLiteral("The recording did not start."));
        started.waitForFinished(); // rethrows a failed start
        const double cpuBefore = cpuSeconds();
        const double wallBefore = PauseClock::hostNow();
        {
            QEventLoop loop;
            QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
            loop.exec();
        }
        const int64_t missed = session.screenRecorder() ? session.screenRecorder()->ticksMissed() : 0;
        auto stopped = session.stop();
        wait(stopped, 60000);
        const double wall = PauseClock::hostNow() - wallBefore;
        const double cpu = cpuSeconds() - cpuBefore;
        const auto manifest = stopped.result();
        const auto screen = manifest ? manifest->tracks.value(TrackName::screen) : RecordingManifest::Track {};
        // Where frames were lost, for whoever reads the figure.
        std::fprintf(stderr, "capture: %lld dropped by the encoder's backlog, %lld grab ticks missed\n",
            static_cast<long long>(screen.dropped.value_or(0)), static_cast<long long>(missed));
        printLine({{QStringLiteral("fps_target"), fps}, {QStringLiteral("frames"), qint64(screen.appended.value_or(0))},
            {QStringLiteral("dropped"), qint64(screen.dropped.value_or(0) + missed)}, {QStringLiteral("cpu_seconds"), cpu},
            {QStringLiteral("seconds"), wall}});
    } catch (const std::exception& error) {
        std::fprintf(stderr, "capture: %s\n", qPrintable(localizedDescription(error)));
        return 1;
    }
    return 0;
}

} // namespace orlentis::bench
