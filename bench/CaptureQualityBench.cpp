// orlentis-bench capture-quality [--seconds S] [--fps N] [--screens resting,typing,scrolling,video]
// [--sizes window,area,display] [--peer]: what a recording keeps of a screen
// and what it spends on it. Each screen runs on a private X server of a
// window's (484 × 316), an area's (800 × 600) or a display's (1920 × 1080)
// size: a resting terminal, a terminal printing a line every 0.2 s, a page
// of text scrolling smoothly (3 pixels 30 times a second), a video playing
// at 24 pictures a second (a window painted here, the same every run). Each
// changes for S seconds, then rests for 2, and the display is recorded
// through a real recording session at N pictures a second. One line each:
// the screen track's bytes a second against its budget (0.08 bits per pixel
// at N a second), the CPU seconds the recording took (the whole process,
// the painter of the scrolling page and the video included), and the PSNR
// against a screenshot of the resting screen of every picture shown in the
// rest once it has had half a second to settle, the least and the mean;
// where tesseract is at hand, the share of the screenshot's words it reads
// in the picture shown in the middle of the rest. The scrolling page's rest
// is judged from when its painter really painted its last step, and its line
// tells where a stretch without pictures came from, each on the recording's
// clock: the longest the painter left the page standing (painter_longest_gap,
// and painter_stalled_seconds when it stalled), the longest between two of
// the recorder's ticks, how late its latest tick ran, the longest a grab's
// answer took, the ticks (and those missed), changes, grabs asked and
// answered, pictures the writer refused and those it dropped in all, and the
// longest stretch without a picture in the file.
// --peer records the same screen, replayed, with ffmpeg's X11 grabber at N a
// second into libx264 (preset veryfast, CRF 23), and prints its figures
// (ffmpeg's CPU seconds) and the ratios beside ours. --peer-keyframes also
// records it with a keyframe every 2 × N pictures, as the recorder places
// them, and prints its bytes and the ratio beside ours.
#include "Bench.h"

#include "MediaKit/MediaReader.h"
#include "MediaKit/testing/TestMovie.h"
#include "RecorderKit/PauseClock.h"
#include "RecorderKit/TrackWriter.h"
#include "RecorderKit/session/RecordingSession.h"
#include "RecorderKit/testing/RecordingTestSupport.h"
#include "WindowsOps/testing/PrivateXServer.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <sys/resource.h>
#include <thread>
#include <xcb/xcb.h>

namespace orlentis::bench {

namespace {

constexpr double restSeconds = 2;
constexpr double settleSeconds = 0.5; // of the rest, before its pictures are judged
constexpr double bitsPerPixel = 0.08; // the recorder's screen budget

// A program drawing one kind of screen for the life of the object.
class Screen {
public:
    Screen(const QString& kind, QSize size, double seconds)
    {
        if (kind == QLatin1String("resting") || kind == QLatin1String("typing")) {
            const QString xterm = QStandardPaths::findExecutable(QStringLiteral("xterm"));
            if (xterm.isEmpty())
                throw Error(QStringLiteral("capture-quality needs xterm (the Debian package xterm)."));
            // The "fixed" font's cells are 6 × 13 pixels, inside a border of 2.
            const int columns = (size.width() - 4) / 6;
            const int rows = (size.height() - 4) / 13;
            // The lines (with their second's wait and the time each takes) end within `seconds`.
            const int lines = kind == QLatin1String("typing") ? int((seconds - 1) / 0.25) : 0;
            m_terminal.start(xterm,
                {QStringLiteral("-fn"), QStringLiteral("fixed"), QStringLiteral("-geometry"),
                    QStringLiteral("%1x%2+0+0").arg(columns).arg(rows), QStringLiteral("-e"), QStringLiteral("/bin/sh"),
                    QStringLiteral("-c"),
                    QStringLiteral("seq -f 'line %g of a resting page' %1; sleep 1; i=0; while [ $i -lt %2 ]; do "
                                   "echo \"module_$i loaded at $(date +%H:%M:%S.%N)\"; i=$((i+1)); sleep 0.2; done; exec sleep 600")
                        .arg(rows - 1)
                        .arg(lines)});
            if (!m_terminal.waitForStarted())
                throw Error(QStringLiteral("xterm did not start."));
            // The terminal opens and fills its page before the second's wait ends.
            std::this_thread::sleep_for(std::chrono::milliseconds(900));
            return;
        }
        if (kind == QLatin1String("scrolling")) {
            m_page.emplace(QRect(QPoint(0, 0), size), seconds);
            return;
        }
        if (kind != QLatin1String("video"))
            throw Error(QStringLiteral("No such screen: %1.").arg(kind));
        m_thread = std::thread([this, size, seconds] { paint(size, seconds); });
        while (!m_ready)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~Screen()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_terminal.state() != QProcess::NotRunning) {
            m_terminal.kill();
            m_terminal.waitForFinished();
        }
    }

