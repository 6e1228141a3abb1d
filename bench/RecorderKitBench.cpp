// orlentis-bench capture --seconds N --fps F [--system-audio] [--pointer]
// [--clients] [--load N] [--peer] [--wayland]: records the X display through a
// real recording session into a temporary folder while a full-screen window
// changes its picture every frame (and, with --pointer, the pointer moves every
// frame), then reports how many frames were written and dropped and what it
// cost. With --clients the picture changes through other programs instead: a
// terminal (xterm) over the whole display writing output as fast as it can,
// and a pointer mover on its own X connection moving the pointer continuously.
// --load keeps N cores busy for the run (N busy processes); --peer then
// records the same display for as long at the same rate with ffmpeg's X11
// grabber and libx264 ("ultrafast", "zerolatency"), counts its frames with
// ffprobe and takes its CPU time from its rusage.
// --wayland records the output of a headless Wayland desktop through the
// ScreenCast portal instead (the one of ORLENTIS_WAYLAND_SESSION, else one it
// starts with scripts/wayland-session.sh) while a client repaints a
// full-screen window every frame, and reports the frames written against the
// frames the client drew, and the pictures the desktop delivered against
// those in the file: "dropped" (the manifest's count) is what the file lacks
// ("unaccounted" what it lacks beyond that; "held_to_end" is 1 when the file
// ends with the last picture shown once more, to last until the stop); --peer then records the same for as long with
// GStreamer's pipewiresrc on a portal node of the same display into x264
// ("ultrafast", "zerolatency").
#include "Bench.h"

#include "RecorderKit/session/RecordingSession.h"
#include "RecorderKit/testing/WaylandTestSession.h"
#include "RecorderKit/wayland/PortalScreenRecorder.h"
#include "RecorderKit/wayland/ScreenCastPortal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <xcb/xcb.h>

