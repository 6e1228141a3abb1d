// Plain values passed across the media layer: pixel and sample layouts, frames
// handed in by capture code, decoded pictures and sound, codecs and containers.
#pragma once

#include <QSize>
#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orlentis::media {

// Layouts of raw pictures going in (capture) and coming out (decoding).
enum class PixelFormat {
    bgra, // X11 grabs with alpha, decoded pictures
    bgrx, // X11 grabs of 24-bit visuals (the fourth byte is padding)
    rgba,
    rgbx, // PipeWire screen streams (the fourth byte is padding)
    yuv420p, // cameras, planar
    nv12, // cameras, semi-planar
    yuyv422, // cameras (V4L2 YUYV), packed
};

// A picture owned by someone else (a grab buffer, a camera buffer); read only
// during the call it is passed to.
struct FrameView {
    PixelFormat format = PixelFormat::bgra;
    int width = 0;
    int height = 0;
    std::array<const std::uint8_t*, 3> planes {};
    std::array<int, 3> strides {};

    // A single-plane picture (bgra, bgrx, rgba, rgbx, yuyv422).
    static FrameView packed(PixelFormat format, int width, int height, const void* data, int stride);
    // yuv420p from three planes, or nv12 from two (the third left empty).
    static FrameView planar(PixelFormat format, int width, int height, std::array<const std::uint8_t*, 3> planes,
        std::array<int, 3> strides);
};

// A decoded picture in BGRA, with its presentation time on the source's clock.
// Its rows are laid out as FFmpeg's converters write them: each starts on a
// 64-byte boundary, so `stride` is width × 4 rounded up (never assume it is
// width × 4), and the buffer has room behind its last row for their block
// writes. Every column of every row is the picture's, at any width.
struct Picture {
    int width = 0;
    int height = 0;
    int stride = 0;
    double time = 0;
    std::vector<std::uint8_t> pixels;

    // Lays the picture out for width × height (see above), keeping the
    // buffer it already has when that is large enough. The pixels are left
    // to the writer.
    void allocate(int width, int height);
    const std::uint8_t* row(int y) const { return pixels.data() + std::size_t(y) * std::size_t(stride); }
    FrameView view() const { return FrameView::packed(PixelFormat::bgra, width, height, pixels.data(), stride); }
};

// Interleaved samples handed to a writer.
enum class SampleFormat { float32,
    int16 };

// Decoded sound as interleaved floats, with the time of its first sample.
struct SoundBuffer {
    int sampleRate = 0;
    int channels = 0;
    double time = 0;
    std::vector<float> samples;

    int frameCount() const { return channels > 0 ? int(samples.size()) / channels : 0; }
};

// How a writer puts a picture of another size into its own: `stretch` fills
// it whole; `inside` keeps the picture's proportions, never enlarges it and
// sets it at the top-left corner on black (a recorded window that was
// resized keeps its place under the recorded pointer).
enum class PictureFit { stretch,
    inside };
// The size a picture takes in a frame of another size under `inside`: its
// own when it fits, else shrunk to fit with its proportions (whole pixels,
// at least one each way).
QSize insideSize(QSize picture, QSize frame);

enum class VideoCodec { h264,
    hevc };
enum class Container { mov,
    mp4 };

// FFmpeg's name of the container's muxer ("mov", "mp4").
QString muxerName(Container container);
// Whether this build can encode `codec` and the container can carry it.
bool canWrite(Container container, VideoCodec codec);

} // namespace orlentis::media