    // The CPU seconds painting took, which the recordings' figures leave out.
    double paintingSeconds() { return m_page ? m_page->paintingSeconds() : testing::threadCpuSeconds(m_thread); }
    // The scrolling page, which knows when it painted each step.
    const testing::ScrollingPage* page() const { return m_page ? &*m_page : nullptr; }

private:
    // A full-screen window painted here: a video of moving shapes over a
    // shifting gradient with grain, 24 pictures a second, for `seconds`;
    // then it rests.
    void paint(QSize size, double seconds)
    {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const xcb_window_t window = xcb_generate_id(c);
        const uint32_t values[] = {0xffffff, 1};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, uint16_t(size.width()), uint16_t(size.height()), 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        const xcb_gcontext_t gc = xcb_generate_id(c);
        xcb_create_gc(c, gc, window, 0, nullptr);
        xcb_map_window(c, window);
        const int w = size.width();
        const int h = size.height();
        std::mt19937 random(7);
        std::vector<uint32_t> picture(size_t(w) * size_t(h));
        const auto draw = [&](int step) {
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    const int grain = int(random() % 24);
                    const int r = (x + step * 4) % 256, g = (y + step * 2) % 256, b = (x + y + step * 3) % 256;
                    picture[size_t(y) * size_t(w) + size_t(x)] = uint32_t(std::min(255, r + grain) << 16 | std::min(255, g + grain) << 8 | std::min(255, b + grain));
                }
            }
            for (int k = 0; k < 3; ++k) {
                const int cx = int((0.5 + 0.4 * std::sin(step * 0.05 * (k + 1))) * w);
                const int cy = int((0.5 + 0.4 * std::cos(step * 0.07 * (k + 1))) * h);
                const int radius = h / (6 + 2 * k);
                for (int y = std::max(0, cy - radius); y < std::min(h, cy + radius); ++y) {
                    for (int x = std::max(0, cx - radius); x < std::min(w, cx + radius); ++x) {
                        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < radius * radius)
                            picture[size_t(y) * size_t(w) + size_t(x)] = 0x3060c0u << k;
                    }
                }
            }
            // In strips, each well within a request.
            const int rowsPerStrip = std::max(1, (128 << 10) / (w * 4));
            for (int y = 0; y < h; y += rowsPerStrip) {
                const int rows = std::min(rowsPerStrip, h - y);
                xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc, uint16_t(w), uint16_t(rows), 0, int16_t(y), 0, 24,
                    uint32_t(rows * w * 4), reinterpret_cast<const uint8_t*>(picture.data() + size_t(y) * size_t(w)));
            }
            std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        };
        draw(0);
        m_ready = true;
        // A painter that falls behind skips steps: the screen rests on time.
        const int rate = 24;
        const auto start = std::chrono::steady_clock::now();
        const auto end = start + std::chrono::microseconds(int64_t(seconds * 1e6));
        const auto interval = std::chrono::microseconds(1000000 / rate);
        for (auto next = start + interval; next < end && !m_stop; next += interval) {
            std::this_thread::sleep_until(next);
            if (std::chrono::steady_clock::now() < next + interval)
                draw(int((next - start) / interval));
        }
        while (!m_stop)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        xcb_disconnect(c);
    }

    QProcess m_terminal;
    std::optional<testing::ScrollingPage> m_page;
    std::thread m_thread;
    std::atomic<bool> m_ready {false};
    std::atomic<bool> m_stop {false};
};