namespace orlentis::bench {

namespace {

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

// Other X clients drawing for the life of the object: xterm over the whole
// display printing random hex as fast as it scrolls, and the pointer moved
// 250 times a second on a connection of its own.
class OtherClients {
public:
    explicit OtherClients(const QRect& display)
    {
        const QString xterm = QStandardPaths::findExecutable(QStringLiteral("xterm"));
        if (xterm.isEmpty())
            throw Error(QStringLiteral("--clients needs xterm (the Debian package xterm)."));
        // The "fixed" font's cells are 6 × 13 pixels.
        const int columns = std::max(20, display.width() / 6);
        const int rows = std::max(5, display.height() / 13);
        const int bytesPerLine = 2 * ((columns - 1) / 5); // od prints 5 characters per 2 bytes
        m_terminal.start(xterm,
            {QStringLiteral("-fn"), QStringLiteral("fixed"), QStringLiteral("-b"), QStringLiteral("0"), QStringLiteral("-geometry"),
                QStringLiteral("%1x%2+%3+%4").arg(columns).arg(rows).arg(display.x()).arg(display.y()), QStringLiteral("-e"),
                QStringLiteral("od"), QStringLiteral("-v"), QStringLiteral("-An"), QStringLiteral("-tx2"),
                QStringLiteral("-w%1").arg(bytesPerLine), QStringLiteral("/dev/urandom")});
        if (!m_terminal.waitForStarted())
            throw Error(QStringLiteral("xterm did not start."));
        m_mover = std::thread([this, display] {
            xcb_connection_t* c = xcb_connect(nullptr, nullptr);
            const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
            const auto interval = std::chrono::microseconds(4000);
            auto next = std::chrono::steady_clock::now();
            for (int step = 0; !m_stop; ++step) {
                // Round and round an ellipse inside the display, once in two seconds.
                const double angle = double(step) * 2 * M_PI / 500;
                const int x = display.center().x() + int(std::cos(angle) * display.width() * 0.4);
                const int y = display.center().y() + int(std::sin(angle) * display.height() * 0.4);
                xcb_warp_pointer(c, XCB_NONE, root, 0, 0, 0, 0, int16_t(x), int16_t(y));
                xcb_flush(c);
                next += interval;
                std::this_thread::sleep_until(next);
            }
            xcb_disconnect(c);
        });
    }
    ~OtherClients()
    {
        m_stop = true;
        m_mover.join();
        m_terminal.kill();
        m_terminal.waitForFinished();
    }

private:
    QProcess m_terminal;
    std::atomic<bool> m_stop {false};
    std::thread m_mover;
};

// The pictures in the video stream of `movie`, counted by ffprobe (it
// decodes them); absent when it cannot tell.
std::optional<qint64> picturesInFile(const QString& movie)
{
    const QString ffprobe = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
    if (ffprobe.isEmpty())
        return std::nullopt;
    QProcess probe;
    probe.start(ffprobe,
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"), QStringLiteral("-select_streams"),
            QStringLiteral("v:0"), QStringLiteral("-show_entries"), QStringLiteral("stream=nb_read_frames"),
            QStringLiteral("-of"), QStringLiteral("csv=p=0"), movie});
    probe.waitForFinished(60000);
    bool ok = false;
    const qint64 count = QString::fromLatin1(probe.readAllStandardOutput()).trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(count) : std::nullopt;
}

// ffmpeg's own X11 grab of the display for `seconds` at `fps`, encoded as a
// recorder tuned for real time would; returns its frames and CPU seconds.
std::optional<std::pair<qint64, double>> peerCapture(const QRect& display, int seconds, int fps, const QString& folder)
{
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    const QString ffprobe = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
    if (ffmpeg.isEmpty() || ffprobe.isEmpty()) {
        std::fprintf(stderr, "capture: no peer, ffmpeg and ffprobe are not installed\n");
        return std::nullopt;
    }
    const QString output = QDir(folder).filePath(QStringLiteral("peer.mkv"));
    const QString input = qEnvironmentVariable("DISPLAY") + QStringLiteral("+%1,%2").arg(display.x()).arg(display.y());
    const PeerRun run = runMeasured(ffmpeg,
        {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
            QStringLiteral("-f"), QStringLiteral("x11grab"), QStringLiteral("-draw_mouse"), QStringLiteral("0"),
            QStringLiteral("-framerate"), QString::number(fps), QStringLiteral("-video_size"),
            QStringLiteral("%1x%2").arg(display.width()).arg(display.height()), QStringLiteral("-i"), input,
            QStringLiteral("-t"), QString::number(seconds), QStringLiteral("-c:v"), QStringLiteral("libx264"),
            QStringLiteral("-preset"), QStringLiteral("ultrafast"), QStringLiteral("-tune"), QStringLiteral("zerolatency"),
            output});
    if (run.exitCode != 0) {
        std::fprintf(stderr, "capture: the peer failed (exit %d)\n", run.exitCode);
        return std::nullopt;
    }
    const auto frames = picturesInFile(output);
    if (!frames)
        return std::nullopt;
    return std::make_pair(*frames, run.cpuSeconds);
}

// Paints the painter drew between `from` and `to` (host clock).
qint64 paintsBetween(testing::WaylandPainter& painter, double from, double to)
{
    qint64 count = 0;
    for (const auto& paint : painter.paints())
        count += paint.time >= from && paint.time < to;
    return count;
}

// The headless Wayland desktop to record: the given one, or one of our own
// for the run (ended with the object).
class WaylandDesktop {
public:
    WaylandDesktop()
    {
        if (!qEnvironmentVariableIsEmpty("ORLENTIS_WAYLAND_SESSION"))
            return;
        m_folder.emplace();
        const QString dir = m_folder->filePath(QStringLiteral("session"));
        m_process.start(QStringLiteral("dbus-run-session"),
            {QStringLiteral("--"), QStringLiteral("bash"), QStringLiteral(ORLENTIS_SOURCE_DIR "/scripts/wayland-session.sh"), dir});
        qputenv("ORLENTIS_WAYLAND_SESSION", dir.toUtf8());
    }
    ~WaylandDesktop()
    {
        if (!m_folder)
            return;
        QFile pid(m_folder->filePath(QStringLiteral("session/pid")));
        if (pid.open(QIODevice::ReadOnly))
            ::kill(pid_t(pid.readAll().trimmed().toInt()), SIGTERM);
        m_process.waitForFinished(10000);
    }

private:
    std::optional<QTemporaryDir> m_folder;
    QProcess m_process;
};

// GStreamer's PipeWire source on a portal stream of the display for
// `seconds`, into x264; its frames (counted by ffprobe) and CPU seconds.
std::optional<std::pair<qint64, double>> waylandPeerCapture(int seconds, const QString& folder)
{
    const QString gst = QStandardPaths::findExecutable(QStringLiteral("gst-launch-1.0"));
    const QString ffprobe = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
    if (gst.isEmpty() || ffprobe.isEmpty()) {
        std::fprintf(stderr, "capture: no peer, gst-launch-1.0 (gstreamer1.0-tools) or ffprobe is not installed\n");
        return std::nullopt;
    }
    ScreenCastPortal::Request request;
    request.restoreToken = ScreenCastPortal::savedRestoreToken(ScreenCastPortal::monitor);
    auto opening = ScreenCastPortal::open(request);
    if (!wait(opening, 20000) || opening.resultCount() == 0) {
        std::fprintf(stderr, "capture: no portal stream for the peer\n");
        return std::nullopt;
    }
    const std::shared_ptr<ScreenCastSession> session = opening.result();
    // The peer inherits its own copy of the remote's socket.
    const int fd = ::dup(session->pipeWireFd());
    const QString output = QDir(folder).filePath(QStringLiteral("peer.h264"));
    const PeerRun run = runMeasured(QStringLiteral("timeout"),
        {QStringLiteral("-s"), QStringLiteral("INT"), QString::number(seconds), gst, QStringLiteral("-q"), QStringLiteral("-e"),
            QStringLiteral("pipewiresrc"), QStringLiteral("fd=%1").arg(fd),
            QStringLiteral("path=%1").arg(session->streams().front().nodeID), QStringLiteral("!"), QStringLiteral("videoconvert"),
            QStringLiteral("!"), QStringLiteral("x264enc"), QStringLiteral("speed-preset=ultrafast"), QStringLiteral("tune=zerolatency"),
            QStringLiteral("!"), QStringLiteral("filesink"), QStringLiteral("location=") + output});
    ::close(fd);
    if (!QFile::exists(output)) {
        std::fprintf(stderr, "capture: the peer wrote nothing (exit %d)\n", run.exitCode);
        return std::nullopt;
    }
    const auto frames = picturesInFile(output);
    if (!frames)
        return std::nullopt;
    return std::make_pair(*frames, run.cpuSeconds);
}

int captureWayland(int seconds, int fps, int load, bool peer)
{
    WaylandDesktop desktop;
    if (const auto missing = testing::WaylandTestSession::join()) {
        std::fprintf(stderr, "capture: skipped, %s\n", qPrintable(*missing));
        return 0;
    }
    QTemporaryDir folder;
    try {
        const RecordingOptions options(RecordingOptions::Source::display(1), false, std::nullopt, std::nullopt, fps, true, false);
        RecordingSession session(options, folder.path());
        Load busy(load);
        testing::WaylandPainter painter(1000 / std::max(1, fps));
        if (!painter.waitForPaints(3))
            throw Error(QStringLiteral("The painter client did not start."));
        // The stream chosen ahead, as the recorder does, so that its counts
        // can be read once the recording is over.
        auto opening = PortalScreenRecorder::open(options);
        if (!wait(opening, 30000))
            throw Error(QStringLiteral("The portal gave no stream."));
        const std::shared_ptr<PortalScreenRecorder> stream = opening.result();
        session.setChosenSource(stream);
        auto started = session.start();
        if (!wait(started, 30000))
            throw Error(QStringLiteral("The recording did not start."));
        started.waitForFinished(); // rethrows a failed start
        const double cpuBefore = cpuSeconds();
        const double wallBefore = PauseClock::hostNow();
        {
            QEventLoop loop;
            QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
            loop.exec();
        }
        const double wallEnd = PauseClock::hostNow();
        auto stopped = session.stop();
        wait(stopped, 60000);
        const double cpu = cpuSeconds() - cpuBefore;
        const auto manifest = stopped.result();
        const auto screen = manifest ? manifest->tracks.value(TrackName::screen) : RecordingManifest::Track {};
        const qint64 drawn = paintsBetween(painter, wallBefore, wallEnd);
        const qint64 frames = qint64(screen.appended.value_or(0));
        // Every picture the desktop delivered while recording: handed to
        // the writer, or lost before it.
        const qint64 delivered = stream->framesDelivered() + stream->picturesLost();
        const qint64 dropped = qint64(screen.dropped.value_or(0));
        const auto inFile = manifest ? manifest->trackPath(session.bundlePath(), TrackName::screen) : std::nullopt;
        const qint64 fileFrames = inFile ? picturesInFile(*inFile).value_or(-1) : -1;
        // The writer shows the last picture once more at the stop when it
        // came more than a frame before it, so that the track lasts to the
        // end: that one was not delivered again.
        const qint64 heldToEnd = std::clamp<qint64>(fileFrames - frames, 0, 1);
        QJsonObject line {{QStringLiteral("wayland"), true}, {QStringLiteral("fps_target"), fps},
            {QStringLiteral("drawn"), drawn}, {QStringLiteral("frames"), frames},
            {QStringLiteral("lost"), std::max<qint64>(0, drawn - frames)}, {QStringLiteral("delivered"), delivered},
            {QStringLiteral("file_frames"), fileFrames}, {QStringLiteral("dropped"), dropped},
            {QStringLiteral("held_to_end"), heldToEnd}, {QStringLiteral("unaccounted"), delivered - (fileFrames - heldToEnd) - dropped},
            {QStringLiteral("cpu_seconds"), cpu}, {QStringLiteral("seconds"), wallEnd - wallBefore}, {QStringLiteral("load"), load}};
        if (peer) {
            const double peerStart = PauseClock::hostNow();
            if (const auto result = waylandPeerCapture(seconds, folder.path())) {
                const auto [peerFrames, peerCpu] = *result;
                const qint64 peerDrawn = paintsBetween(painter, peerStart, PauseClock::hostNow());
                line.insert(QStringLiteral("peer_drawn"), peerDrawn);
                line.insert(QStringLiteral("peer_frames"), peerFrames);
                line.insert(QStringLiteral("peer_lost"), std::max<qint64>(0, peerDrawn - peerFrames));
                line.insert(QStringLiteral("peer_cpu_seconds"), peerCpu);
                line.insert(QStringLiteral("cpu_ratio"), peerCpu > 0 ? cpu / peerCpu : 0.0);
            }
        }
        printLine(line);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "capture: %s\n", qPrintable(localizedDescription(error) + QLatin1Char(' ') + failureDetails(error)));
        return 1;
    }
    return 0;
}

} // namespace

