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
// another script's separator.

// A whole number in the user's digits, without group separators: 2048
// reads "2048", "٢٠٤٨" under Arabic.
QString wholeText(qint64 value);
// As wholeText(), with the user's zeros in front up to `width` digits (a
// clock's "05"); a negative number has none.
QString paddedWholeText(qint64 value, int width);
// Whole minutes (not wrapped at an hour; at least `minuteWidth` digits), a
// colon and two-digit seconds: 65 reads "1:05", or "01:05" with 2.
QString minutesSecondsText(qint64 seconds, int minuteWidth = 1);
// `value` with exactly `decimals` decimals in the user's locale, without
// group separators: 2.5 with 2 reads "2.50", or "2,50" under German.
QString decimalText(double value, int decimals);
// As decimalText(), with the zeros at the end of the fraction dropped and
// the separator with them: 1.50 with 2 reads "1.5", 2.00 reads "2".
QString shortDecimalText(double value, int decimals);
// The user's decimal separator, for texts that put a whole part and its
// tenths together themselves (a clock's "01:02.5"), with the digits of
// wholeText().
QString decimalSeparator();

} // namespace orlentis
