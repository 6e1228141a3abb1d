// editor --frames N --segments S --zooms Z --words W: the per-frame zoom
// curve and caption lookup of a long edit, mapping output times to source
// times, edit.json coding, and subtitles of a long transcript.
// compose: drawing output frames (see below).
#include "Bench.h"

#include "EditorKit/EditModel.h"
#include "EditorKit/Subtitles.h"
#include "EditorKit/testing/ExportFrames.h"
#include "EditorKit/testing/TestBundle.h"
#include "EditorKit/Transcript.h"
#include "EditorKit/export/ExportEstimate.h"
#include "EditorKit/export/RecordingExporter.h"
#include "EditorKit/session/EditSession.h"
#include "EditorKit/render/RenderScene.h"
#include "EditorKit/testing/TestScene.h"
#include "EditorKit/timeline/Waveform.h"
#include "MediaKit/MovieWriter.h"
#include "MediaKit/testing/TestMovie.h"
#include "RecorderKit/testing/RecordedBundle.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <ctime>

namespace orlentis::bench {
namespace {

// An hour-scale edit: S segments with cuts between them, Z zooms spread over
// the recording, a transcript of W words.
struct Fixture {
    EditModel edit;
    Transcript transcript;
};

Fixture makeFixture(int segments, int zooms, int words)
{
    const double duration = 3600;
    Fixture fixture {EditModel(duration, true, Background::presets().first().second), {"en-US", {}}};
    fixture.edit.segments.clear();
    const double piece = duration / std::max(segments, 1);
    for (int i = 0; i < segments; ++i)
        fixture.edit.segments.append(SourceRange(i * piece, i * piece + piece * 0.9, i % 3 == 0 ? 1.5 : 1));
    const double gap = duration / std::max(zooms, 1);
    for (int i = 0; i < zooms; ++i)
        fixture.edit.addZoom(i * gap, std::min(ZoomSegment::defaultLength, gap), ZoomSegment::defaultScale);
    for (int i = 0; i < words; ++i) {
        const double start = i * (duration / std::max(words, 1));
        fixture.transcript.words.append({i % 9 == 8 ? QStringLiteral("end.") : QStringLiteral("word"), start, start + 0.25});
    }
    return fixture;
}

// A sound-only track: speech-like bursts over a quiet tone, `minutes` long.
void writeSoundTrack(const QString& path, int minutes, double pitch)
{
    media::MovieWriter writer(path);
    writer.addAudio({});
    writer.start();
    constexpr int rate = 48000;
    std::vector<float> block(size_t(rate) * 2);
    for (int second = 0; second < minutes * 60; ++second) {
        const double level = second % 7 < 3 ? 0.6 : 0.05;
        for (int i = 0; i < rate; ++i) {
            const float v = float(level * std::sin(2 * M_PI * pitch * (second + double(i) / rate)));
            block[size_t(i) * 2] = block[size_t(i) * 2 + 1] = v;
        }
        writer.appendAudio(block.data(), rate, second);
    }
    writer.finish();
}

} // namespace

// export --seconds S --fps F --format mp4|mov [--peer]: a generated
// bundle (1080p screen changing every frame, 720p camera, microphone) with an
// edit (a cut, a speed-2 segment, a zoom, a gradient background, the camera
// bubble) exported through the whole engine. The peer runs the ffmpeg command
// line on the same screen track with the same encoder settings, output size
// and number of frames: decode, scale, encode, no compositing.
// export --bundle DIR.orrec [--format F] [--out FILE]: that recording
// exported as the editor's Export does with its initial choice (the format
// aside) and the recording's own edit; with the size the export panel
// estimated beforehand, and how far off it was.
int exportBundle(const QStringList& args, ExportSettings::Format format)
{
    const QString bundle = option(args, "bundle");
    QTemporaryDir dir;
    const QString out = option(args, "out", QDir(dir.path()).filePath("out." + rawValue(format)));
    ExportSettings settings = ExportSettings::initial();
    settings.format = format;
    try {
        const EditModel edit = EditSession::loadEdit(bundle).edit;
        const double estimate = ExportEstimate::measure(bundle, edit, settings, nullptr, CancellationToken());
        QElapsedTimer timer;
        timer.start();
        const double cpuBefore = cpuSeconds();
        const QString written = RecordingExporter::exportRecording(bundle, edit, settings, out, nullptr, {}, CancellationToken());
        const double ours = seconds(timer);
        const double outputSeconds = edit.outputDuration();
        const qint64 bytes = QFileInfo(written).size();
        printLine({{"bench", "export"}, {"format", rawValue(format)}, {"bundle", bundle}, {"out", written},
            {"seconds", ours}, {"cpu_seconds", cpuSeconds() - cpuBefore}, {"output_seconds", outputSeconds},
            {"realtime_factor", outputSeconds / ours}, {"bytes", bytes}, {"estimate_bytes", estimate},
            {"estimate_ratio", bytes > 0 ? estimate / double(bytes) : 0.0}});
    } catch (const std::exception& error) {
        std::fprintf(stderr, "export: %s\n", error.what());
        return 1;
    }
    return 0;
}

// export --format gif [--seconds S] [--fps F] [--peer]: a terminal window of
// 960 × 540 (a GIF's largest short side, so that the GIF and the MP4 are
// drawn at one size) printing a line every 0.3 s, recorded at F (30)
// pictures a second through the recorder's own writers for S (15) seconds,
// exported as GIF with the edit a new recording gets. The peer is ffmpeg's
// recipe for screen GIFs (one palette from what changes, only the changed
// rectangle drawn) at the same size and rate, from the same edit's MP4: its
// bytes, time and PSNR against that MP4 beside ours. A movie brings losses of its own, which the recipe keeps and ours
// does not share, so both are also made of and held against the very
// pictures the export draws (psnr, frames_peer_*).
int exportGif(const QStringList& args)
{
    const int length = intOption(args, "seconds", 15);
    const int fps = intOption(args, "fps", 30);
    QTemporaryDir dir;
    const QString bundle = QDir(dir.path()).filePath("Terminal.orrec");
    orlentis::testing::RecordedBundle recording;
    recording.seconds = length;
    recording.fps = fps;
    recording.screenSize = {960, 540};
    recording.terminal = true;
    for (int line = 1; line * 0.3 < length; ++line)
        recording.changes.push_back(line * 0.3);
    recording.flashes = {};
    recording.beeps = {};
    recording.camera = false;
    recording.mic = false;
    QElapsedTimer making;
    making.start();
    orlentis::testing::writeRecordedBundle(bundle, recording);
    const double bundleSeconds = seconds(making);
    const EditModel edit = EditSession::loadEdit(bundle).edit;
    const ExportSettings settings(ExportSettings::Format::gif, ExportSettings::Size::original);

    QElapsedTimer timer;
    timer.start();
    const double cpuBefore = cpuSeconds();
    const QString ours = RecordingExporter::exportRecording(
        bundle, edit, settings, QDir(dir.path()).filePath("out.gif"), nullptr, {}, CancellationToken());
    const double ourSeconds = seconds(timer);
    const double cpu = cpuSeconds() - cpuBefore;
    const qint64 bytes = QFileInfo(ours).size();
    const QString frames = QDir(dir.path()).filePath("frames.bgra");
    const ExportFrames drawn = writeExportFrames(bundle, edit, settings, frames);
    QJsonObject line {{"bench", "export"}, {"format", "gif"}, {"screen", "terminal"}, {"seconds", ourSeconds},
        {"cpu_seconds", cpu}, {"output_seconds", edit.outputDuration()},
        {"realtime_factor", edit.outputDuration() / ourSeconds}, {"bytes", bytes}, {"pictures", drawn.count},
        {"psnr", colourPsnrAgainst(ours, frames, drawn)}, {"bundle_seconds", bundleSeconds}};
    if (args.contains("--peer")) {
        ExportSettings movie(ExportSettings::Format::mp4, ExportSettings::Size::original);
        movie.fps = drawn.fps;
        const QString mp4 = RecordingExporter::exportRecording(
            bundle, edit, movie, QDir(dir.path()).filePath("edit.mp4"), nullptr, {}, CancellationToken());
        const QString recipe = QStringLiteral("fps=%1,scale=%2:%3,split[a][b];[a]palettegen=stats_mode=diff[p];"
                                              "[b][p]paletteuse=diff_mode=rectangle")
                                   .arg(drawn.fps)
                                   .arg(drawn.size.width())
                                   .arg(drawn.size.height());
        const QString peer = QDir(dir.path()).filePath("peer.gif");
        const PeerRun theirs = runFfmpeg({"-i", mp4, "-vf", recipe, peer});
        const bool ran = theirs.exitCode == 0;
        const qint64 peerBytes = ran ? QFileInfo(peer).size() : 0;
        line.insert("peer_seconds", ran ? theirs.seconds : -1);
        line.insert("peer_cpu_seconds", ran ? theirs.cpuSeconds : -1);
        line.insert("ratio", ran ? ourSeconds / theirs.seconds : 0.0);
        line.insert("cpu_ratio", ran && theirs.cpuSeconds > 0 ? cpu / theirs.cpuSeconds : 0.0);
        line.insert("peer_bytes", peerBytes);
        line.insert("bytes_ratio", peerBytes > 0 ? double(bytes) / double(peerBytes) : 0.0);
        line.insert("psnr_vs_mp4", media::colourPsnr(ours, mp4));
        line.insert("peer_psnr_vs_mp4", ran ? media::colourPsnr(peer, mp4) : 0.0);
        // The same recipe made of the drawn pictures themselves.
        const QString framesPeer = QDir(dir.path()).filePath("frames-peer.gif");
        const PeerRun fromFrames = runFfmpeg({"-f", "rawvideo", "-pix_fmt", "bgra", "-s",
            QStringLiteral("%1x%2").arg(drawn.size.width()).arg(drawn.size.height()), "-r", QString::number(drawn.fps),
            "-i", frames, "-vf", recipe.section(',', 2), framesPeer});
        const bool madeOfFrames = fromFrames.exitCode == 0;
        const qint64 framesPeerBytes = madeOfFrames ? QFileInfo(framesPeer).size() : 0;
        line.insert("frames_peer_bytes", framesPeerBytes);
        line.insert("frames_bytes_ratio", framesPeerBytes > 0 ? double(bytes) / double(framesPeerBytes) : 0.0);
        line.insert("frames_peer_psnr", madeOfFrames ? colourPsnrAgainst(framesPeer, frames, drawn) : 0.0);
    }
    printLine(line);
    return 0;
}

int exportRecording(const QStringList& args)
{
    const auto format = exportFormatFromRawValue(option(args, "format", "mp4"));
    if (!format) {
        std::fprintf(stderr, "unknown format\n");
        return 2;
    }
    if (args.contains("--bundle"))
        return exportBundle(args, *format);
    if (*format == ExportSettings::Format::gif)
        return exportGif(args);
    const int length = intOption(args, "seconds", 60);
    const int fps = intOption(args, "fps", 30);
    QTemporaryDir dir;
    const QString bundle = QDir(dir.path()).filePath("Bench.orrec");
    TestBundle recipe;
    recipe.screenSize = {1920, 1080};
    recipe.cameraSize = {1280, 720};
    recipe.seconds = length;
    recipe.fps = fps;
    recipe.flashAt = -1;
    QElapsedTimer making;
    making.start();
    writeTestBundle(bundle, recipe);
    const double bundleSeconds = seconds(making);

    EditModel edit(length, true, Background::presets().first().second);
    const double s = length;
    edit.segments = {{0, s * 0.3, 1}, {s * 0.35, s * 0.6, 2}, {s * 0.6, s, 1}};
    edit.addZoom(s * 0.4, s * 0.1, 2);
    edit.captions.enabled = false;
    const ExportSettings settings(*format, ExportSettings::Size::fullHD);

    QElapsedTimer timer;
    timer.start();
    const double cpuBefore = cpuSeconds();
    const QString out = RecordingExporter::exportRecording(bundle, edit, settings,
        QDir(dir.path()).filePath("out." + rawValue(*format)), nullptr, {}, CancellationToken());
    const double ours = seconds(timer);
    const double cpu = cpuSeconds() - cpuBefore;
    const double outputSeconds = edit.outputDuration();
    QJsonObject line {{"bench", "export"}, {"format", rawValue(*format)}, {"seconds", ours}, {"cpu_seconds", cpu},
        {"output_seconds", outputSeconds}, {"realtime_factor", outputSeconds / ours},
        {"bytes", QFileInfo(out).size()}, {"bundle_seconds", bundleSeconds}};
    if (args.contains("--peer")) {
        const QSize size = settings.renderSize(QSizeF(recipe.screenSize));
        const int rate = settings.frameRate(fps);
        const QString screen = QDir(bundle).filePath("screen.mov");
        const QString scale = QStringLiteral("scale=%1:%2").arg(size.width()).arg(size.height());
        const QString frames = QString::number(int(std::ceil(outputSeconds * rate)));
        QStringList peer {"-i", screen, "-frames:v", frames, "-an"};
        {
            const auto encoding = ExportSettings::encoding(*format);
            const bool hevc = encoding.codec == media::VideoCodec::hevc;
            peer << "-vf" << scale << "-r" << QString::number(rate) << "-c:v" << (hevc ? "libx265" : "libx264")
                 << "-preset" << encoding.preset << "-crf" << QString::number(encoding.crf) << "-pix_fmt"
                 << "yuv420p"
                 << "-color_primaries"
                 << "bt709"
                 << "-color_trc"
                 << "bt709"
                 << "-colorspace"
                 << "bt709";
            if (hevc)
                peer << "-tag:v"
                     << "hvc1"
                     << "-x265-params"
                     << "log-level=error";
            else
                peer << "-profile:v"
                     << "high"
                     << "-movflags"
                     << "+faststart";
            peer << QDir(dir.path()).filePath("peer." + rawValue(*format));
        }
        const PeerRun theirs = runFfmpeg(peer);
        const bool ran = theirs.exitCode == 0;
        line.insert("peer_seconds", ran ? theirs.seconds : -1);
        line.insert("peer_cpu_seconds", ran ? theirs.cpuSeconds : -1);
        line.insert("ratio", ran ? ours / theirs.seconds : 0.0);
        line.insert("cpu_ratio", ran && theirs.cpuSeconds > 0 ? cpu / theirs.cpuSeconds : 0.0);
    }
    printLine(line);
    return 0;
}

// waveform --minutes M [--peer]: peaks (20 per second) of an M-minute
// recording with system sound and microphone; the peer decodes both files to
// 8 kHz mono with the ffmpeg command line.
int waveform(const QStringList& args)
{
    const int minutes = intOption(args, "minutes", 60);
    QTemporaryDir dir;
    const QString bundle = dir.path();
    writeSoundTrack(QDir(bundle).filePath("system.mov"), minutes, 440);
    writeSoundTrack(QDir(bundle).filePath("mic.mov"), minutes, 220);
    RecordingManifest manifest;
    manifest.tracks.insert("screen", {"screen.mov", 100.0, {}, {}, {}});
    manifest.tracks.insert("system", {"system.mov", 100.0, {}, {}, {}});
    manifest.tracks.insert("mic", {"mic.mov", 100.5, {}, {}, {}});

    QElapsedTimer timer;
    timer.start();
    const std::vector<float> peaks = Waveform::peaks({bundle, manifest}, minutes * 60.0, 0.05);
    const double ours = seconds(timer);
    QJsonObject line {{"bench", "waveform"}, {"minutes", minutes}, {"buckets", qint64(peaks.size())},
        {"seconds", ours}};
    if (args.contains("--peer")) {
        double peer = 0;
        for (const char* file : {"system.mov", "mic.mov"})
            peer += timePeer({"-i", QDir(bundle).filePath(file), "-ac", "1", "-ar", "8000", "-f", "null", "-"});
        line.insert("peer_seconds", peer);
        line.insert("ratio", peer > 0 ? ours / peer : 0.0);
    }
    printLine(line);
    return peaks.empty() ? 1 : 0;
}

int editor(const QStringList& args)
{
    const int frames = intOption(args, "frames", 216000); // one hour at 60 fps
    const int segments = intOption(args, "segments", 200);
    const int zooms = intOption(args, "zooms", 300);
    const int words = intOption(args, "words", 20000);
    const Fixture fixture = makeFixture(segments, zooms, words);
    const double outputDuration = fixture.edit.outputDuration();

    // What the compositor does for every frame: output → source time, the
    // zoom state there and the caption line shown.
    const QList<Transcript::Line> lines = fixture.transcript.lines();
    QElapsedTimer timer;
    timer.start();
    double checksum = 0;
    const ZoomCurve::PointerFunction pointer = [](double t) { return NormalizedPoint {0.5 + 0.4 * std::sin(t), 0.5}; };
    for (int frame = 0; frame < frames; ++frame) {
        const double source = fixture.edit.sourceTime(outputDuration * frame / frames);
        checksum += ZoomCurve::state(source, fixture.edit.zooms, pointer).scale;
        if (Transcript::line(source, lines))
            checksum += 1;
    }
    const double perFrame = seconds(timer);

    timer.restart();
    const QByteArray encoded = fixture.edit.encode();
    const EditModel decoded = EditModel::decode(encoded);
    const double coding = seconds(timer);

    timer.restart();
    const QString srt = Subtitles::text(Subtitles::cues(fixture.transcript, fixture.edit), Subtitles::Format::srt);
    const double subtitles = seconds(timer);

    printLine({{"bench", "editor"}, {"frames", frames}, {"segments", segments}, {"zooms", zooms}, {"words", words},
        {"microsecondsPerFrame", frames > 0 ? perFrame * 1e6 / frames : 0.0},
        {"editJSONBytes", encoded.size()}, {"editJSONRoundTripMilliseconds", coding * 1e3},
        {"subtitlesMilliseconds", subtitles * 1e3}, {"srtBytes", srt.toUtf8().size()}, {"checksum", checksum}});
    return decoded == fixture.edit ? 0 : 1;
}

} // namespace orlentis::bench

