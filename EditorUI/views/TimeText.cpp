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
    const qint64 tenths = wholeTenths(seconds);
    const qint64 minutes = tenths / 600;
    const qint64 secs = tenths / 10 - minutes * 60;
    return QStringLiteral("%1:%2%3%4")
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(secs, 2, 10, QLatin1Char('0'))
        .arg(decimalSeparator())
        .arg(tenths % 10);
}

QString lengthText(double seconds)
{
    const qint64 tenths = wholeTenths(seconds);
    return QStringLiteral("%1%2%3s").arg(tenths / 10).arg(decimalSeparator()).arg(tenths % 10);
}

QString speedText(double factor)
{
    static const QChar times(0x00D7);
    if (std::isfinite(factor) && factor == std::round(factor))
        return QString::number(factor, 'f', 0) + times;
    return shortDecimalText(factor, 2) + times;
}

} // namespace orlentis
