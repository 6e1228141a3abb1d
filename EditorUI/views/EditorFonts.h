// The small type of the editor's hand-drawn views: the ruler's times, a
// clip's badges and length, the sound, music and zoom rows' labels.
#pragma once

#include <QFont>
#include <optional>

namespace orlentis {

// `base` at `pixels` pixels and, where one is given, in `weight` (in the
// base's own otherwise).
inline QFont captionFont(const QFont& base, int pixels, std::optional<QFont::Weight> weight = std::nullopt)
{
    QFont font = base;
    font.setPixelSize(pixels);
    if (weight)
        font.setWeight(*weight);
    return font;
}

} // namespace orlentis
