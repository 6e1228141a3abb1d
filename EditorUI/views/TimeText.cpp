#include "views/TimeText.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

namespace orlentis {

QString timeText(double seconds)
{
    // Tenths as a whole number; far beyond any recording the count stops
    // growing rather than overflowing.
    const double tenthsValue = std::floor(std::clamp(std::isnan(seconds) ? 0.0 : seconds, 0.0, 1e15) * 10);
    const auto tenths = static_cast<qint64>(tenthsValue);
    const qint64 minutes = tenths / 600;
    const qint64 secs = tenths / 10 - minutes * 60;
    return QStringLiteral("%1:%2.%3")
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(secs, 2, 10, QLatin1Char('0'))
        .arg(tenths % 10);
}

QString speedText(double factor)
{
    static const QChar times(0x00D7);
    if (std::isfinite(factor) && factor == std::round(factor))
        return QString::number(factor, 'f', 0) + times;
    QString text = QLocale().toString(factor, 'f', 2);
    const QLocale locale;
    const QString point = locale.decimalPoint();
    const QString zero = locale.zeroDigit();
    if (text.contains(point)) {
        while (text.endsWith(zero))
            text.chop(zero.size());
        if (text.endsWith(point))
            text.chop(point.size());
    }
    return text + times;
}

} // namespace orlentis
