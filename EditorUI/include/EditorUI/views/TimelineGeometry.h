// Where things lie on the editor's timeline: the scale in points per output
// second from the strip's width, the edited length and the timeline zoom,
// and the rows from the top. Worked out afresh at every layout.
#pragma once

#include <QRectF>

namespace orlentis {

struct TimelineGeometry {
    static constexpr double rulerHeight = 20;
    static constexpr double clipHeight = 60;
    static constexpr double laneHeight = 28;
    static constexpr double gap = 6;
    static constexpr double inset = 20; // left and right of the time axis
    static constexpr double bottomSpace = 14; // below the zoom row
    static constexpr double pointsPerSecondAtMost = 200;
    // A press that moves less than this is a click.
    static constexpr double clickDistance = 3;

    static constexpr double rulerY = 0;
    static constexpr double clipsY = rulerHeight + gap; // 26
    static constexpr double soundY = clipsY + clipHeight + gap; // 92
    static constexpr double musicY = soundY + laneHeight + gap; // 126
    static constexpr double zoomsY = musicY + laneHeight + gap; // 160
    static constexpr double rowsHeight = zoomsY + laneHeight; // 188
    static constexpr double stripHeight = rowsHeight + bottomSpace; // 202

    double duration = 0; // D, edited seconds
    double axisWidth = 1; // W, the time axis at zoom 1
    double maximumZoom = 1;
    double zoom = 1; // Z, the timeline zoom kept within 1…maximumZoom
    double contentWidth = 1; // W × Z
    double scale = 1; // S, points per second

    TimelineGeometry(double stripWidth, double duration, double timelineZoom);

    // A zoom brought within 1…maximumZoom (a value that is not a number counts as 1).
    double clampedZoom(double timelineZoom) const;

    double x(double time) const { return time * scale; }
    double time(double x) const { return x / scale; }
};

} // namespace orlentis
