/*
 * Limits a progress fraction to 0 through 1 before reporting it: 1.5 arrives as 1.0.
 */
#include "OrlentisCore/JobContext.h"

#include <algorithm>

namespace orlentis {

void JobContext::progress(double fraction) const
{
    if (!(fraction >= 0)) // also NaN
        fraction = 0;
    fraction = std::min(fraction, 1.0);
    if (report)
        report(fraction);
}

} // namespace orlentis
