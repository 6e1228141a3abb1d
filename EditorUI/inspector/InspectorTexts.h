// The value texts that the inspector's sliders show: a fraction as a whole
// percentage and a factor with one decimal and a multiplication sign.
#pragma once

#include <QString>

namespace orlentis {

// value × multiplier rounded to a whole number (halves away from zero), then
// "%": 0.125 reads "13%". Corners and camera roundness read their whole range
// as 0…100 % and pass 1000 and 200.
QString percentText(double value, double multiplier = 100);
// One decimal in the user's locale, then "×": 1.8 reads "1.8×" ("1,8×" under German).
QString factorText(double value);

} // namespace orlentis
