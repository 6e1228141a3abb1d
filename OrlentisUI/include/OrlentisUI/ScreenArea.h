// Where a window opens: within the free area of its screen (less the panels)
// at any scale, so that its title bar and its bottom stay in reach.
#pragma once

#include <QSize>

class QWidget;

namespace orlentis {

// The room for `window`'s contents on the screen it opens on (its own, else
// the primary one): the screen's free area less a title bar and borders a
// little larger than common ones, since the window manager frames a window
// only once it is shown. A laptop's 768 pixels at 1.5 × leave about 470.
QSize contentArea(const QWidget* window);

// Sizes `window` to `wanted` where that fits in contentArea(), else to what
// fits, and centres its frame in the screen's free area.
void placeInScreenArea(QWidget* window, QSize wanted);

} // namespace orlentis
