// Synthetic recording bundles (see TestBundle.h).
#include "EditorKit/testing/TestBundle.h"

#include "MediaKit/MovieWriter.h"

#include <QDir>
#include <QFile>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <vector>

namespace orlentis {

namespace {

// Makes a recording bundle out of computed pictures and tones: a screen movie, a camera and a
// microphone movie where asked for, and the manifest that ties them together. Each movie's own
// clock starts at zero. A track that begins late is made shorter by its offset, and the manifest
// adds the same offset to the shared host start, so that all tracks end together. Pictures and
// sound depend only on the settings and the position in the track, so equal settings draw equal
// content. The manifest is written last, after the files it names.
constexpr double hostStart = 1000;

// A picture-only track of `frames` pictures of `size` at the bundle's frame
// rate; `draw` paints picture f into opaque BGRA pixels of `stride` bytes a row.
void writePictures(const QString& path, QSize size, int frames, const TestBundle& b,
    const std::function<void(int f, std::uint8_t* pixels, int stride)>& draw)
{
    media::MovieWriter writer(path);
    media::MovieWriter::VideoSettings video;
    video.width = size.width();
    video.height = size.height();
    video.frameRate = b.fps;
    video.preset = b.preset;
    writer.addVideo(video);
    writer.start();
    const int w = size.width(), h = size.height(), stride = w * 4;
    // One buffer serves every frame and still holds the previous picture when `draw` is called, so
    // `draw` must paint each pixel's colour anew.
    std::vector<std::uint8_t> pixels(size_t(stride) * h);
    for (int f = 0; f < frames; ++f) {
        draw(f, pixels.data(), stride);
        // Alpha is set after drawing because the painters don't take care of it: the screen's grey
        // fill leaves 40 there, and the camera doesn't touch it.
        for (size_t i = 3; i < pixels.size(); i += 4)
            pixels[i] = 255;
        writer.appendVideo(
            media::FrameView::packed(media::PixelFormat::bgra, w, h, pixels.data(), stride), double(f) / b.fps);
    }
    writer.finish();
}

void writeScreen(const QString& path, const TestBundle& b)
{
    const int w = b.screenSize.width(), h = b.screenSize.height();
    const int frames = int(std::lround(b.seconds * b.fps));
    writePictures(path, b.screenSize, frames, b, [&](int f, std::uint8_t* pixels, int stride) {
        const double t = double(f) / b.fps;
        // A tenth of a second with its end excluded. The small tolerance keeps rounding from
        // moving either edge by a frame: at 30 frames a second and a flash at 1, frames 30 to 32
        // are white and 33 is not. A negative time means no flash.
        const bool flash = b.flashAt >= 0 && t >= b.flashAt - 1e-9 && t < b.flashAt + 0.1 - 1e-9;
        if (flash) {
            std::memset(pixels, 255, size_t(stride) * h);
            return;
        }
        // Dark grey with a bar that moves every frame (the picture changes
        // each frame, as a busy screen does).
        std::memset(pixels, 40, size_t(stride) * h);
        // Moves 16 pixels a frame and starts over before the bar would leave the picture: at a
        // width of 640 it is back at 0 on frame 38. The lower bound of 1 avoids a division by zero
        // in pictures no wider than the bar.
        const int bar = (f * 16) % std::max(1, w - 32);
        for (int y = 0; y < h; ++y) {
            std::uint8_t* row = pixels + size_t(y) * stride;
            for (int x = bar; x < bar + 32 && x < w; ++x) {
                row[x * 4 + 0] = 200;
                row[x * 4 + 1] = std::uint8_t((y * 255) / h);
                row[x * 4 + 2] = std::uint8_t(f * 5);
            }
        }
    });
}

void writeCamera(const QString& path, const TestBundle& b)
{
    const int w = b.cameraSize.width(), h = b.cameraSize.height();
    // Only the time left after the camera's late start is filled: 10 seconds with an offset of 0.5
    // at 30 frames a second make 285 pictures.
    const int frames = int(std::lround((b.seconds - b.cameraOffset) * b.fps));
    writePictures(path, b.cameraSize, frames, b, [&](int f, std::uint8_t* pixels, int stride) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                std::uint8_t* p = pixels + size_t(y) * stride + size_t(x) * 4;
                p[0] = 60;
                p[1] = std::uint8_t(120 + (x * 100) / w);
                p[2] = std::uint8_t((f * 3) & 0xff);
            }
    });
}