// compose --size WxH --frames N [--peer]: one thread drawing output frames of
// a generated 1080p recording with every layer on (gradient backdrop, shadow,
// rounded corners, an animating zoom, the pointer with ripples, a caption and
// the camera bubble from a 720p camera). Prints the median CPU time per frame.
// With --peer, ffmpeg draws the same frames through a graph that does less
// (scale the screen, pad it onto the canvas, overlay the scaled camera) on one
// thread, and the ratio of the two is printed.

namespace orlentis::bench {
namespace {

double threadSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + now.tv_nsec / 1e9;
}

bool writeRaw(const QString& path, const std::vector<render::Canvas>& frames)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    for (const render::Canvas& frame : frames)
        file.write(reinterpret_cast<const char*>(frame.bits()), qint64(frame.stride()) * frame.height());
    return true;
}

// ffmpeg's user CPU seconds for the graph over `frames` output frames, or a
// negative number when it cannot run.
double peerSeconds(const QString& folder, QSize canvas, const QRectF& screen, const QRectF& bubble, int frames)
{
    // Bilinear scaling, as ours; the overlay in ffmpeg's own preferred format.
    const QString graph = QStringLiteral("[0:v]scale=%1:%2:flags=bilinear,pad=%3:%4:%5:%6:color=0x2040a0[bg];"
                                         "[1:v]crop=720:720,scale=%7:%7:flags=bilinear[cam];[bg][cam]overlay=%8:%9,"
                                         "format=bgra")
                              .arg(int(screen.width()) & ~1)
                              .arg(int(screen.height()) & ~1)
                              .arg(canvas.width())
                              .arg(canvas.height())
                              .arg(int(screen.x()))
                              .arg(int(screen.y()))
                              .arg(int(bubble.width()))
                              .arg(int(bubble.x()))
                              .arg(int(bubble.y()));
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start(QStringLiteral("ffmpeg"),
        {"-hide_banner", "-nostdin", "-benchmark", "-threads", "1", "-filter_threads", "1", "-filter_complex_threads",
            "1", "-f", "rawvideo", "-pix_fmt", "bgra", "-s", "1920x1080", "-stream_loop", "-1", "-i",
            folder + "/screen.raw", "-f", "rawvideo", "-pix_fmt", "bgra", "-s", "1280x720", "-stream_loop", "-1", "-i",
            folder + "/camera.raw", "-filter_complex", graph, "-frames:v", QString::number(frames), "-f", "null", "-"});
    if (!ffmpeg.waitForFinished(600000) || ffmpeg.exitCode() != 0) {
        std::fprintf(stderr, "%s\n", ffmpeg.readAll().constData());
        return -1;
    }
    const QString output = QString::fromUtf8(ffmpeg.readAll());
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("utime=([0-9.]+)s")).match(output);
    return match.hasMatch() ? match.captured(1).toDouble() : -1;
}

} // namespace