// The root window's pixels as BGRA.
media::Picture screenshot(QSize size)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto* reply = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, 0, 0, uint16_t(size.width()), uint16_t(size.height()), ~0u), nullptr);
    media::Picture picture;
    if (reply) {
        picture.allocate(media::PixelFormat::bgra, size.width(), size.height());
        const uint8_t* data = xcb_get_image_data(reply);
        for (int y = 0; y < picture.height; ++y)
            std::memcpy(picture.data.data() + size_t(y) * size_t(picture.strides[0]), data + size_t(y) * size_t(size.width()) * 4,
                size_t(size.width()) * 4);
        std::free(reply);
    }
    xcb_disconnect(c);
    return picture;
}

// Lets the event loop run for `ms` without spinning (the CPU this process
// takes meanwhile is the recording's).
void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// CPU seconds (user and system) of this process, or of its children waited for.
double cpuSeconds(int who)
{
    rusage usage {};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The words tesseract reads in `picture`; nothing without tesseract.
std::optional<QSet<QString>> wordsRead(const media::Picture& picture, const QString& folder)
{
    const QString tesseract = QStandardPaths::findExecutable(QStringLiteral("tesseract"));
    if (tesseract.isEmpty())
        return std::nullopt;
    const QString image = QDir(folder).filePath(QStringLiteral("read.png"));
    QImage(picture.bytes(), picture.width, picture.height, picture.strides[0], QImage::Format_RGB32).save(image);
    QProcess reader;
    reader.start(tesseract, {image, QStringLiteral("stdout")});
    if (!reader.waitForFinished(60000) || reader.exitCode() != 0)
        return std::nullopt;
    QSet<QString> words;
    for (const QString& word : QString::fromUtf8(reader.readAllStandardOutput()).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
        words.insert(word);
    return words;
}

struct Result {
    double bytesPerSecond = 0;
    double cpuSeconds = 0;
    double minimumPsnr = -1; // over the settled rest; −1: no picture of the screen's size
    double meanPsnr = -1;
    std::optional<double> wordsRead; // the share of the screenshot's words read in the rest's middle
    // Where a stretch without pictures or painting comes from (our own
    // recordings only): figures by name.
    QJsonObject account;
};

// Judges the movie's pictures shown in the rest that ends with it (once
// settled) against `screen`, every frame at `fps`; the rest begins
// `restsFrom` seconds into the movie where known (a painter that stalled
// rests late), else `restSeconds` before its end.
void judgeRest(const QString& movie, const media::Picture& screen, int fps, const QString& folder, Result& result,
    std::optional<double> restsFrom = std::nullopt)
{
    try {
        const double end = media::MediaReader::probe(movie).duration;
        result.bytesPerSecond = end > 0 ? double(QFileInfo(movie).size()) / end : 0;
        media::MediaReader reader(movie);
        const double rest = restsFrom ? std::max(*restsFrom, 0.0) : end - restSeconds;
        const double from = rest + settleSeconds;
        const double middle = (from + end) / 2;
        std::optional<media::Picture> shown;
        std::optional<media::Picture> next = reader.nextPicture();
        double sum = 0;
        int count = 0;
        bool read = false;
        for (int k = 0; from + double(k) / fps < end; ++k) {
            const double t = from + double(k) / fps;
            while (next && next->time <= t + 1e-3) {
                shown = std::move(next);
                next = reader.nextPicture();
            }
            if (!shown || shown->width != screen.width || shown->height != screen.height)
                return;
            const double psnr = media::colourPsnr(*shown, screen);
            result.minimumPsnr = count ? std::min(result.minimumPsnr, psnr) : psnr;
            sum += psnr;
            ++count;
            if (!read && t >= middle) {
                read = true;
                const auto expected = wordsRead(screen, folder);
                const auto found = wordsRead(*shown, folder);
                if (expected && found && !expected->isEmpty())
                    result.wordsRead = double(QSet<QString>(*expected).intersect(*found).size()) / double(expected->size());
            }
        }
        result.meanPsnr = count ? sum / count : -1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "capture-quality: %s cannot be read: %s\n", qPrintable(movie), qPrintable(localizedDescription(error)));
    }
}

// A stretch of `seconds` without something that should have kept coming,
// ending `at` seconds into the recording.
struct Gap {
    double seconds = 0;
    double at = 0;
};

// The longest stretch between two of `times` (ascending).
Gap longestGap(const std::vector<double>& times)
{
    Gap gap;
    for (size_t i = 1; i < times.size(); ++i) {
        if (times[i] - times[i - 1] > gap.seconds)
            gap = {times[i] - times[i - 1], times[i]};
    }
    return gap;
}

// The painter stalled when its page stood still this long while it should
// have scrolled (it paints a step every 33 ms).
constexpr double painterStallSeconds = 0.25;

// What the scrolling page's painter, the recorder and the track did while the
// page scrolled, each on the recording's clock (`hostStart`: the track's
// first picture on the host clock): the longest stretch without a step
// painted, without a tick, without a picture in the file; counts of what
// the grab did. The pictures' times are the file's.
QJsonObject account(const testing::ScrollingPage& page, const std::optional<ScreenCapture::Activity>& activity,
    const QString& movie, double hostStart)
{
    QJsonObject figures;
    const auto steps = page.steps();
    std::vector<double> drawn;
    double longestRoundTrip = 0;
    for (const auto& step : steps) {
        drawn.push_back(step.drawn - hostStart);
        longestRoundTrip = std::max(longestRoundTrip, step.drawn - step.told);
    }
    const Gap painted = longestGap(drawn);
    figures.insert(QStringLiteral("painter_steps"), qint64(steps.size()));
    figures.insert(QStringLiteral("painter_longest_gap"), painted.seconds);
    figures.insert(QStringLiteral("painter_longest_gap_end"), painted.at);
    figures.insert(QStringLiteral("painter_longest_round_trip"), longestRoundTrip);
    if (painted.seconds > painterStallSeconds)
        figures.insert(QStringLiteral("painter_stalled_seconds"), painted.seconds);
    if (const auto since = page.restingSince())
        figures.insert(QStringLiteral("rests_from"), *since - hostStart);
    if (activity) {
        figures.insert(QStringLiteral("ticks"), qint64(activity->ticks));
        figures.insert(QStringLiteral("ticks_changed"), qint64(activity->changed));
        figures.insert(QStringLiteral("grabs_asked"), qint64(activity->grabsAsked));
        figures.insert(QStringLiteral("grabs_answered"), qint64(activity->grabsAnswered));
        figures.insert(QStringLiteral("pictures_refused"), qint64(activity->refused));
        figures.insert(QStringLiteral("longest_tick_gap"), activity->longestTickGap);
        figures.insert(QStringLiteral("longest_tick_gap_end"), activity->longestTickGapEnd - hostStart);
        figures.insert(QStringLiteral("latest_tick"), activity->latestTick);
        figures.insert(QStringLiteral("longest_grab_answer"), activity->longestAnswer);
    }
    // The file's pictures while the page scrolled (the repeats of the
    // resting page after it say nothing).
    std::vector<double> pictures;
    try {
        media::MediaReader reader(movie);
        const double scrolled = drawn.empty() ? 0 : drawn.back();
        while (const auto picture = reader.nextPicture(16, 16)) {
            if (picture->time > scrolled)
                break;
            pictures.push_back(picture->time);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "capture-quality: %s cannot be read: %s\n", qPrintable(movie), qPrintable(localizedDescription(error)));
    }
    const Gap shown = longestGap(pictures);
    figures.insert(QStringLiteral("pictures_longest_gap"), shown.seconds);
    figures.insert(QStringLiteral("pictures_longest_gap_end"), shown.at);
    return figures;
}

Result recordOurs(const QString& kind, QSize size, double seconds, int fps, const QString& folder)
{
    const auto displays = CaptureSources::load().displays;
    if (displays.empty())
        throw RecorderError::sourceNotFound();
    RecordingSession session(
        RecordingOptions(RecordingOptions::Source::display(displays.front().id), false, std::nullopt, std::nullopt, fps, true, false),
        folder);
    Screen screen(kind, size, seconds);
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    const double paintingBefore = screen.paintingSeconds();
    auto started = session.start();
    if (!wait(started, 20000))
        throw Error(QStringLiteral("The recording did not start."));
    started.waitForFinished(); // rethrows a failed start
    runFor(int((seconds + restSeconds) * 1000));
    // A painter that stalled rests late: its rest is as long as the others'.
    if (const auto* page = screen.page()) {
        const auto since = page->restingSince();
        const double restEnd = since ? *since + restSeconds : PauseClock::hostNow();
        if (restEnd > PauseClock::hostNow())
            runFor(int((restEnd - PauseClock::hostNow()) * 1000));
    }
    const media::Picture resting = screenshot(size);
    const auto activity = session.screenRecorder() ? session.screenRecorder()->activity() : std::nullopt;
    const int64_t missed = session.screenRecorder() ? session.screenRecorder()->ticksMissed() : 0;
    auto stopped = session.stop();
    wait(stopped, 60000);
    Result result;
    result.cpuSeconds = cpuSeconds(RUSAGE_SELF) - cpuBefore - (screen.paintingSeconds() - paintingBefore);
    const auto manifest = stopped.result();
    const auto track = manifest ? manifest->trackPath(session.bundlePath(), TrackName::screen) : std::nullopt;
    if (!track)
        throw Error(QStringLiteral("The recording has no screen track."));
    const auto hostStart = manifest->tracks.value(TrackName::screen).hostStart;
    std::optional<double> restsFrom;
    if (const auto* page = screen.page(); page && hostStart) {
        result.account = account(*page, activity, *track, *hostStart);
        result.account.insert(QStringLiteral("ticks_missed"), qint64(missed));
        result.account.insert(QStringLiteral("pictures_dropped"), qint64(manifest->tracks.value(TrackName::screen).dropped.value_or(0)));
        if (const auto since = page->restingSince())
            restsFrom = *since - *hostStart;
    }
    judgeRest(*track, resting, fps, folder, result, restsFrom);
    return result;
}

// `keyframeSpacing`: pictures between the peer's keyframes; 0: its own choice.
std::optional<Result> recordPeer(const QString& kind, QSize size, double seconds, int fps, int keyframeSpacing, const QString& folder)
{
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty()) {
        std::fprintf(stderr, "capture-quality: no peer, ffmpeg is not installed\n");
        return std::nullopt;
    }
    const QString output = QDir(folder).filePath(QStringLiteral("peer.mp4"));
    Screen screen(kind, size, seconds);
    const double cpuBefore = cpuSeconds(RUSAGE_CHILDREN);
    QStringList arguments {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
        QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("x11grab"), QStringLiteral("-draw_mouse"), QStringLiteral("0"),
        QStringLiteral("-framerate"), QString::number(fps), QStringLiteral("-video_size"),
        QStringLiteral("%1x%2").arg(size.width()).arg(size.height()), QStringLiteral("-i"), qEnvironmentVariable("DISPLAY"),
        QStringLiteral("-t"), QString::number(seconds + restSeconds), QStringLiteral("-c:v"), QStringLiteral("libx264"),
        QStringLiteral("-preset"), QStringLiteral("veryfast"), QStringLiteral("-crf"), QStringLiteral("23"),
        QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")};
    if (keyframeSpacing > 0)
        arguments << QStringLiteral("-g") << QString::number(keyframeSpacing);
    QProcess peer;
    peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    peer.start(ffmpeg, arguments << output);
    if (!peer.waitForStarted())
        return std::nullopt;
    runFor(int((seconds + restSeconds - 0.2) * 1000));
    const media::Picture resting = screenshot(size);
    peer.waitForFinished(120000);
    Result result;
    result.cpuSeconds = cpuSeconds(RUSAGE_CHILDREN) - cpuBefore;
    if (peer.exitCode() != 0 || !QFileInfo::exists(output)) {
        std::fprintf(stderr, "capture-quality: the peer failed (exit %d)\n", peer.exitCode());
        return std::nullopt;
    }
    judgeRest(output, resting, fps, folder, result);
    return result;
}

} // namespace

