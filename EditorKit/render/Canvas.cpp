// BGRA canvases over pixman (see Canvas.h).
#include "EditorKit/render/Canvas.h"

#include <cairo.h>
#include <pixman.h>

#include <QFile>
#include <utility>

namespace orlentis::render {

// Owns a zeroed buffer of 32-bit pixels and, once asked for, a pixman image that points into that
// buffer instead of copying it. The image must therefore be released before the buffer is replaced
// or freed. Copies take the pixels alone and make an image of their own when needed; moves take
// both. A width or height of zero or less allocates nothing.
Canvas::Canvas(int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    m_width = width;
    m_height = height;
    m_pixels.assign(std::size_t(width) * height, 0);
}

Canvas::Canvas(const Canvas& other)
    : m_width(other.m_width)
    , m_height(other.m_height)
    , m_pixels(other.m_pixels)
{
}

Canvas& Canvas::operator=(const Canvas& other)
{
    if (this != &other) {
        release();
        m_width = other.m_width;
        m_height = other.m_height;
        m_pixels = other.m_pixels;
    }
    return *this;
}

// Moving hands over the buffer itself, so the address the pixman image holds stays valid and the
// image can move along with it.
Canvas::Canvas(Canvas&& other) noexcept
    : m_width(std::exchange(other.m_width, 0))
    , m_height(std::exchange(other.m_height, 0))
    , m_pixels(std::move(other.m_pixels))
    , m_image(std::exchange(other.m_image, nullptr))
{
}

Canvas& Canvas::operator=(Canvas&& other) noexcept
{
    if (this != &other) {
        release();
        m_width = std::exchange(other.m_width, 0);
        m_height = std::exchange(other.m_height, 0);
        m_pixels = std::move(other.m_pixels);
        m_image = std::exchange(other.m_image, nullptr);
    }
    return *this;
}

Canvas::~Canvas()
{
    release();
}

void Canvas::release()
{
    if (m_image)
        pixman_image_unref(m_image);
    m_image = nullptr;
}

std::uint32_t Canvas::pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return 0;
    return m_pixels[std::size_t(y) * m_width + x];
}

void Canvas::fill(std::uint32_t argb)
{
    std::fill(m_pixels.begin(), m_pixels.end(), argb);
}

// Made at the first call and then kept. The canvas holds the only reference made here and drops it
// in release(), so a caller that keeps the image longer needs a reference of its own and the
// canvas still alive.
pixman_image_t* Canvas::image() const
{
    if (!m_image && !isNull())
        m_image = pixman_image_create_bits(PIXMAN_a8r8g8b8, m_width, m_height,
            const_cast<std::uint32_t*>(m_pixels.data()), stride());
    return m_image;
}

bool Canvas::savePNG(const QString& path) const
{
    if (isNull())
        return false;
    // The surface borrows the canvas's pixels. Should cairo fail to make it, it returns a surface
    // in an error state, which the write below reports as a failure.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(const_cast<unsigned char*>(bits()),
        CAIRO_FORMAT_ARGB32, m_width, m_height, stride());
    const QByteArray name = QFile::encodeName(path);
    const bool written = cairo_surface_write_to_png(surface, name.constData()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return written;
}

} // namespace orlentis::render
