// A GIF's colours by median cut (see GifPalette.h).
#include "GifPalette.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace orlentis::media {

namespace {

// Colours are counted in bins of 6 bits a channel: near colours of a
// screen's anti-aliased text stay apart, and a bin's colour is the mean of
// what fell into it, not its corner.
constexpr int binBits = 6;
constexpr int binCount = 1 << (3 * binBits);
constexpr int cacheBits = 16;

struct Bin {
    std::array<double, 3> mean; // blue, green, red
    double count;
};

int channel(uint32_t colour, int c) { return int((colour >> (8 * c)) & 0xFF); }

// The squared error of bins [begin, end) about their mean.
struct Sums {
    double n = 0;
    std::array<double, 3> sum {};
    std::array<double, 3> squares {};

    void add(const Bin& bin)
    {
        n += bin.count;
        for (int c = 0; c < 3; ++c) {
            sum[size_t(c)] += bin.count * bin.mean[size_t(c)];
            squares[size_t(c)] += bin.count * bin.mean[size_t(c)] * bin.mean[size_t(c)];
        }
    }
    double variance(int c) const { return n > 0 ? squares[size_t(c)] - sum[size_t(c)] * sum[size_t(c)] / n : 0; }
    double error() const { return variance(0) + variance(1) + variance(2); }
    uint32_t colour() const
    {
        uint32_t colour = 0;
        for (int c = 0; c < 3; ++c)
            colour |= uint32_t(std::clamp<long>(std::lround(sum[size_t(c)] / n), 0, 255)) << (8 * c);
        return colour;
    }
};

struct Box {
    size_t begin;
    size_t end;
    Sums sums;
};

Sums sumsOf(const std::vector<Bin>& bins, size_t begin, size_t end)
{
    Sums sums;
    for (size_t i = begin; i < end; ++i)
        sums.add(bins[i]);
    return sums;
}

// Splits `box` along its widest channel where the two halves' errors add up
// to the least; false when it holds one bin only.
bool split(std::vector<Bin>& bins, const Box& box, Box& first, Box& second)
{
    if (box.end - box.begin < 2)
        return false;
    int axis = 0;
    for (int c = 1; c < 3; ++c)
        if (box.sums.variance(c) > box.sums.variance(axis))
            axis = c;
    std::sort(bins.begin() + long(box.begin), bins.begin() + long(box.end),
        [axis](const Bin& a, const Bin& b) { return a.mean[size_t(axis)] < b.mean[size_t(axis)]; });
    Sums left;
    double best = std::numeric_limits<double>::infinity();
    size_t at = box.begin + 1;
    for (size_t i = box.begin; i + 1 < box.end; ++i) {
        left.add(bins[i]);
        Sums right = box.sums;
        right.n -= left.n;
        for (size_t c = 0; c < 3; ++c) {
            right.sum[c] -= left.sum[c];
            right.squares[c] -= left.squares[c];
        }
        const double error = left.error() + right.error();
        if (error < best) {
            best = error;
            at = i + 1;
        }
    }
    first = {box.begin, at, sumsOf(bins, box.begin, at)};
    second = {at, box.end, sumsOf(bins, at, box.end)};
    return true;
}

} // namespace

int GifPalette::distance(uint32_t a, uint32_t b)
{
    int sum = 0;
    for (int c = 0; c < 3; ++c) {
        const int d = channel(a, c) - channel(b, c);
        sum += d * d;
    }
    return sum;
}

