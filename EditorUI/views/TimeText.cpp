#include "EditorUI/views/TimeText.h"
#include "OrlentisCore/NumberText.h"

#include <algorithm>
#include <cmath>

namespace orlentis {

namespace {

// The whole tenths in `seconds`, cut; 0 for a negative time or not a number.
// A time a hair below a tenth counts as that tenth: lengths come out of sums
// and differences of source times (3.4 − 0.4 is 2.9999999999999996), which
// must not read a tenth short. Far beyond any recording the count stops
// growing rather than overflowing.
qint64 wholeTenths(double seconds)
{
    const double tenths = std::clamp(std::isnan(seconds) ? 0.0 : seconds, 0.0, 1e15) * 10;
    return static_cast<qint64>(std::floor(tenths + 1e-6));
}

} // namespace

QString timeText(double seconds)
{
    return minutesSecondsTenthsText(wholeTenths(seconds), 2);
}

QString lengthText(double seconds)
{
    return tenthsText(wholeTenths(seconds)) + QLatin1Char('s');
}

QString speedText(double factor)
{
    // A whole factor loses its zeros and its separator with them.
    return shortDecimalText(factor, 2) + QChar(0x00D7);
}

} // namespace orlentis
