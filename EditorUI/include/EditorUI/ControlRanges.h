// The range of every inspector control that sets a number of the edit. The
// sliders are made with these, and an edit read from a file is kept to them
// (see EditClamp.h): a hand-edited value never shows or draws beyond what its
// control can set.
#pragma once

#include "EditorKit/EditModel.h"

#include <algorithm>
#include <cmath>

namespace orlentis::controlRange {

constexpr ClosedRange padding {0, 0.3};
constexpr ClosedRange corners {0, 0.1};
constexpr ClosedRange shadow {0, 1};
constexpr ClosedRange blur {0, 1};
constexpr ClosedRange cameraSize {0.1, 0.5};
constexpr ClosedRange cameraRoundness {0, 0.5};
constexpr ClosedRange pointerSize {0.5, 3};
constexpr ClosedRange pointerSmoothing {0, 1};
constexpr ClosedRange captionSize {0.5, 2};
// The recording's own sound and every added sound.
constexpr ClosedRange volume {0, 2};
constexpr ClosedRange zoom = ZoomSegment::scaleRange;
constexpr ClosedRange speed = SourceRange::speedRange;
// Colour components, and points in the picture (the camera's centre, a zoom's focus).
constexpr ClosedRange fraction {0, 1};

// `value` moved into `range`; a value that is not a number becomes `fallback`.
inline double clamped(double value, ClosedRange range, double fallback)
{
    return std::isnan(value) ? fallback : std::clamp(value, range.lower, range.upper);
}

} // namespace orlentis::controlRange