int compose(const QStringList& args)
{
    const QStringList size = option(args, "size", "1920x1080").split('x');
    const QSize canvas(size.value(0).toInt(), size.value(1).toInt());
    const int frames = std::max(1, intOption(args, "frames", 300));
    if (canvas.isEmpty()) {
        std::fprintf(stderr, "compose: --size WxH\n");
        return 2;
    }
    QTemporaryDir folder;
    const QSize screenSize(1920, 1080), cameraSize(1280, 720);
    const double seconds = 8;
    const RecordingManifest manifest = render::TestScene::writeBundle(folder.path(), screenSize, seconds);
    const RenderScene scene({folder.path(), manifest}, render::TestScene::editWithEveryLayer(seconds));

    // A few distinct source frames, made before timing.
    std::vector<render::Canvas> screens, cameras;
    for (int i = 0; i < 8; ++i) {
        screens.push_back(render::TestScene::screenFrame(screenSize, i * 15));
        cameras.push_back(render::TestScene::cameraFrame(cameraSize, i * 15));
    }
    render::Canvas out(canvas.width(), canvas.height());
    const double backdropStart = threadSeconds();
    scene.render(screens[0].view(), cameras[0].view(), 0, out); // draws the cached backdrop once
    const double backdrop = threadSeconds() - backdropStart;

    // Source times over the zoom's way in, hold and way out, with clicks and captions.
    std::vector<double> costs;
    costs.reserve(std::size_t(frames));
    QElapsedTimer wall;
    wall.start();
    for (int i = 0; i < frames; ++i) {
        const double t = 1.5 + 5.0 * i / frames;
        const double start = threadSeconds();
        scene.render(screens[std::size_t(i) % screens.size()].view(), cameras[std::size_t(i) % cameras.size()].view(), t, out);
        costs.push_back(threadSeconds() - start);
    }
    const double wallSeconds = wall.nsecsElapsed() / 1e9;
    std::vector<double> sorted = costs;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2] * 1e3;
    const double p95 = sorted[std::min(sorted.size() - 1, sorted.size() * 95 / 100)] * 1e3;

    QJsonObject line {{"bench", "compose"}, {"size", QStringLiteral("%1x%2").arg(canvas.width()).arg(canvas.height())},
        {"frames", frames}, {"ms_per_frame", median}, {"min_ms", sorted.front() * 1e3}, {"p95_ms", p95}, {"wall_ms_per_frame", wallSeconds * 1e3 / frames},
        {"backdrop_ms", backdrop * 1e3}};
    if (args.contains(QStringLiteral("--peer"))) {
        if (!writeRaw(folder.filePath("screen.raw"), screens) || !writeRaw(folder.filePath("camera.raw"), cameras)) {
            std::fprintf(stderr, "compose: cannot write the peer's input\n");
            return 1;
        }
        const QRectF screen = RenderScene::toTopLeft(scene.screenRect(QSizeF(canvas)), canvas.height());
        const QRectF bubble = RenderScene::toTopLeft(scene.camera().rect(QSizeF(canvas)), canvas.height());
        const double peer = peerSeconds(folder.path(), canvas, screen, bubble, frames);
        if (peer > 0) {
            line.insert("peer_ms_per_frame", peer * 1e3 / frames);
            line.insert("ratio", median / (peer * 1e3 / frames));
        } else {
            line.insert("peer_ms_per_frame", QJsonValue());
        }
    }
    if (args.contains(QStringLiteral("--breakdown"))) {
        // The cost of each layer: the same frames with the layers added one by one.
        EditModel edit = render::TestScene::editWithEveryLayer(seconds);
        const EditModel full = edit;
        edit.background = Background::none();
        edit.zooms.clear();
        edit.pointer.visible = false;
        edit.captions.enabled = false;
        edit.camera.visible = false;
        QJsonObject layers;
        const auto measure = [&](const QString& name) {
            const RenderScene partial({folder.path(), manifest}, edit);
            partial.render(screens[0].view(), cameras[0].view(), 0, out);
            std::vector<double> each;
            for (int i = 0; i < frames; ++i) {
                const double start = threadSeconds();
                partial.render(screens[std::size_t(i) % screens.size()].view(),
                    cameras[std::size_t(i) % cameras.size()].view(), 1.5 + 5.0 * i / frames, out);
                each.push_back(threadSeconds() - start);
            }
            std::sort(each.begin(), each.end());
            layers.insert(name, each[each.size() / 2] * 1e3);
        };
        measure("screen_on_black");
        edit.background = full.background;
        measure("+backdrop_corners");
        edit.zooms = full.zooms;
        measure("+zoom");
        edit.pointer = full.pointer;
        edit.pointer.clickEffect = EditModel::PointerStyle::ClickEffect::none;
        measure("+cursor");
        edit.pointer = full.pointer;
        measure("+ripple");
        edit.captions = full.captions;
        measure("+caption");
        edit.camera = full.camera;
        measure("+camera");
        line.insert("breakdown_ms", layers);
    }
    printLine(line);
    return 0;
}

} // namespace orlentis::bench
