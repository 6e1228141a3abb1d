// The one picture type of the media layer and of everything that moves
// pictures through it (capture, camera, decoding, conversion, writing): any
// of the pixel layouts below in one to three planes, with the colours its
// YUV values stand for, owned or lent by the code that made it. Its buffer
// is laid out in one place, allocate(), by the one rule the converters need.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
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

// Whether the layout holds RGB (the colour description below is then moot).
bool isRgb(PixelFormat format);

// The matrix that turns a picture's YUV values into RGB.
enum class ColourMatrix {
    unspecified, // read as players read untagged video: by its size
    bt601,
    bt709,
    bt2020,
    smpte240m,
};
// Limited (video) range: luma 16–235, chroma 16–240; full (JPEG) range: 0–255.
enum class ColourRange { limited,
    full };

// What a YUV picture's values mean, carried from where the picture is made
// (a camera's driver, a JPEG, a decoded movie) to where it is converted or
// written.
struct ColourDescription {
    ColourMatrix matrix = ColourMatrix::unspecified;
    ColourRange range = ColourRange::limited;
    bool operator==(const ColourDescription&) const = default;
};

// A picture owned by someone else (a grab buffer, a camera buffer, a
// Picture); read only during the call it is passed to.
struct FrameView {
    PixelFormat format = PixelFormat::bgra;
    int width = 0;
    int height = 0;
    std::array<const std::uint8_t*, 3> planes {};
    std::array<int, 3> strides {};
    ColourDescription colour;

    // A single-plane picture (bgra, bgrx, rgba, rgbx, yuyv422).
    static FrameView packed(PixelFormat format, int width, int height, const void* data, int stride);
    // yuv420p from three planes, or nv12 from two (the third left empty).
    static FrameView planar(PixelFormat format, int width, int height, std::array<const std::uint8_t*, 3> planes,
        std::array<int, 3> strides);
};

// A picture: its planes in one buffer, each at its offset with its stride,
// either owned (`data`) or lent by a capture source (`external`, valid while
// `lender` lives: a grab buffer goes back to its pool when the last picture
// holding it is gone). Decoded pictures carry their presentation time on the
// source's clock; captured ones travel with their times beside them.
//
// An owned buffer is laid out by allocate() as FFmpeg's converters read and
// write it: every row starts on a 64-byte boundary, so a stride is the row's
// bytes rounded up (never assume it is width × bytes per pixel), and the
// buffer holds, within its size, room behind its last row for the blocks the
// converters read and write past a row's end. Every column of every row is
// the picture's, at any width.
struct Picture {
    PixelFormat format = PixelFormat::bgra;
    int width = 0;
    int height = 0;
    std::array<int, 3> strides {};
    std::array<std::size_t, 3> offsets {};
    ColourDescription colour;
    double time = 0;
    std::vector<std::uint8_t> data;
    const std::uint8_t* external = nullptr;
    std::shared_ptr<void> lender;

    // Lays the picture out as `format` of width × height (see above),
    // keeping the buffer it already has when that is large enough, and makes
    // it the picture's own (nothing lent). The pixels are left to the writer.
    void allocate(PixelFormat format, int width, int height);

    const std::uint8_t* bytes() const { return external ? external : data.data(); }
    // The bytes its planes take, rows by strides (an owned buffer holds the
    // converters' room besides).
    std::size_t byteCount() const;
    std::uint8_t* plane(int index) { return data.data() + offsets[std::size_t(index)]; }
    // A row of the first plane.
    const std::uint8_t* row(int y) const
    {
        return bytes() + offsets[0] + std::size_t(y) * std::size_t(strides[0]);
    }
    FrameView view() const;
};

} // namespace orlentis::media
