// Masks and blurs of the render scene (see Raster.h). The blur loops are built
// with -O3 (see CMakeLists.txt): at -O2 they stay scalar and cost 2-3× more.
#include "EditorKit/render/Raster.h"

#include "MediaKit/VectorState.h"

#include <cairo.h>
#include <pixman.h>

#include <algorithm>
#include <array>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orlentis::render {

// A negative width or height becomes 0, so an inverted rectangle gives an empty mask instead of a
// huge allocation.
Mask::Mask(int x, int y, int width, int height)
    : x(x)
    , y(y)
    , width(std::max(width, 0))
    , height(std::max(height, 0))
{
    // `this->height` is the clamped member. Plain `height` would be the constructor's parameter,
    // and a negative one would turn into an enormous std::size_t.
    values.assign(std::size_t(stride()) * this->height, 0);
}

// m_image is left out on purpose: it points into the other mask's `values`, so the copy has to
// make its own on its first image() call.
Mask::Mask(const Mask& other)
    : x(other.x)
    , y(other.y)
    , width(other.width)
    , height(other.height)
    , values(other.values)
{
}

Mask& Mask::operator=(const Mask& other)
{
    if (this != &other) {
        // The old pixman image describes the old buffer and size. Assigning `values` may move the
        // buffer, so the image is dropped here and image() makes it again when needed.
        if (m_image)
            pixman_image_unref(m_image);
        m_image = nullptr;
        x = other.x;
        y = other.y;
        width = other.width;
        height = other.height;
        values = other.values;
    }
    return *this;
}

Mask::~Mask()
{
    if (m_image)
        pixman_image_unref(m_image);
}

// Takes canvas coordinates, not mask ones, and counts everything outside the mask as uncovered.
// With x = 10, at(9, cy) is 0 and at(10, cy) reads the first column.
std::uint8_t Mask::at(int cx, int cy) const
{
    const int lx = cx - x, ly = cy - y;
    if (lx < 0 || ly < 0 || lx >= width || ly >= height)
        return 0;
    return values[std::size_t(ly) * stride() + lx];
}

pixman_image_t* Mask::image() const
{
    // Made on first use, and it wraps `values` without copying, so later changes to the bytes show
    // through. The call writes m_image without a lock: a mask shared between threads needs one
    // image() call before it is shared. An empty mask yields null.
    if (!m_image && !isEmpty())
        m_image = pixman_image_create_bits(PIXMAN_a8, width, height,
            reinterpret_cast<uint32_t*>(const_cast<std::uint8_t*>(values.data())), stride());
    return m_image;
}

void Mask::scale(double factor)
{
    // 8-bit fixed point, where 256 means unchanged. A factor of 0.35 becomes 90, and a value of
    // 255 becomes (255 × 90 + 128) >> 8 = 90. Factors above 1 are clamped, so a mask can be
    // weakened but not strengthened.
    const int f = std::clamp(int(std::lround(factor * 256)), 0, 256);
    for (auto& v : values)
        v = std::uint8_t((v * f + 128) >> 8);
}

Mask roundedRectMask(const QRectF& rect, double radius, int margin)
{
    // Rounded outwards so that partly covered edge pixels stay inside, then widened by `margin` to
    // leave room for a blur. A rectangle from 10.3 to 20.6 with margin 2 covers pixels 8 up to,
    // not including, 23.
    const int x0 = int(std::floor(rect.left())) - margin;
    const int y0 = int(std::floor(rect.top())) - margin;
    const int x1 = int(std::ceil(rect.right())) + margin;
    const int y1 = int(std::ceil(rect.bottom())) + margin;
    Mask mask(x0, y0, x1 - x0, y1 - y0);
    if (mask.isEmpty() || rect.width() <= 0 || rect.height() <= 0)
        return mask;
    // cairo draws straight into the mask's own bytes, so `values` must not be resized before the
    // surface is flushed and destroyed below.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(mask.values.data(), CAIRO_FORMAT_A8, mask.width,
        mask.height, mask.stride());
    cairo_t* cr = cairo_create(surface);
    const double left = rect.left() - x0, top = rect.top() - y0, w = rect.width(), h = rect.height();
    // At most half the shorter side, or the corner arcs would overlap: a radius of 40 on a 100 ×
    // 50 rectangle becomes 25 and gives a capsule.
    const double r = std::clamp(radius, 0.0, std::min(w, h) / 2);
    if (r > 0) {
        // The arcs run from the top right corner round to the top left. cairo joins each arc to
        // the end of the one before with a straight line, which draws the sides.
        cairo_new_sub_path(cr);
        cairo_arc(cr, left + w - r, top + r, r, -M_PI / 2, 0);
        cairo_arc(cr, left + w - r, top + h - r, r, 0, M_PI / 2);
        cairo_arc(cr, left + r, top + h - r, r, M_PI / 2, M_PI);
        cairo_arc(cr, left + r, top + r, r, M_PI, 3 * M_PI / 2);
        cairo_close_path(cr);
    } else {
        cairo_rectangle(cr, left, top, w, h);
    }
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    return mask;
}