int captureQuality(const QStringList& args)
{
    const double seconds = std::max(1, intOption(args, QStringLiteral("seconds"), 6));
    const int fps = std::max(1, intOption(args, QStringLiteral("fps"), 60));
    const bool peer = args.contains(QStringLiteral("--peer"));
    const bool peerKeyframes = args.contains(QStringLiteral("--peer-keyframes"));
    const QStringList kinds = option(args, QStringLiteral("screens"), QStringLiteral("resting,typing,scrolling,video")).split(QLatin1Char(','));
    const QStringList sizeNames = option(args, QStringLiteral("sizes"), QStringLiteral("window,area,display")).split(QLatin1Char(','));
    const QMap<QString, QSize> sizes {{QStringLiteral("window"), QSize(484, 316)}, {QStringLiteral("area"), QSize(800, 600)},
        {QStringLiteral("display"), QSize(1920, 1080)}};
    try {
        for (const QString& sizeName : sizeNames) {
            if (!sizes.contains(sizeName))
                throw Error(QStringLiteral("No such size: %1.").arg(sizeName));
            const QSize size = sizes.value(sizeName);
            testing::PrivateXServer server(false, false, size);
            if (!server.isRunning()) {
                std::fprintf(stderr, "capture-quality: skipped, it needs Xvfb and openbox\n");
                return 0;
            }
            for (const QString& kind : kinds) {
                QTemporaryDir folder;
                const Result ours = recordOurs(kind, size, seconds, fps, folder.path());
                const double budget = double(TrackWriter::averageBitRate(bitsPerPixel, size.width(), size.height(), fps)) / 8;
                QJsonObject line {{QStringLiteral("screen"), kind}, {QStringLiteral("size"), sizeName},
                    {QStringLiteral("width"), size.width()}, {QStringLiteral("height"), size.height()}, {QStringLiteral("fps"), fps},
                    {QStringLiteral("budget_bytes_per_second"), std::round(budget)},
                    {QStringLiteral("bytes_per_second"), std::round(ours.bytesPerSecond)},
                    {QStringLiteral("budget_used"), ours.bytesPerSecond / budget}, {QStringLiteral("cpu_seconds"), ours.cpuSeconds},
                    {QStringLiteral("min_psnr"), ours.minimumPsnr}, {QStringLiteral("mean_psnr"), ours.meanPsnr}};
                if (ours.wordsRead)
                    line.insert(QStringLiteral("words_read"), *ours.wordsRead);
                for (auto figure = ours.account.begin(); figure != ours.account.end(); ++figure)
                    line.insert(figure.key(), figure.value());
                if (peer) {
                    if (const auto theirs = recordPeer(kind, size, seconds, fps, 0, folder.path())) {
                        line.insert(QStringLiteral("peer_bytes_per_second"), std::round(theirs->bytesPerSecond));
                        line.insert(QStringLiteral("peer_cpu_seconds"), theirs->cpuSeconds);
                        line.insert(QStringLiteral("peer_min_psnr"), theirs->minimumPsnr);
                        line.insert(QStringLiteral("peer_mean_psnr"), theirs->meanPsnr);
                        if (theirs->wordsRead)
                            line.insert(QStringLiteral("peer_words_read"), *theirs->wordsRead);
                        line.insert(QStringLiteral("bytes_ratio"), theirs->bytesPerSecond > 0 ? ours.bytesPerSecond / theirs->bytesPerSecond : 0.0);
                        line.insert(QStringLiteral("cpu_ratio"), theirs->cpuSeconds > 0 ? ours.cpuSeconds / theirs->cpuSeconds : 0.0);
                        line.insert(QStringLiteral("min_psnr_difference"), ours.minimumPsnr - theirs->minimumPsnr);
                    }
                }
                if (peerKeyframes) {
                    if (const auto theirs = recordPeer(kind, size, seconds, fps, 2 * fps, folder.path())) {
                        line.insert(QStringLiteral("peer_keyframed_bytes_per_second"), std::round(theirs->bytesPerSecond));
                        line.insert(QStringLiteral("peer_keyframed_min_psnr"), theirs->minimumPsnr);
                        line.insert(QStringLiteral("bytes_ratio_keyframed"),
                            theirs->bytesPerSecond > 0 ? ours.bytesPerSecond / theirs->bytesPerSecond : 0.0);
                    }
                }
                printLine(line);
            }
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "capture-quality: %s\n", qPrintable(localizedDescription(error)));
        return 1;
    }
    return 0;
}

} // namespace orlentis::bench
