// Drawing helpers of the render scene: 8-bit coverage masks, rounded
// rectangles rasterised with cairo, Gaussian blurs (three box passes) and
// pixman images over outside pixels. Coordinates are canvas pixels, origin
// top-left, y down.
#pragma once

#include "EditorKit/render/Canvas.h"

#include <QRect>
#include <QRectF>
#include <cstdint>
#include <vector>

namespace orlentis::render {

// An 8-bit coverage (or alpha) plane placed at `x`, `y` on a canvas.
struct Mask {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> values; // stride = width rounded up to 4

    Mask() = default;
    Mask(int x, int y, int width, int height);
    Mask(const Mask& other);
    Mask& operator=(const Mask& other);
    ~Mask();

    int stride() const { return (width + 3) & ~3; }
    bool isEmpty() const { return width <= 0 || height <= 0; }
    std::uint8_t at(int cx, int cy) const; // canvas coordinates; 0 outside
    // The pixman a8 image over the values (valid while the mask lives).
    pixman_image_t* image() const;
    // Every value times `factor` (0…1).
    void scale(double factor);

private:
    mutable pixman_image_t* m_image = nullptr;
};

// Coverage of a rounded rectangle (canvas coordinates), antialiased, with
// `margin` empty pixels on every side for a blur to spread into.
Mask roundedRectMask(const QRectF& rect, double radius, int margin = 0);

// Gaussian blur of a mask in place (edges read as zero beyond the margin).
void blur(Mask& mask, double sigma);
// Gaussian blur of a canvas in place; pixels beyond the edges repeat the edge.
void blur(Canvas& canvas, double sigma);

// `from` at half its size (rounded up; the last row and column repeat): each
// pixel the average of 2 × 2. `to` is resized when needed.
// With `part` (in the pixels of `to`), only the pixels inside it are made;
// the others keep what they held.
void halve(const ImageView& from, Canvas& to, const QRect& part = QRect());

// Draws the opaque `source` scaled by `scale` with its top-left corner at
// `offset` (canvas point q shows source point (q − offset) / scale), bilinear,
// its edge pixels repeated outwards, replacing what `out` holds inside `area`.
void drawScaled(const ImageView& source, double scale, QPointF offset, Canvas& out, const QRect& area);

// A pixman image over outside BGRA pixels (x8r8g8b8 when `opaque`). The
// caller unrefs it; the pixels must outlive it.
pixman_image_t* wrap(const ImageView& view, bool opaque);

// Rounds a rectangle's edges to whole pixels.
QRect snapped(const QRectF& rect);

} // namespace orlentis::render
