// BGRA to BT.709 limited-range 4:2:0 (see YuvConversion.h). Built at -O3 so
// that the pixel loop is vectorised; an AVX2 version is chosen at run time
// where the processor has it.
#include "YuvConversion.h"

namespace orlentis::media {

namespace {

// BT.709 (Kr 0.2126, Kb 0.0722) scaled to 219 and 224 levels of 255, in
// 1/65536: Y from one pixel, U and V from the sum of four (hence 18 bits).
constexpr int yr = 11966, yg = 40254, yb = 4064;
constexpr int ur = -6596, ug = -22189, ub = 28784;
constexpr int vr = 28784, vg = -26145, vb = -2639;

inline std::uint8_t luma(int r, int g, int b)
{
    return std::uint8_t((yr * r + yg * g + yb * b + (16 << 16) + (1 << 15)) >> 16);
}

// Sums of four pixels; the result always lies within 16 … 240.
inline std::uint8_t blue(int r, int g, int b)
{
    return std::uint8_t((ur * r + ug * g + ub * b + (128 << 18) + (1 << 17)) >> 18);
}

inline std::uint8_t red(int r, int g, int b)
{
    return std::uint8_t((vr * r + vg * g + vb * b + (128 << 18) + (1 << 17)) >> 18);
}

// Two rows of pixels in pairs, into two luma rows and one row of each chroma.
__attribute__((target_clones("avx2", "default"))) void rowPair(const std::uint8_t* __restrict p0,
    const std::uint8_t* __restrict p1, int pairs, std::uint8_t* __restrict y0, std::uint8_t* __restrict y1,
    std::uint8_t* __restrict u, std::uint8_t* __restrict v)
{
    for (int i = 0; i < pairs; ++i) {
        const std::uint8_t* a = p0 + 8 * i;
        const std::uint8_t* c = p1 + 8 * i;
        const int b0 = a[0], g0 = a[1], r0 = a[2], b1 = a[4], g1 = a[5], r1 = a[6];
        const int b2 = c[0], g2 = c[1], r2 = c[2], b3 = c[4], g3 = c[5], r3 = c[6];
        y0[2 * i] = luma(r0, g0, b0);
        y0[2 * i + 1] = luma(r1, g1, b1);
        y1[2 * i] = luma(r2, g2, b2);
        y1[2 * i + 1] = luma(r3, g3, b3);
        const int r = r0 + r1 + r2 + r3, g = g0 + g1 + g2 + g3, b = b0 + b1 + b2 + b3;
        u[i] = blue(r, g, b);
        v[i] = red(r, g, b);
    }
}

} // namespace

void bgraToYuv420(const std::uint8_t* bgra, int stride, int width, int height, std::uint8_t* const planes[3],
    const int strides[3])
{
    const int pairs = width / 2;
    for (int y = 0; y < height; y += 2) {
        const bool single = y + 1 >= height; // a last odd row pairs with itself
        const std::uint8_t* p0 = bgra + std::ptrdiff_t(y) * stride;
        const std::uint8_t* p1 = single ? p0 : p0 + stride;
        std::uint8_t* y0 = planes[0] + std::ptrdiff_t(y) * strides[0];
        // Luma of a lone last row is written twice to the same place.
        std::uint8_t* y1 = single ? y0 : y0 + strides[0];
        std::uint8_t* u = planes[1] + std::ptrdiff_t(y / 2) * strides[1];
        std::uint8_t* v = planes[2] + std::ptrdiff_t(y / 2) * strides[2];
        if (!single) {
            rowPair(p0, p1, pairs, y0, y1, u, v);
        } else {
            for (int i = 0; i < pairs; ++i) {
                const std::uint8_t* a = p0 + 8 * i;
                y0[2 * i] = luma(a[2], a[1], a[0]);
                y0[2 * i + 1] = luma(a[6], a[5], a[4]);
                u[i] = blue(2 * (a[2] + a[6]), 2 * (a[1] + a[5]), 2 * (a[0] + a[4]));
                v[i] = red(2 * (a[2] + a[6]), 2 * (a[1] + a[5]), 2 * (a[0] + a[4]));
            }
        }
        if (width % 2) {
            // A last odd column pairs with itself.
            const std::uint8_t* a = p0 + 4 * std::ptrdiff_t(width - 1);
            const std::uint8_t* c = p1 + 4 * std::ptrdiff_t(width - 1);
            y0[width - 1] = luma(a[2], a[1], a[0]);
            y1[width - 1] = luma(c[2], c[1], c[0]);
            u[pairs] = blue(2 * (a[2] + c[2]), 2 * (a[1] + c[1]), 2 * (a[0] + c[0]));
            v[pairs] = red(2 * (a[2] + c[2]), 2 * (a[1] + c[1]), 2 * (a[0] + c[0]));
        }
    }
}

} // namespace orlentis::media
