// Drawing an opaque picture scaled, bilinear (see drawScaled in Raster.h).
//
// With AVX2 the scaling is separable: for each canvas row the two source rows
// it falls between are blended into 16-bit values over the columns the area
// reads, then that row is scaled across. The source is read row after row
// straight through (scaling each source row across first and blending down
// after waited on memory: 2.4 ms against 1.6 for a 1080p frame). Positions
// and weights of the columns are worked out once per call. Weights have 7
// bits, as pixman's bilinear filter; pixman draws on processors without AVX2.
#include "EditorKit/render/Raster.h"

#include "MediaKit/VectorState.h"

#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace orlentis::render {

namespace {

// Where a canvas pixel's centre reads the source: source position
// (q + 0.5 − offset) / scale − 0.5, split into a whole pixel and a weight.
struct Tap {
    int index; // the left (or upper) of the two pixels blended
    int weight; // of the right (or lower) one, 0…127
};

Tap tapAt(int q, double offset, double scale, int size)
{
    const double u = (q + 0.5 - offset) / scale - 0.5;
    const double whole = std::floor(u);
    int index = int(std::clamp(whole, -1.0, double(size)));
    int weight = int((u - whole) * 128 + 0.5); // never negative: truncation rounds
    if (weight == 128) {
        ++index;
        weight = 0;
    }
    // Beyond the edges the edge pixel repeats.
    if (index < 0)
        return {0, 0};
    if (index >= size - 1)
        return {size - 1, 0};
    return {index, weight};
}

void drawWithPixman(const ImageView& source, double scale, QPointF offset, const Canvas& out, const QRect& area)
{
    pixman_image_t* image = wrap(source, true);
    pixman_f_transform f;
    pixman_f_transform_init_identity(&f);
    f.m[0][0] = f.m[1][1] = 1 / scale;
    f.m[0][2] = -offset.x() / scale;
    f.m[1][2] = -offset.y() / scale;
    pixman_transform t;
    pixman_transform_from_pixman_f_transform(&t, &f);
    pixman_image_set_transform(image, &t);
    pixman_image_set_filter(image, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    pixman_image_set_repeat(image, PIXMAN_REPEAT_PAD);
    media::clearUpperVectorState();
    pixman_image_composite32(PIXMAN_OP_SRC, image, nullptr, out.image(), area.x(), area.y(), 0, 0, area.x(), area.y(),
        area.width(), area.height());
    pixman_image_unref(image);
}

#if defined(__x86_64__)

// The per-call tables and the row buffer of the AVX2 path.
struct Rows {
    std::vector<std::int32_t> columns; // per canvas column: its left source pixel, counted from the first one read
    // Per group of eight canvas columns, four vectors of sixteen: the weights
    // (× 256) of columns k and k + 4 (k = 0…3), each four times and followed by
    // four zeros, as blendAcross() takes them.
    std::vector<std::int16_t> weights;
    std::vector<std::int16_t> mixed; // two source rows blended: value × 128, four per source column
};

#define ORLENTIS_AVX2 __attribute__((target("avx2")))

// Two source rows blended, `weight` (0…127) of the lower one, into values
// × 128, for `count` pixels. The rows of the next canvas row are fetched
// meanwhile, so that reading the source rarely waits on memory.
ORLENTIS_AVX2 void blendDown(const std::uint8_t* upper, const std::uint8_t* lower, const std::uint8_t* nextUpper,
    const std::uint8_t* nextLower, int weight, std::int16_t* into, int count)
{
    const __m256i w = _mm256_set1_epi16(std::int16_t(weight));
    int x = 0;
    for (; x + 4 <= count; x += 4) {
        _mm_prefetch(reinterpret_cast<const char*>(nextUpper + std::size_t(x) * 4), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(nextLower + std::size_t(x) * 4), _MM_HINT_T0);
        const __m256i a = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(upper + std::size_t(x) * 4)));
        const __m256i b = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lower + std::size_t(x) * 4)));
        const __m256i v = _mm256_add_epi16(_mm256_slli_epi16(a, 7), _mm256_mullo_epi16(_mm256_sub_epi16(b, a), w));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(into + std::size_t(x) * 4), v);
    }
    for (std::size_t i = std::size_t(x) * 4; i < std::size_t(count) * 4; ++i)
        into[i] = std::int16_t((upper[i] << 7) + (lower[i] - upper[i]) * weight);
}

