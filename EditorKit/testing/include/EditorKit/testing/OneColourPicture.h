// Pictures users choose as backgrounds, made at test time: a PNG of any
// size in one colour (a palette of one entry, one bit a pixel), so that a
// 16,000 × 16,000 picture is a file of tens of kilobytes that decodes to
// a gigabyte.
#pragma once

#include <QString>
#include <cstdint>

namespace orlentis::testing {

// Writes the PNG; false when the file cannot be written.
bool writeOneColourPNG(const QString& path, int width, int height, std::uint8_t red, std::uint8_t green,
    std::uint8_t blue);

} // namespace orlentis::testing
