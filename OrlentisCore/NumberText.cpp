/*
 * Turns whole numbers, times and decimals into text in the user's locale. The text functions build
 * the complete string first and pass it once through isolatedNumber(), so that sign, digits, colon
 * and point stay one run in right-to-left text. Separately, the C library's numeric locale is set
 * for the whole process.
 */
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

QString padded(const QLocale& locale, qint64 value, int width)
{
    // Compared in UTF-16 units, as some locales' zero digit takes two; 7 at width 2 becomes "07".
    QString text = locale.toString(value);
    if (value < 0)
        return text;
    const QString zero = locale.zeroDigit();
    while (text.size() < width * zero.size())
        text.prepend(zero);
    return text;
}

QString minutesSeconds(const QLocale& locale, qint64 seconds, int minuteWidth)
{
    return padded(locale, seconds / 60, minuteWidth) + QLatin1Char(':') + padded(locale, seconds % 60, 2);
}

} // namespace

void keepNumbersReadAsWritten()
{
    std::setlocale(LC_NUMERIC, "C");
}

QString isolatedNumber(const QString& number)
{
    if (QLocale().textDirection() != Qt::RightToLeft)
        return number;
    // A left-to-right isolate and its closing mark keep "1:05" from being reordered by the text
    // around it.
    return QChar(0x2066) + number + QChar(0x2069);
}

QString wholeText(qint64 value)
{
    return isolatedNumber(shownLocale().toString(value));
}

QString groupedWholeText(qint64 value)
{
    return isolatedNumber(QLocale().toString(value));
}

QString paddedWholeText(qint64 value, int width)
{
    return isolatedNumber(padded(shownLocale(), value, width));
}

QString minutesSecondsText(qint64 seconds, int minuteWidth)
{
    return isolatedNumber(minutesSeconds(shownLocale(), seconds, minuteWidth));
}

QString tenthsText(qint64 tenths)
{
    const QLocale locale = shownLocale();
    return isolatedNumber(locale.toString(tenths / 10) + locale.decimalPoint() + locale.toString(tenths % 10));
}

QString minutesSecondsTenthsText(qint64 tenths, int minuteWidth)
{
    // 754 tenths give 75 seconds and a rest of 4, so "1:15.4" at width 1.
    const QLocale locale = shownLocale();
    return isolatedNumber(
        minutesSeconds(locale, tenths / 10, minuteWidth) + locale.decimalPoint() + locale.toString(tenths % 10));
}

QString decimalText(double value, int decimals)
{
    return isolatedNumber(shownLocale().toString(value, 'f', decimals));
}

QString shortDecimalText(double value, int decimals)
{
    const QLocale locale = shownLocale();
    QString text = locale.toString(value, 'f', decimals);
    const QString point = locale.decimalPoint();
    const QString zero = locale.zeroDigit();
    // Only zeros after a decimal point may go: "2.50" becomes "2.5" and "3.00" becomes "3", but
    // "100" must stay whole.
    if (decimals > 0 && text.contains(point)) {
        while (text.endsWith(zero))
            text.chop(zero.size());
        if (text.endsWith(point))
            text.chop(point.size());
    }
    return isolatedNumber(text);
}

} // namespace orlentis
