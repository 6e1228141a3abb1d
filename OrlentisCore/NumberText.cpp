#include "OrlentisCore/NumberText.h"

#include <QLocale>
#include <clocale>

namespace orlentis {

namespace {

// The user's locale without thousands separators: the texts put numbers
// beside units ("1234.5 s"), where a grouped number would read as a list.
QLocale shownLocale()
{
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale;
}

} // namespace

void keepNumbersReadAsWritten()
{
    std::setlocale(LC_NUMERIC, "C");
}

QString wholeText(qint64 value)
{
    return shownLocale().toString(value);
}

QString paddedWholeText(qint64 value, int width)
{
    const QLocale locale = shownLocale();
    QString text = locale.toString(value);
    if (value < 0)
        return text;
    const QString zero = locale.zeroDigit();
    while (text.size() < width * zero.size())
        text.prepend(zero);
    return text;
}

QString minutesSecondsText(qint64 seconds, int minuteWidth)
{
    return paddedWholeText(seconds / 60, minuteWidth) + QLatin1Char(':') + paddedWholeText(seconds % 60, 2);
}

QString decimalText(double value, int decimals)
{
    return shownLocale().toString(value, 'f', decimals);
}

QString shortDecimalText(double value, int decimals)
{
    const QLocale locale = shownLocale();
    QString text = locale.toString(value, 'f', decimals);
    const QString point = locale.decimalPoint();
    const QString zero = locale.zeroDigit();
    if (decimals > 0 && text.contains(point)) {
        while (text.endsWith(zero))
            text.chop(zero.size());
        if (text.endsWith(point))
            text.chop(point.size());
    }
    return text;
}

QString decimalSeparator()
{
    return QLocale().decimalPoint();
}

} // namespace orlentis
