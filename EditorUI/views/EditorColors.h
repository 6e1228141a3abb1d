// The few colours the editor's hand-drawn views share, taken from the
// widget's palette so that they follow light and dark themes.
#pragma once

#include <QColor>
#include <QPalette>

namespace orlentis::EditorColors {

inline QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

// The selection colour.
inline QColor accent(const QPalette& palette) { return palette.color(QPalette::Highlight); }
// Text of the second rank (labels, ticks), before any opacity.
inline QColor secondary(const QPalette& palette)
{
    QColor text = palette.color(QPalette::WindowText);
    return withAlpha(text, 0.55);
}
inline QColor primary(const QPalette& palette) { return palette.color(QPalette::WindowText); }
inline QColor tertiary(const QPalette& palette) { return withAlpha(palette.color(QPalette::WindowText), 0.3); }

// A secondary colour at an opacity, for fills.
inline QColor secondary(const QPalette& palette, double alpha)
{
    return withAlpha(palette.color(QPalette::WindowText), 0.55 * alpha);
}

} // namespace orlentis::EditorColors
