// The size limits of the image tools: decoders and the PNG optimizer alike
// refuse images with more pixels than this, so that a decompression bomb
// cannot exhaust memory and every tool refuses the same images.
#pragma once

#include "OrlentisCore/NumberText.h"

#include <QString>

namespace orlentis {

constexpr qint64 maximumDecodedPixels = qint64(1) << 28;

// HEIC is written as one HEVC picture, for which the encoder holds about 16
// bytes a pixel (a 16,000 × 16,000 image took 4.2 GB): pictures beyond the
// largest that HEVC's levels allow (level 6.2, 35,651,584 pixels), or wider
// or taller than libvips' HEIF writer accepts from 8.14.3 on, are refused
// before they are decoded.
constexpr qint64 maximumHEICPixels = 35651584;
constexpr qint64 maximumHEICSide = 16384;

// libvips works through each colour channel of a pixel apart, and its
// memory grows with the channels as well as with the pixels: a few pixels
// with thousands of channels, declared in a file of a few hundred bytes,
// take half a gigabyte and seconds to fail. Pictures have grey, RGB or CMYK
// with transparency, and image editors add a few spot colours or masks;
// anything beyond this many channels is refused before it is decoded.
constexpr int maximumChannels = 64;

// "The image has 4,096 colour channels; images of up to 64 can be read."
inline QString channelLimitDetails(int channels)
{
    return QStringLiteral("The image has %1 colour channels; images of up to %2 can be read.")
        .arg(groupedWholeText(channels), wholeText(maximumChannels));
}

// "The image is 30000 × 20000 pixels; images of up to 268,435,456 pixels can
// be read." — the details of a refusal, its numbers as the user's locale
// writes them.
inline QString pixelLimitDetails(qint64 width, qint64 height)
{
    return QStringLiteral("The image is %1 \u00D7 %2 pixels; images of up to %3 pixels can be read.")
        .arg(wholeText(width), wholeText(height), groupedWholeText(maximumDecodedPixels));
}

} // namespace orlentis