namespace {

// Widths of three box filters whose succession approximates a Gaussian.
std::array<int, 3> boxesFor(double sigma)
{
    // Three boxes of this width would have the variance of the Gaussian, but it is seldom an odd
    // integer, so the two nearest odd widths are mixed. For sigma 2 it is 4.12, giving lower 3 and
    // upper 5; m is 1.5, rounded to 2, so the widths are 3, 3 and 5.
    const double ideal = std::sqrt(12 * sigma * sigma / 3 + 1);
    int lower = int(std::floor(ideal));
    // Widths stay odd so that a box has a centre pixel; an even one would shift the picture by
    // half a pixel.
    if (lower % 2 == 0)
        --lower;
    const int upper = lower + 2;
    const double m = std::round((12 * sigma * sigma - 3.0 * lower * lower - 12.0 * lower - 9) / (-4.0 * lower - 4));
    std::array<int, 3> sizes {};
    for (int i = 0; i < 3; ++i)
        sizes[i] = i < m ? lower : upper;
    return sizes;
}

// One horizontal box pass over `rows` rows of `width` pixels with C channels,
// the edge pixels repeated. Only the ends of a row need the repetition; the
// middle runs without bounds checks.
template <int C>
void boxRows(std::uint8_t* data, int width, int rows, int stride, int radius, std::vector<std::uint8_t>& line)
{
    const float inv = 1.0f / float(2 * radius + 1);
    line.resize(std::size_t(width) * C);
    // Between these bounds both x - radius and x + radius + 1 lie inside the row. With width 10
    // and radius 2 that is x from 2 to 6. For a box wider than the row the range is empty and
    // every step takes the clamped path.
    const int safeStart = radius, safeEnd = width - radius - 1;
    for (int y = 0; y < rows; ++y) {
        std::uint8_t* row = data + std::size_t(y) * stride;
        // The row is overwritten from left to right while the window still needs the old pixels,
        // so the sums read from this copy.
        std::copy(row, row + std::size_t(width) * C, line.begin());
        const auto at = [&](int x, int c) { return int(line[std::size_t(std::clamp(x, 0, width - 1)) * C + c]); };
        int sum[C] = {};
        for (int c = 0; c < C; ++c)
            for (int i = -radius; i <= radius; ++i)
                sum[c] += at(i, c);
        // `sum` holds the window around x when the pixel is written; only then does it slide on to
        // x + 1, gaining x + radius + 1 and losing x - radius.
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < C; ++c)
                row[std::size_t(x) * C + c] = std::uint8_t(float(sum[c]) * inv + 0.5f);
            if (x >= safeStart && x < safeEnd) {
                const std::uint8_t* add = line.data() + std::size_t(x + radius + 1) * C;
                const std::uint8_t* remove = line.data() + std::size_t(x - radius) * C;
                for (int c = 0; c < C; ++c)
                    sum[c] += int(add[c]) - int(remove[c]);
            } else {
                for (int c = 0; c < C; ++c)
                    sum[c] += at(x + radius + 1, c) - at(x - radius, c);
            }
        }
    }
}

