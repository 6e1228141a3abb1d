// The colours a GIF's pictures are drawn with: up to 255 of them (a GIF
// table holds 256, and a picture that leaves pixels as they were needs one
// for "unchanged"), chosen for one picture by splitting its colours where
// that lowers their error most, and the nearest of them for any colour. Not
// for use outside MediaKit.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace orlentis::media {

class GifPalette {
public:
    static constexpr int maxColours = 255;

    // Colours are BGRA pixels read as little-endian words with the alpha
    // left out: 0x00RRGGBB.
    static constexpr uint32_t colourOf(uint32_t pixel) { return pixel & 0xFFFFFF; }
    static int distance(uint32_t a, uint32_t b);

    // The colours that draw `pixels` (rows of `width` words, `stride` words
    // apart) with the least squared error median cut finds: as few as draw
    // each pixel within `closeEnough` (a mean squared distance), at most
    // maxColours.
    static GifPalette forPicture(const uint32_t* pixels, int width, int height, int stride, double closeEnough);
    // Adds colours for `pixels` (as above) while there is room: those the
    // palette draws them with are kept, so that what is shown keeps its
    // colours. Returns how many were added.
    int extend(const std::vector<uint32_t>& pixels, double closeEnough);

    int size() const { return int(m_colours.size()); }
    uint32_t colour(int index) const { return m_colours[size_t(index)]; }
    // The index of the colour nearest to `colour` (remembered, so that the
    // few colours of a screen are looked up once).
    uint8_t nearest(uint32_t colour);

private:
    std::vector<uint32_t> m_colours;
    // A direct-mapped memory of looked-up colours: key colour | 1 << 24.
    std::vector<uint32_t> m_keys;
    std::vector<uint8_t> m_found;
};

} // namespace orlentis::media
