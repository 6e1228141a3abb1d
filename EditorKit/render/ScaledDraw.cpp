// Drawing an opaque picture scaled, bilinear (see drawScaled in Raster.h).
//
// With AVX2 the scaling is separable: each source row the area needs is
// scaled across once into 16-bit values (kept while consecutive canvas rows
// use it, as they do when zooming in), and each canvas row is a blend of two
// such rows. Positions and weights of the columns are worked out once per
// call. Weights have 7 bits, as pixman's bilinear filter; pixman draws on
// processors without AVX2.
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
    int weight; // of the right (or lower) one, 0…128
};

Tap tapAt(int q, double offset, double scale, int size)
{
    const double u = (q + 0.5 - offset) / scale - 0.5;
    const double whole = std::floor(u);
    int index = int(std::clamp(whole, -1.0, double(size)));
    int weight = int(std::lround((u - whole) * 128));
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

// The per-call tables and the two scaled rows of the AVX2 path.
struct Rows {
    std::vector<std::int32_t> columns; // left source pixel of each canvas column (the pair's right one follows it)
    std::vector<std::int16_t> weights; // four copies (one per channel) per column
    std::vector<std::int16_t> scaled[2]; // 16-bit values ×128, four per column, columns rounded up to 8
    int rowOf[2] = {-1, -1}; // which source row each holds
};

#define ORLENTIS_AVX2 __attribute__((target("avx2")))

// One source row scaled across: value ×128 = left ×128 + (right − left) × weight.
ORLENTIS_AVX2 void scaleAcross(const std::uint8_t* row, const Rows& rows, std::int16_t* into, int count)
{
    const __m256i zero = _mm256_setzero_si256();
    for (int x = 0; x < count; x += 4) {
        const std::int32_t* c = rows.columns.data() + x;
        long long pairs[4];
        for (int i = 0; i < 4; ++i)
            std::memcpy(&pairs[i], row + std::size_t(c[i]) * 4, 8);
        // Per 128-bit lane: [left0 right0 left1 right1] → [left0 left1 right0 right1].
        const __m256i both = _mm256_shuffle_epi32(_mm256_set_epi64x(pairs[3], pairs[2], pairs[1], pairs[0]),
            _MM_SHUFFLE(3, 1, 2, 0));
        const __m256i left = _mm256_unpacklo_epi8(both, zero);
        const __m256i right = _mm256_unpackhi_epi8(both, zero);
        const __m256i weight = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows.weights.data() + std::size_t(x) * 4));
        const __m256i value = _mm256_add_epi16(_mm256_slli_epi16(left, 7),
            _mm256_mullo_epi16(_mm256_sub_epi16(right, left), weight));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(into + std::size_t(x) * 4), value);
    }
}

// Eight canvas pixels from two scaled rows: upper + (lower − upper) × weight
// / 128, rounded, alpha opaque. `w` is the weight × 256.
ORLENTIS_AVX2 __m256i blendEight(const std::int16_t* upper, const std::int16_t* lower, __m256i w)
{
    const __m256i half = _mm256_set1_epi16(64);
    __m256i four[2];
    for (int i = 0; i < 2; ++i) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(upper + 16 * i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lower + 16 * i));
        const __m256i v = _mm256_add_epi16(a, _mm256_mulhrs_epi16(_mm256_sub_epi16(b, a), w));
        four[i] = _mm256_srli_epi16(_mm256_add_epi16(v, half), 7);
    }
    // packus interleaves the lanes of its two inputs: put the quarters back in order.
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(four[0], four[1]), _MM_SHUFFLE(3, 1, 2, 0));
    return _mm256_or_si256(packed, _mm256_set1_epi32(int(0xff000000u)));
}

ORLENTIS_AVX2 void blendDown(const std::int16_t* upper, const std::int16_t* lower, int weight, std::uint32_t* out,
    int count)
{
    const __m256i w = _mm256_set1_epi16(std::int16_t(weight << 8));
    int x = 0;
    for (; x + 8 <= count; x += 8)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), blendEight(upper + 4 * x, lower + 4 * x, w));
    if (x < count) {
        alignas(32) std::uint32_t last[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(last), blendEight(upper + 4 * x, lower + 4 * x, w));
        std::copy(last, last + (count - x), out + x);
    }
}

ORLENTIS_AVX2 void drawSeparable(const ImageView& source, double scale, QPointF offset, Canvas& out,
    const QRect& area)
{
    thread_local Rows rows; // kept between frames: no allocation per frame
    const int count = area.width();
    const int padded = (count + 7) & ~7;
    rows.columns.resize(std::size_t(padded));
    rows.weights.resize(std::size_t(padded) * 4);
    for (int i = 0; i < padded; ++i) {
        // The padding columns repeat the last one; their values are never stored.
        Tap tap = tapAt(area.x() + std::min(i, count - 1), offset.x(), scale, source.width);
        if (tap.index == source.width - 1) { // the pair starts one earlier and takes all of its right pixel
            tap = {tap.index - 1, 128};
        }
        rows.columns[std::size_t(i)] = tap.index;
        std::fill_n(rows.weights.data() + std::size_t(i) * 4, 4, std::int16_t(tap.weight));
    }
    for (auto& scaled : rows.scaled)
        scaled.resize(std::size_t(padded) * 4);
    rows.rowOf[0] = rows.rowOf[1] = -1;

    // The scaled row of source row `y`, made when not held already.
    const auto scaledRow = [&](int y, int keep) -> const std::int16_t* {
        for (int i = 0; i < 2; ++i)
            if (rows.rowOf[i] == y)
                return rows.scaled[i].data();
        const int slot = rows.rowOf[0] == keep ? 1 : 0;
        scaleAcross(source.data + std::size_t(y) * source.stride, rows, rows.scaled[slot].data(), padded);
        rows.rowOf[slot] = y;
        return rows.scaled[slot].data();
    };
    for (int q = area.top(); q <= area.bottom(); ++q) {
        const Tap tap = tapAt(q, offset.y(), scale, source.height);
        const int lowerRow = std::min(tap.index + 1, source.height - 1);
        const std::int16_t* upper = scaledRow(tap.index, lowerRow);
        const std::int16_t* lower = tap.weight > 0 ? scaledRow(lowerRow, tap.index) : upper;
        blendDown(upper, lower, tap.weight, reinterpret_cast<std::uint32_t*>(out.bits() + std::size_t(q) * out.stride()) + area.x(),
            count);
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