int capture(const QStringList& args)
{
    const int seconds = intOption(args, QStringLiteral("seconds"), 10);
    const int fps = intOption(args, QStringLiteral("fps"), 30);
    const bool systemAudio = args.contains(QStringLiteral("--system-audio"));
    const bool pointer = args.contains(QStringLiteral("--pointer"));
    const bool clients = args.contains(QStringLiteral("--clients"));
    const int load = std::max(0, intOption(args, QStringLiteral("load"), 0));
    const bool peer = args.contains(QStringLiteral("--peer"));
    if (args.contains(QStringLiteral("--wayland")))
        return captureWayland(seconds, fps, load, peer);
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
        Load busy(load);
        std::optional<Animation> animation;
        std::optional<OtherClients> others;
        if (clients)
            others.emplace(displays.front().frame.toRect());
        else
            animation.emplace(fps, pointer);
        // The terminal needs a moment to open its window and fill it.
        std::this_thread::sleep_for(std::chrono::milliseconds(clients ? 1000 : 200));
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
        const qint64 frames = qint64(screen.appended.value_or(0));
        const qint64 dropped = qint64(screen.dropped.value_or(0) + missed);
        QJsonObject line {{QStringLiteral("fps_target"), fps}, {QStringLiteral("frames"), frames},
            {QStringLiteral("dropped"), dropped}, {QStringLiteral("cpu_seconds"), cpu}, {QStringLiteral("seconds"), wall},
            {QStringLiteral("load"), load}, {QStringLiteral("clients"), clients}};
        if (peer) {
            const QRect display = displays.front().frame.toRect();
            if (const auto result = peerCapture(display, seconds, fps, folder.path())) {
                const auto [peerFrames, peerCpu] = *result;
                const qint64 expected = qint64(seconds) * fps;
                const qint64 peerDropped = std::max<qint64>(0, expected - peerFrames);
                line.insert(QStringLiteral("peer_frames"), peerFrames);
                line.insert(QStringLiteral("peer_dropped"), peerDropped);
                line.insert(QStringLiteral("peer_cpu_seconds"), peerCpu);
                line.insert(QStringLiteral("cpu_ratio"), peerCpu > 0 ? cpu / peerCpu : 0.0);
            }
        }
        printLine(line);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "capture: %s\n", qPrintable(localizedDescription(error)));
        return 1;
    }
    return 0;
}

} // namespace orlentis::bench
