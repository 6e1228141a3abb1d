/*
 * Derives the timeline's scale from strip width, length and zoom; the order matters, since
 * clampedZoom reads maximumZoom and the scale needs the clamped zoom.
 */
#include "EditorUI/views/TimelineGeometry.h"

#include <algorithm>
#include <cmath>

namespace orlentis {

TimelineGeometry::TimelineGeometry(double stripWidth, double duration, double timelineZoom)
    : duration(std::isfinite(duration) ? std::max(duration, 0.0) : 0)
{
    axisWidth = std::max(stripWidth - 2 * inset, 1.0);
    // Never under 1, so a short edit still fills the strip and the clamp's bounds stay in order.
    maximumZoom = std::max(this->duration * pointsPerSecondAtMost / axisWidth, 1.0);
    zoom = clampedZoom(timelineZoom);
    contentWidth = axisWidth * zoom;
    // The floor of 0.1 s keeps the scale finite for an empty edit.
    scale = contentWidth / std::max(this->duration, 0.1);
}

double TimelineGeometry::clampedZoom(double timelineZoom) const
{
    if (std::isnan(timelineZoom))
        return 1;
    return std::clamp(timelineZoom, 1.0, maximumZoom);
}

} // namespace orlentis
