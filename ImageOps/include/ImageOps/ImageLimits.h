// The one size limit of the image tools: decoders and the PNG optimizer alike
// refuse images with more pixels than this, so that a decompression bomb
// cannot exhaust memory and every tool refuses the same images.
#pragma once

#include <QLocale>
#include <QString>

namespace orlentis {

constexpr qint64 maximumDecodedPixels = qint64(1) << 28;

// "The image is 30000 × 20000 pixels; images of up to 268,435,456 pixels can
// be read." — the details of a refusal.
inline QString pixelLimitDetails(qint64 width, qint64 height)
{
    return QStringLiteral("The image is %1 \u00D7 %2 pixels; images of up to %3 pixels can be read.")
        .arg(width)
        .arg(height)
        .arg(QLocale(QLocale::English).toString(maximumDecodedPixels));
}

} // namespace orlentis
