// Numbers as text. Shown to people, a number follows the user's locale as
// the desktop shows it (QLocale(), which Qt takes from the environment):
// "1,5" under German. Handed to a library, a number is written with a point
// and the library must read it so: FFmpeg, libvips and the sound servers read
// numbers with the C library's strtod, which follows LC_NUMERIC, so every
// program of ours keeps LC_NUMERIC at "C" once Qt has set the locale from
// the environment (keepNumbersReadAsWritten()).
#pragma once

#include <QString>

namespace orlentis {

// Puts the C library's LC_NUMERIC back to "C" for the whole process. Call it
// in main() right after the Qt application object is made (which sets every
// category from the environment) and before any other thread starts.
void keepNumbersReadAsWritten();

// Every number shown is written by these (and the editor's TimeText), in
// the locale's own digits and separators together: "1.5" under English,
// "1,5" under German, "١٫٥" under Arabic (Egypt), never Latin digits around
// another script's separator. Under a locale written right to left (Arabic,
// Persian) each number comes set apart from the text around it
// (isolatedNumber()), so that "1600 × 1000" or "00:02.1 · 3.0 s" keep their
// order: Arabic-Indic digits would otherwise run right to left across the
// "×" between two numbers, and the width would read as the height.

// `number` (one number as shown) set apart as a left-to-right island under
// a right-to-left locale: U+2066 LEFT-TO-RIGHT ISOLATE before it, U+2069
// POP DIRECTIONAL ISOLATE after it; unchanged under any other.
QString isolatedNumber(const QString& number);

// A whole number in the user's digits, without group separators: 2048
// reads "2048", "٢٠٤٨" under Arabic.
QString wholeText(qint64 value);
// As wholeText(), with the locale's group separators, for large limits
// quoted in sentences: 35651584 reads "35,651,584", "35.651.584" under
// German.
QString groupedWholeText(qint64 value);
// As wholeText(), with the user's zeros in front up to `width` digits (a
// clock's "05"); a negative number has none.
QString paddedWholeText(qint64 value, int width);
// Whole minutes (not wrapped at an hour; at least `minuteWidth` digits), a
// colon and two-digit seconds: 65 reads "1:05", or "01:05" with 2.
QString minutesSecondsText(qint64 seconds, int minuteWidth = 1);
// A count of tenths as seconds and their tenth: 123 reads "12.3", "12,3"
// under German.
QString tenthsText(qint64 tenths);
// As minutesSecondsText() with the tenth after the seconds: 653 reads
// "1:05.3", or "01:05.3" with 2; one number, set apart as a whole.
QString minutesSecondsTenthsText(qint64 tenths, int minuteWidth = 1);
// `value` with exactly `decimals` decimals in the user's locale, without
// group separators: 2.5 with 2 reads "2.50", or "2,50" under German.
QString decimalText(double value, int decimals);
// As decimalText(), with the zeros at the end of the fraction dropped and
// the separator with them: 1.50 with 2 reads "1.5", 2.00 reads "2".
QString shortDecimalText(double value, int decimals);

} // namespace orlentis
