// The media layer's plain value types: sizes and stream facts.
#include "MediaKit/MediaInfo.h"
#include "MediaKit/MediaTypes.h"

#include <algorithm>
#include <cmath>

namespace orlentis::media {

QSize insideSize(QSize picture, QSize frame)
{
    if (picture.width() <= frame.width() && picture.height() <= frame.height())
        return picture;
    // The tighter side decides: 1000x500 into 500x500 takes min(0.5, 1.0) and gives 500x250.
    const double scale = std::min(double(frame.width()) / picture.width(), double(frame.height()) / picture.height());
    // A very flat picture keeps at least one pixel: 4000x1 into 1000x1000 scales its height to 0,
    // raised to 1.
    return QSize(std::clamp(int(picture.width() * scale), 1, frame.width()),
        std::clamp(int(picture.height() * scale), 1, frame.height()));
}

int VideoStreamInfo::rotation() const
{
    const int degrees = int(std::lround(std::atan2(transform[1], transform[0]) * 180 / M_PI));
    // atan2 gives -180 to 180; this brings it to 0 to 359, so -90 becomes 270.
    return ((degrees % 360) + 360) % 360;
}

double VideoStreamInfo::displayedWidth() const
{
    // A quarter turn (0, 1, -1, 0) swaps the sides: 1920x1080 is displayed 1080 wide.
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
