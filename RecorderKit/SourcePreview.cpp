/*
 * Fits a picture's size within a maximum width, never enlarging it; each side stays at least 2.
 */
#include "RecorderKit/SourcePreview.h"

#include <algorithm>

namespace orlentis::SourcePreview {

QSize scaledSize(int width, int height, int maxWidth)
{
    const double scale = std::min(double(maxWidth) / double(std::max(width, 1)), 1.0);
    return QSize(std::max(2, int(scale * width)), std::max(2, int(scale * height)));
}

} // namespace orlentis::SourcePreview