// One vertical box pass: a running sum of rows, updated a whole row at a time
// so that the inner loop runs along memory and vectorises.
void boxColumns(std::uint8_t* data, int bytesPerRow, int rows, int stride, int radius, std::vector<std::uint8_t>& copy,
    std::vector<std::uint32_t>& sums)
{
    const float inv = 1.0f / float(2 * radius + 1);
    // The whole plane is copied because a row already written is still needed, unblurred, when it
    // leaves the window. `copy` and `sums` keep their capacity from one pass to the next.
    copy.assign(data, data + std::size_t(stride) * rows);
    sums.assign(std::size_t(bytesPerRow), 0);
    const auto row = [&](int y) { return copy.data() + std::size_t(std::clamp(y, 0, rows - 1)) * stride; };
    for (int i = -radius; i <= radius; ++i) {
        const std::uint8_t* r = row(i);
        for (int x = 0; x < bytesPerRow; ++x)
            sums[x] += r[x];
    }
    for (int y = 0; y < rows; ++y) {
        std::uint8_t* out = data + std::size_t(y) * stride;
        for (int x = 0; x < bytesPerRow; ++x)
            out[x] = std::uint8_t(float(sums[x]) * inv + 0.5f);
        const std::uint8_t* add = row(y + radius + 1);
        const std::uint8_t* remove = row(y - radius);
        // The unsigned difference may wrap, but the sum is still right modulo 2^32: adding 10 and
        // removing 200 lowers it by 190.
        for (int x = 0; x < bytesPerRow; ++x)
            sums[x] += std::uint32_t(add[x]) - std::uint32_t(remove[x]);
    }
}

template <int C>
void blurPlane(std::uint8_t* data, int width, int height, int stride, double sigma)
{
    // At sigma 0.2 boxesFor() already returns three boxes of width 1, which change nothing, so
    // smaller values return early.
    if (sigma < 0.2 || width <= 0 || height <= 0)
        return;
    media::clearUpperVectorState();
    std::vector<std::uint8_t> line, copy;
    std::vector<std::uint32_t> sums;
    for (int size : boxesFor(sigma)) {
        const int radius = (size - 1) / 2;
        if (radius <= 0)
            continue;
        boxRows<C>(data, width, height, stride, radius, line);
        // Columns do not care which channel a byte belongs to, so a row is passed as width × C
        // plain bytes and the padding up to `stride` is not written.
        boxColumns(data, width * C, height, stride, radius, copy, sums);
    }
}

} // namespace

// Works in place and the mask does not grow. Coverage spreading past its border is lost, so the
// margin has to be allowed for beforehand, in roundedRectMask().
void blur(Mask& mask, double sigma)
{
    blurPlane<1>(mask.values.data(), mask.width, mask.height, mask.stride(), sigma);
}

void blur(Canvas& canvas, double sigma)
{
    blurPlane<4>(canvas.bits(), canvas.width(), canvas.height(), canvas.stride(), sigma);
}

namespace {

// The average of 2 × 2 pixels, rounded to nearest; two channels per 32-bit
// lane pair (the sums of four 8-bit values fit in 16 bits).
std::uint32_t average(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d)
{
    constexpr std::uint32_t low = 0x00ff00ff;
    // Every second byte is masked out, so each sum has 16 bits to itself; its largest value is 4 ×
    // 255 + 2 = 1022. The added 2 rounds: 1, 2, 2, 2 gives 9 >> 2 = 2.
    const std::uint32_t rb = (a & low) + (b & low) + (c & low) + (d & low) + 0x00020002;
    const std::uint32_t ag = (a >> 8 & low) + (b >> 8 & low) + (c >> 8 & low) + (d >> 8 & low) + 0x00020002;
    // The shift drops two bits of the upper sum into the top of the lower lane; `low` clears them
    // again.
    return (rb >> 2 & low) | (ag >> 2 & low) << 8;
}

#if defined(__SSE2__)
// Four output pixels per step from eight of each row, the same rounding as
// average(): even and odd pixels split apart, widened to 16 bits and summed.
// The rows of a later output row (`nextTop`, `nextBottom`) are fetched
// meanwhile: with two rows read at once the hardware prefetcher falls behind,
// and the whole pass waits on memory (1.0 ms instead of 0.5 for a 1080p frame
// not in the cache).
int halveRow(const std::uint32_t* top, const std::uint32_t* bottom, const std::uint32_t* nextTop,
    const std::uint32_t* nextBottom, std::uint32_t* out, int pairs)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i two = _mm_set1_epi16(2);
    int x = 0;
    for (; x + 4 <= pairs; x += 4) {
        const auto split = [](const std::uint32_t* row, __m128i& even, __m128i& odd) {
            const __m128 a = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row)));
            const __m128 b = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4)));
            // Picks pixels 0, 2, 4, 6 here and 1, 3, 5, 7 below. SSE2 has no integer shuffle that
            // takes 32-bit lanes from two registers, hence the casts to float, which leave the
            // bits alone.
            even = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
            odd = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
        };
        __m128i te, to, be, bo;
        _mm_prefetch(reinterpret_cast<const char*>(nextTop + 2 * x), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(nextBottom + 2 * x), _MM_HINT_T0);
        split(top + 2 * x, te, to);
        split(bottom + 2 * x, be, bo);
        const __m128i lo = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(te, zero), _mm_unpacklo_epi8(to, zero)),
            _mm_add_epi16(_mm_unpacklo_epi8(be, zero), _mm_unpacklo_epi8(bo, zero)));
        const __m128i hi = _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(te, zero), _mm_unpackhi_epi8(to, zero)),
            _mm_add_epi16(_mm_unpackhi_epi8(be, zero), _mm_unpackhi_epi8(bo, zero)));
        // `lo` holds output pixels 0 and 1, `hi` 2 and 3, and packing restores their order. The
        // saturation has no effect, since (1020 + 2) >> 2 is 255 at most.
        const __m128i packed = _mm_packus_epi16(_mm_srli_epi16(_mm_add_epi16(lo, two), 2),
            _mm_srli_epi16(_mm_add_epi16(hi, two), 2));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), packed);
    }
    // The number of pixels written, a multiple of four; halve() does the rest one by one. For 10
    // pairs it is 8.
    return x;
}
#else
int halveRow(const std::uint32_t*, const std::uint32_t*, const std::uint32_t*, const std::uint32_t*, std::uint32_t*, int)
{
    // Nothing done, so halve() averages the whole row with average().
    return 0;
}
#endif

} // namespace