// A blended row scaled across into `count` canvas pixels: left + (right −
// left) × weight / 128, rounded to 8 bits, alpha opaque. Eight pixels a step;
// each 256-bit vector carries columns k and k + 4, one per lane.
ORLENTIS_AVX2 void blendAcross(const Rows& rows, std::uint32_t* out, int count)
{
    const __m256i half = _mm256_set1_epi16(64);
    const __m256i opaque = _mm256_set1_epi32(int(0xff000000u));
    const std::int16_t* mixed = rows.mixed.data();
    const auto* weights = reinterpret_cast<const __m256i*>(rows.weights.data());
    for (int x = 0; x < count; x += 8) {
        const std::int32_t* c = rows.columns.data() + x;
        __m256i r[4];
        for (int k = 0; k < 4; ++k) {
            const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mixed + std::size_t(c[k]) * 4));
            const __m128i right = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mixed + std::size_t(c[k + 4]) * 4));
            const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(left), right, 1); // [p q | p' q']
            const __m256i d = _mm256_sub_epi16(_mm256_srli_si256(v, 8), v);
            const __m256i blended = _mm256_add_epi16(v, _mm256_mulhrs_epi16(d, _mm256_loadu_si256(weights + x / 2 + k)));
            r[k] = _mm256_srli_epi16(_mm256_add_epi16(blended, half), 7);
        }
        // Lanes [0 1 | 4 5] and [2 3 | 6 7]: packing them gives 0…3 | 4…7.
        const __m256i packed = _mm256_or_si256(
            _mm256_packus_epi16(_mm256_unpacklo_epi64(r[0], r[1]), _mm256_unpacklo_epi64(r[2], r[3])), opaque);
        if (x + 8 <= count) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), packed);
        } else {
            alignas(32) std::uint32_t last[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(last), packed);
            std::copy(last, last + (count - x), out + x);
        }
    }
}

ORLENTIS_AVX2 void drawSeparable(const ImageView& source, double scale, QPointF offset, Canvas& out,
    const QRect& area)
{
    thread_local Rows rows; // kept between frames: no allocation per frame
    const int count = area.width();
    const int padded = (count + 7) & ~7;
    // The columns: the padding ones repeat the last; their pixels are never stored.
    rows.columns.resize(std::size_t(padded));
    rows.weights.assign(std::size_t(padded) * 8, 0);
    const int first = tapAt(area.x(), offset.x(), scale, source.width).index;
    for (int i = 0; i < padded; ++i) {
        const Tap tap = tapAt(area.x() + std::min(i, count - 1), offset.x(), scale, source.width);
        rows.columns[std::size_t(i)] = tap.index - first;
        const int group = i / 8, k = i % 8;
        std::int16_t* w = rows.weights.data() + std::size_t(group) * 64 + std::size_t(k % 4) * 16 + (k < 4 ? 0 : 8);
        std::fill_n(w, 4, std::int16_t(tap.weight << 8));
    }
    // The source columns read: each pair's right pixel may lie one past the
    // last, with a weight of 0.
    const int last = std::min(rows.columns[std::size_t(count) - 1] + first + 1, source.width - 1);
    const int span = last - first + 1;
    rows.mixed.assign(std::size_t(span + 1) * 4, 0);

    const auto rowAt = [&](int y) { return source.data + std::size_t(y) * source.stride + std::size_t(first) * 4; };
    Tap tap = tapAt(area.top(), offset.y(), scale, source.height);
    for (int q = area.top(); q <= area.bottom(); ++q) {
        const Tap next = tapAt(std::min(q + 1, area.bottom()), offset.y(), scale, source.height);
        blendDown(rowAt(tap.index), rowAt(std::min(tap.index + 1, source.height - 1)), rowAt(next.index),
            rowAt(std::min(next.index + 1, source.height - 1)), tap.weight, rows.mixed.data(), span);
        blendAcross(rows, reinterpret_cast<std::uint32_t*>(out.bits() + std::size_t(q) * out.stride()) + area.x(), count);
        tap = next;
    }
}

bool hasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

#endif

} // namespace

void drawScaled(const ImageView& source, double scale, QPointF offset, Canvas& out, const QRect& area)
{
    const QRect clipped = area & QRect(0, 0, out.width(), out.height());
    if (clipped.isEmpty() || source.isEmpty() || !(scale > 0))
        return;
#if defined(__x86_64__)
    if (hasAvx2() && source.width >= 2) {
        drawSeparable(source, scale, offset, out, clipped);
        return;
    }
#endif
    drawWithPixman(source, scale, offset, out, clipped);
}

} // namespace orlentis::render
