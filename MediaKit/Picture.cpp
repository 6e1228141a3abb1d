// The media layer's picture and its one allocation rule (see Picture.h).
#include "MediaKit/Picture.h"

namespace orlentis::media {

namespace {

// swscale's vector code works on whole blocks of pixels. Its YUV to RGB
// converters write a row only in blocks that fit in the stride: with rows of
// exactly width × 4 bytes the last (width mod 8) columns are never written.
// So every row starts `rowAlignment` bytes after the one before. Its other
// converters read and write up to 16 pixels (64 bytes) past a row's end: the
// buffer holds `padding` bytes behind its last row, inside its size, so that
// what they touch is the picture's own memory.
constexpr int rowAlignment = 64;
constexpr std::size_t padding = 64;

constexpr int aligned(int bytesPerRow)
{
    return (bytesPerRow + rowAlignment - 1) / rowAlignment * rowAlignment;
}

struct PlaneSize {
    int bytesPerRow = 0;
    int rows = 0;
};

// The planes of `format` at width × height (an empty one where it has none).
std::array<PlaneSize, 3> planesOf(PixelFormat format, int width, int height)
{
    const int halfWidth = (width + 1) / 2;
    const int halfHeight = (height + 1) / 2;
    switch (format) {
    case PixelFormat::bgra:
    case PixelFormat::bgrx:
    case PixelFormat::rgba:
    case PixelFormat::rgbx:
        return {PlaneSize {width * 4, height}};
    case PixelFormat::yuyv422:
        return {PlaneSize {halfWidth * 4, height}};
    case PixelFormat::yuv420p:
        return {PlaneSize {width, height}, PlaneSize {halfWidth, halfHeight}, PlaneSize {halfWidth, halfHeight}};
    case PixelFormat::nv12:
        return {PlaneSize {width, height}, PlaneSize {halfWidth * 2, halfHeight}};
    }
    return {};
}

} // namespace

bool isRgb(PixelFormat format)
{
    return format == PixelFormat::bgra || format == PixelFormat::bgrx || format == PixelFormat::rgba
        || format == PixelFormat::rgbx;
}

void Picture::allocate(PixelFormat newFormat, int newWidth, int newHeight)
{
    format = newFormat;
    width = newWidth;
    height = newHeight;
    external = nullptr;
    lender.reset();
    std::size_t bytes = 0;
    const std::array<PlaneSize, 3> planes = planesOf(newFormat, newWidth, newHeight);
    for (std::size_t i = 0; i < planes.size(); ++i) {
        strides[i] = planes[i].bytesPerRow > 0 ? aligned(planes[i].bytesPerRow) : 0;
        offsets[i] = planes[i].bytesPerRow > 0 ? bytes : 0;
        bytes += std::size_t(strides[i]) * std::size_t(planes[i].rows);
    }
    data.resize(bytes + padding);
}

std::size_t Picture::byteCount() const
{
    std::size_t bytes = 0;
    const std::array<PlaneSize, 3> planes = planesOf(format, width, height);
    for (std::size_t i = 0; i < planes.size(); ++i)
        bytes += std::size_t(strides[i]) * std::size_t(planes[i].rows);
    return bytes;
}

FrameView Picture::view() const
{
    FrameView view;
    view.format = format;
    view.width = width;
    view.height = height;
    view.colour = colour;
    for (std::size_t i = 0; i < 3; ++i) {
        view.planes[i] = strides[i] > 0 ? bytes() + offsets[i] : nullptr;
        view.strides[i] = strides[i];
    }
    return view;
}

FrameView FrameView::packed(PixelFormat format, int width, int height, const void* data, int stride)
{
    FrameView view;
    view.format = format;
    view.width = width;
    view.height = height;
    view.planes[0] = static_cast<const std::uint8_t*>(data);
    view.strides[0] = stride;
    return view;
}

FrameView FrameView::planar(PixelFormat format, int width, int height, std::array<const std::uint8_t*, 3> planes,
    std::array<int, 3> strides)
{
    FrameView view;
    view.format = format;
    view.width = width;
    view.height = height;
    view.planes = planes;
    view.strides = strides;
    return view;
}

} // namespace orlentis::media
