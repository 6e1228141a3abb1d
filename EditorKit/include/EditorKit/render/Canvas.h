// The picture every frame is drawn into: 8-bit BGRA with premultiplied alpha,
// rows top to bottom, the memory layout of QImage::Format_ARGB32_Premultiplied
// (a view can wrap it without a copy), and read-only views of such pixels.
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

typedef union pixman_image pixman_image_t;

namespace orlentis::render {

// Pixels owned by someone else: BGRA, premultiplied (or opaque), `stride`
// bytes per row. Read only while the call it is handed to runs.
struct ImageView {
    const std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;

    bool isEmpty() const { return !data || width <= 0 || height <= 0; }
};

class Canvas {
public:
    Canvas() = default;
    // Transparent black. Sizes below 1 make a null canvas.
    Canvas(int width, int height);
    Canvas(const Canvas& other);
    Canvas& operator=(const Canvas& other);
    Canvas(Canvas&& other) noexcept;
    Canvas& operator=(Canvas&& other) noexcept;
    ~Canvas();

    bool isNull() const { return m_width <= 0; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    int stride() const { return m_width * 4; }
    std::uint8_t* bits() { return reinterpret_cast<std::uint8_t*>(m_pixels.data()); }
    const std::uint8_t* bits() const { return reinterpret_cast<const std::uint8_t*>(m_pixels.data()); }
    ImageView view() const { return {bits(), m_width, m_height, stride()}; }

    // One pixel as 0xAARRGGBB (premultiplied); 0 outside the canvas.
    std::uint32_t pixel(int x, int y) const;
    void fill(std::uint32_t argb);

    // The pixman image over this canvas's pixels, for drawing into it.
    pixman_image_t* image() const;

    // Writes a PNG (for test artifacts and diagnostics); false on failure.
    bool savePNG(const QString& path) const;

private:
    void release();
    int m_width = 0;
    int m_height = 0;
    std::vector<std::uint32_t> m_pixels;
    mutable pixman_image_t* m_image = nullptr;
};

} // namespace orlentis::render
