// Synthetic movies for tests and benchmarks (see TestMovie.h).
#include "MediaKit/testing/TestMovie.h"

#include <QFile>
#include <cmath>
#include <numbers>
#include <vector>

namespace orlentis::media {

void writeTestMovie(const QString& path, const TestMovie& movie)
{
    MovieWriter::Options options;
    options.container = movie.container;
    options.fastStart = movie.fastStart;
    options.fragmented = movie.fragmented;
    MovieWriter writer(path, options);
    if (movie.video) {
        MovieWriter::VideoSettings video;
        video.codec = movie.codec;
        video.width = movie.width;
        video.height = movie.height;
        video.frameRate = movie.frameRate;
        video.preset = movie.preset;
        video.keyframeInterval = movie.keyframeInterval;
        video.rotation = movie.rotation;
        writer.addVideo(video);
    }
    constexpr int sampleRate = 48000;
    if (movie.sound)
        writer.addAudio({});
    writer.start();

    const int frames = std::max(1, int(std::lround(movie.seconds * movie.frameRate)));
    const int stride = movie.width * 4;
    std::vector<std::uint8_t> pixels(std::size_t(stride) * movie.height);
    const int samplesPerFrame = int(sampleRate / movie.frameRate);
    std::vector<float> sound(std::size_t(samplesPerFrame) * 2);
    int64_t sample = 0;
    for (int f = 0; f < frames; ++f) {
        const double time = f / movie.frameRate;
        if (movie.video) {
            // A diagonal gradient with a bar that moves one step per frame.
            const int bar = (f * 8) % std::max(1, movie.width);
            for (int y = 0; y < movie.height; ++y) {
                std::uint8_t* row = pixels.data() + std::size_t(y) * stride;
                for (int x = 0; x < movie.width; ++x) {
                    const bool inBar = x >= bar && x < bar + 16;
                    row[x * 4 + 0] = inBar ? 255 : std::uint8_t((x * 255) / movie.width);
                    row[x * 4 + 1] = inBar ? 255 : std::uint8_t((y * 255) / movie.height);
                    row[x * 4 + 2] = inBar ? 255 : std::uint8_t(f * 7);
                    row[x * 4 + 3] = 255;
                }
            }
            writer.appendVideo(FrameView::packed(PixelFormat::bgra, movie.width, movie.height, pixels.data(), stride),
                time);
        }
        if (movie.sound) {
            for (int i = 0; i < samplesPerFrame; ++i) {
                const float value = 0.25f * float(std::sin(2 * std::numbers::pi * 440 * double(sample + i) / sampleRate));
                sound[std::size_t(i) * 2] = value;
                sound[std::size_t(i) * 2 + 1] = value;
            }
            writer.appendAudio(sound.data(), samplesPerFrame, double(sample) / sampleRate);
            sample += samplesPerFrame;
        }
    }
    writer.finish();
}

GifTiming readGifTiming(const QString& path)
{
    GifTiming timing;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return timing;
    const QByteArray bytes = file.readAll();
    // Graphic control extensions: 21 F9 04 <flags> <delay lo> <delay hi> ….
    const QByteArray control("\x21\xF9\x04", 3);
    for (qsizetype at = bytes.indexOf(control); at >= 0 && at + 5 < bytes.size(); at = bytes.indexOf(control, at + 1))
        timing.delays.push_back(std::uint8_t(bytes[at + 4]) | std::uint8_t(bytes[at + 5]) << 8);
    // The application extension that repeats the file, with a count of 0: forever.
    timing.loopsForever = bytes.contains(QByteArray("NETSCAPE2.0\x03\x01\x00\x00", 15));
    return timing;
}

double meanBrightness(const Picture& picture)
{
    double sum = 0;
    for (int y = 0; y < picture.height; ++y) {
        const std::uint8_t* row = picture.pixels.data() + size_t(y) * picture.stride;
        for (int x = 0; x < picture.width; ++x)
            sum += (row[x * 4] + row[x * 4 + 1] + row[x * 4 + 2]) / 3.0;
    }
    return sum / (picture.width * picture.height);
}

} // namespace orlentis::media