void halve(const ImageView& from, Canvas& to, const QRect& part)
{
    const int width = (from.width + 1) / 2, height = (from.height + 1) / 2;
    // Reallocated only when the size differs. With a `part`, pixels outside it therefore keep
    // whatever the canvas held before, and the caller must not read them. `from` must not be a
    // view of `to`.
    if (to.width() != width || to.height() != height)
        to = Canvas(width, height);
    if (from.isEmpty())
        return;
    const QRect made = part.isNull() ? QRect(0, 0, width, height) : part & QRect(0, 0, width, height);
    if (made.isEmpty())
        return;
    media::clearUpperVectorState();
    // QRect::right() is the last column itself, hence the + 1. A source 7 wide gives 4 output
    // columns, of which 3 are full pairs.
    const int pairs = std::min(from.width / 2, made.right() + 1); // columns with both pixels inside `from`
    const int x0 = made.left();
    const auto row = [&](int y) {
        // Clamped to the last row, so an odd height pairs that row with itself and the rows
        // fetched ahead near the bottom stay inside the picture.
        return reinterpret_cast<const std::uint32_t*>(from.data + std::size_t(std::min(y, from.height - 1)) * from.stride);
    };
    for (int y = made.top(); y <= made.bottom(); ++y) {
        const std::uint32_t* top = row(2 * y);
        const std::uint32_t* bottom = row(2 * y + 1);
        auto* out = reinterpret_cast<std::uint32_t*>(to.bits() + std::size_t(y) * to.stride());
        int x = x0;
        if (pairs > x0)
            x += halveRow(top + 2 * x0, bottom + 2 * x0, row(2 * y + 4) + 2 * x0, row(2 * y + 5) + 2 * x0, out + x0,
                pairs - x0);
        for (; x < pairs; ++x)
            out[x] = average(top[2 * x], top[2 * x + 1], bottom[2 * x], bottom[2 * x + 1]);
        if (made.right() >= pairs && width > pairs) // an odd width: the last column pairs with itself
            out[pairs] = average(top[2 * pairs], top[2 * pairs], bottom[2 * pairs], bottom[2 * pairs]);
    }
}

// No pixels are copied: the view's memory must outlive the returned image, whose reference belongs
// to the caller. `opaque` selects a format whose alpha byte is ignored and read as full.
pixman_image_t* wrap(const ImageView& view, bool opaque)
{
    if (view.isEmpty())
        return nullptr;
    return pixman_image_create_bits(opaque ? PIXMAN_x8r8g8b8 : PIXMAN_a8r8g8b8, view.width, view.height,
        reinterpret_cast<uint32_t*>(const_cast<std::uint8_t*>(view.data)), view.stride);
}

QRect snapped(const QRectF& rect)
{
    // The edges are rounded, not the size, so rectangles that share an edge still meet. From 0.4
    // with width 1.2 the edges 0.4 and 1.6 become 0 and 2, a width of 2.
    const int x0 = int(std::lround(rect.left())), y0 = int(std::lround(rect.top()));
    const int x1 = int(std::lround(rect.right())), y1 = int(std::lround(rect.bottom()));
    return QRect(x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0));
}

} // namespace orlentis::render
