// The inspector's slider value texts.
#include "inspector/InspectorTexts.h"
#include "OrlentisCore/NumberText.h"

#include <cmath>

namespace orlentis {

QString percentText(double value, double multiplier)
{
    // std::round rounds halves away from zero, as the texts want.
    return wholeText(qint64(std::round(value * multiplier))) + QLatin1Char('%');
}

QString factorText(double value)
{
    return decimalText(value, 1) + QChar(0x00D7);
}

} // namespace orlentis
