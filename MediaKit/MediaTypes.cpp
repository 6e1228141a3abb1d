// The media layer's plain value types: sizes and stream facts.
#include "MediaKit/MediaInfo.h"
#include "MediaKit/MediaTypes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace orlentis::media {

QSize insideSize(QSize picture, QSize frame)
{
    if (picture.width() <= frame.width() && picture.height() <= frame.height())
        return picture;
    // In whole numbers: a picture of the frame's proportions fills it to
    // its last row and column, which a scale factor rounded down may miss.
    const int64_t pw = picture.width(), ph = picture.height(), fw = frame.width(), fh = frame.height();
    if (fw * ph <= fh * pw) // the width limits it
        return QSize(frame.width(), std::clamp(int(ph * fw / pw), 1, frame.height()));
    return QSize(std::clamp(int(pw * fh / ph), 1, frame.width()), frame.height());
}

int VideoStreamInfo::rotation() const
{
    const int degrees = int(std::lround(std::atan2(transform[1], transform[0]) * 180 / M_PI));
    return ((degrees % 360) + 360) % 360;
}

double VideoStreamInfo::displayedWidth() const
{
    return std::abs(transform[0] * width + transform[2] * height);
}

double VideoStreamInfo::displayedHeight() const
{
    return std::abs(transform[1] * width + transform[3] * height);
}

double VideoStreamInfo::longestSide() const
{
    return std::max(displayedWidth(), displayedHeight());
}

} // namespace orlentis::media
