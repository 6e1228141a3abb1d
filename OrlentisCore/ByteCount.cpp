/*
 * Turns a byte count into short text in decimal units, where 1 KB is 1000 bytes.
 */
#include "OrlentisCore/ByteCount.h"

#include "OrlentisCore/NumberText.h"

#include <array>
#include <cstdlib>

namespace orlentis {

QString formatByteCount(qint64 bytes)
{
    const qint64 magnitude = bytes < 0 ? -bytes : bytes;
    // The magnitude decides, so -1 is singular too.
    if (magnitude < 1000)
        return wholeText(bytes) + (magnitude == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));

    struct Unit {
        const char* name;
        int decimals;
    };
    static constexpr std::array<Unit, 5> units {{{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}}};
    double value = static_cast<double>(bytes) / 1000.0;
    size_t unit = 0;
    // Move up a unit when rounding would show 1000 or more of this one.
    while (unit + 1 < units.size()) {
        // 999,600 bytes are 999.6 KB, which rounds to 1000 and moves on to MB; 999,400 stays at
        // 999 KB. PB is the last unit, however large the value.
        const QString shown = QString::number(std::abs(value), 'f', units[unit].decimals);
        if (shown.toDouble() < 1000.0)
            break;
        value /= 1000.0;
        ++unit;
    }
    return shortDecimalText(value, units[unit].decimals) + QLatin1Char(' ') + QLatin1String(units[unit].name);
}

} // namespace orlentis
