// Conversion between the y-up and y-down screen spaces.
#include "WindowsOps/ScreenGeometry.h"

namespace orlentis::ScreenGeometry {

WindowRect flipped(const WindowRect& rect, double primaryHeight)
{
    return {rect.minX(), primaryHeight - rect.maxY(), rect.width, rect.height};
}

} // namespace orlentis::ScreenGeometry
