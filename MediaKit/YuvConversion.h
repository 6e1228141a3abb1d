// BGRA pictures to the 4:2:0 planes that the video encoders take, in BT.709
// with limited range. Written out by hand because a same-size conversion is a
// per-pixel matrix and a 2 × 2 mean, several times cheaper than the general
// scaler, and every exported or recorded frame goes through it.
#pragma once

#include <cstdint>

namespace orlentis::media {

// Converts a packed B, G, R, A (or padding) picture into Y, U and V planes of
// the same size, chroma halved both ways as the mean of each 2 × 2 block (a
// last odd row or column is counted twice). The fourth byte is ignored, as the
// encoders ignore alpha.
void bgraToYuv420(const std::uint8_t* bgra, int stride, int width, int height, std::uint8_t* const planes[3],
    const int strides[3]);

} // namespace orlentis::media