void writeMic(const QString& path, const TestBundle& b)
{
    media::MovieWriter writer(path);
    writer.addAudio({});
    writer.start();
    constexpr int rate = 48000;
    const auto total = int64_t(std::lround((b.seconds - b.micOffset) * rate));
    // Beep and flash times are both given on the screen's clock, so equal values coincide once the
    // manifest's offsets are applied: a beep at 2 with an offset of 0.25 lies at 1.75 in this
    // file.
    const double beepStart = b.beepAt - b.micOffset; // in the microphone's own time
    std::vector<float> block(4800 * 2);
    for (int64_t at = 0; at < total; at += 4800) {
        // The last block may be short: 7000 samples go out as 4800 and then 2200.
        const int count = int(std::min<int64_t>(4800, total - at));
        for (int i = 0; i < count; ++i) {
            // Counted from the start of the track, not of the block, so the tone runs on across
            // block edges without a jump.
            const double t = double(at + i) / rate;
            double v = b.toneLevel * std::sin(2 * std::numbers::pi * 440 * t);
            // The beep replaces the tone instead of being added to it, which keeps its peak at 0.8
            // whatever the tone's level.
            if (b.beepAt >= 0 && t >= beepStart && t < beepStart + 0.1)
                v = 0.8 * std::sin(2 * std::numbers::pi * 1000 * (t - beepStart));
            block[size_t(i) * 2] = block[size_t(i) * 2 + 1] = float(v);
        }
        writer.appendAudio(block.data(), count, double(at) / rate);
    }
    writer.finish();
}

} // namespace

RecordingManifest writeTestBundle(const QString& folder, const TestBundle& b)
{
    QDir().mkpath(folder);
    const QDir dir(folder);
    RecordingManifest manifest;
    // A fixed time, not the current one, so that the manifest doesn't change from run to run.
    manifest.createdAt = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
    manifest.finished = true;
    manifest.source.kind = QStringLiteral("display");
    manifest.source.captureRect = QRectF(0, 0, b.screenSize.width(), b.screenSize.height());
    manifest.source.pixelSize = QSizeF(b.screenSize);
    manifest.source.scale = 1;
    manifest.source.primaryScreenHeight = b.screenSize.height();
    manifest.source.fps = b.fps;
    manifest.showsPointer = true;
    manifest.mirrorsCamera = true;

    writeScreen(dir.filePath(QStringLiteral("screen.mov")), b);
    manifest.tracks.insert(QStringLiteral("screen"), {QStringLiteral("screen.mov"), hostStart, {}, {}, {}});
    if (b.camera) {
        writeCamera(dir.filePath(QStringLiteral("camera.mov")), b);
        manifest.tracks.insert(
            QStringLiteral("camera"), {QStringLiteral("camera.mov"), hostStart + b.cameraOffset, {}, {}, {}});
    }
    if (b.mic) {
        writeMic(dir.filePath(QStringLiteral("mic.mov")), b);
        manifest.tracks.insert(QStringLiteral("mic"), {QStringLiteral("mic.mov"), hostStart + b.micOffset, {}, {}, {}});
    }
    QFile events(dir.filePath(manifest.events));
    if (!events.exists() && events.open(QIODevice::WriteOnly)) // pointer events written beforehand are kept
        events.close();
    manifest.write(dir.filePath(RecordingManifest::projectFile));
    return manifest;
}

} // namespace orlentis
