// What a screen reader hears of a slider: the value its text shows ("85%",
// "1.8×"), not the knob's position, which may run in finer units than the
// text (a thousand positions for a percentage).
#pragma once

#include <QString>
#include <functional>

class QSlider;

namespace orlentis {

// The text a slider shows for a position of its knob.
using SliderText = std::function<QString(int position)>;

// Makes `slider` report `text` of its value as its accessible value, and
// the number in that text (85 for "85%") as its current, lowest and highest
// value; a value set from a screen reader lands on the position whose
// number it is, in proportion.
void reportShownValue(QSlider* slider, SliderText text);

// The number in a shown text, read in the user's locale (its digits and
// decimal separator; anything else around it is left out): 85 for "85%",
// 1.5 for "1,5×" under German; 0 for a text without one.
double shownNumber(const QString& text);

} // namespace orlentis
