// Texts of times and speeds shown across the editor: a time as minutes,
// seconds and tenths ("01:05.3"), a clip's length in seconds and tenths
// ("14.3s") and a speed factor ("1.5×"), each with the user's decimal
// separator ("01:05,3" under German). A time and a length cut their tenths
// alike, so that one length reads the same wherever it is shown.
#pragma once

#include <QString>

namespace orlentis {

// Minutes (not wrapped at an hour), seconds and tenths, the tenths cut, not
// rounded; a negative time (or not a number) reads as 00:00.0.
QString timeText(double seconds);

// Seconds (not wrapped into minutes) and tenths, cut as timeText() cuts them,
// then "s": 14.37 reads "14.3s".
QString lengthText(double seconds);

// A whole factor without decimals ("2×"), any other with at most two
// fraction digits in the user's current locale ("0.75×", "1,5×").
QString speedText(double factor);

} // namespace orlentis