namespace {

// Median cut of the colours of `pixels` into at most `most` colours, each
// box split until its pixels are within `closeEnough` of its mean.
std::vector<uint32_t> coloursFor(const uint32_t* pixels, int width, int height, int stride, int most, double closeEnough)
{
    std::vector<uint32_t> counts(binCount, 0);
    std::vector<std::array<uint64_t, 3>> sums(binCount, {0, 0, 0});
    for (int y = 0; y < height; ++y) {
        const uint32_t* row = pixels + size_t(y) * size_t(stride);
        for (int x = 0; x < width; ++x) {
            const uint32_t colour = GifPalette::colourOf(row[x]);
            uint32_t bin = 0;
            for (int c = 2; c >= 0; --c)
                bin = bin << binBits | uint32_t(channel(colour, c) >> (8 - binBits));
            ++counts[bin];
            for (size_t c = 0; c < 3; ++c)
                sums[bin][c] += uint64_t(channel(colour, int(c)));
        }
    }
    std::vector<Bin> bins;
    for (size_t i = 0; i < counts.size(); ++i) {
        if (counts[i] == 0)
            continue;
        const double n = counts[i];
        bins.push_back({{double(sums[i][0]) / n, double(sums[i][1]) / n, double(sums[i][2]) / n}, n});
    }
    std::vector<uint32_t> colours;
    if (bins.empty() || most <= 0)
        return colours;
    std::vector<Box> boxes {{0, bins.size(), sumsOf(bins, 0, bins.size())}};
    const auto loose = [&](const Box& box) { return box.sums.error() > closeEnough * box.sums.n; };
    while (int(boxes.size()) < most) {
        // Of the boxes not yet close enough, the one drawn worst is split.
        std::optional<size_t> worst;
        for (size_t i = 0; i < boxes.size(); ++i)
            if (loose(boxes[i]) && (!worst || boxes[i].sums.error() > boxes[*worst].sums.error()))
                worst = i;
        Box first, second;
        if (!worst || !split(bins, boxes[*worst], first, second))
            break;
        boxes[*worst] = first;
        boxes.push_back(second);
    }
    for (const Box& box : boxes)
        colours.push_back(box.sums.colour());

    // Each colour moved once to the mean of the bins nearest to it: the
    // boxes' straight cuts leave some bins nearer to a neighbour.
    std::vector<Sums> moved(colours.size());
    for (const Bin& bin : bins) {
        size_t nearest = 0;
        double best = std::numeric_limits<double>::infinity();
        for (size_t i = 0; i < colours.size(); ++i) {
            double d = 0;
            for (int c = 0; c < 3; ++c) {
                const double e = bin.mean[size_t(c)] - channel(colours[i], c);
                d += e * e;
            }
            if (d < best) {
                best = d;
                nearest = i;
            }
        }
        moved[nearest].add(bin);
    }
    for (size_t i = 0; i < moved.size(); ++i)
        if (moved[i].n > 0)
            colours[i] = moved[i].colour();
    return colours;
}

} // namespace

GifPalette GifPalette::forPicture(const uint32_t* pixels, int width, int height, int stride, double closeEnough)
{
    GifPalette palette;
    palette.m_colours = coloursFor(pixels, width, height, stride, maxColours, closeEnough);
    if (palette.m_colours.empty())
        palette.m_colours = {0};
    return palette;
}

int GifPalette::extend(const std::vector<uint32_t>& pixels, double closeEnough)
{
    const int room = maxColours - size();
    const std::vector<uint32_t> added = coloursFor(pixels.data(), int(pixels.size()), 1, int(pixels.size()), room, closeEnough);
    m_colours.insert(m_colours.end(), added.begin(), added.end());
    if (!added.empty())
        m_keys.clear(); // a new colour may be nearer to one looked up before
    return int(added.size());
}

uint8_t GifPalette::nearest(uint32_t colour)
{
    colour = colourOf(colour);
    if (m_keys.empty()) {
        m_keys.assign(size_t(1) << cacheBits, 0);
        m_found.assign(size_t(1) << cacheBits, 0);
    }
    const uint32_t slot = (colour * 2654435761u) >> (32 - cacheBits);
    const uint32_t key = colour | 1u << 24;
    if (m_keys[slot] == key)
        return m_found[slot];
    int best = 0;
    int bestDistance = std::numeric_limits<int>::max();
    for (size_t i = 0; i < m_colours.size(); ++i) {
        const int d = distance(colour, m_colours[i]);
        if (d < bestDistance) {
            bestDistance = d;
            best = int(i);
            if (d == 0)
                break;
        }
    }
    m_keys[slot] = key;
    m_found[slot] = uint8_t(best);
    return uint8_t(best);
}

} // namespace orlentis::media
