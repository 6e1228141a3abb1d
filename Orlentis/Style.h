// Small look helpers shared by the shell's pages: secondary and caption text
// and the named accent colours.
#pragma once

#include <QColor>
#include "OrlentisUI/PageParts.h"
#include "OrlentisUI/Symbols.h"
#include <QString>

class QFrame;
class QLabel;
class QLayout;
class QPixmap;
class QWidget;

namespace orlentis {

// Registers the shell's bundled pictures and texts (logo, acknowledgements)
// with Qt's resource system; safe to call any number of times.
void ensureResources();

// Removes every item of `layout`, deleting its widgets later.
void clearLayout(QLayout* layout);
// A thin horizontal line in the text colour at low opacity.
QFrame* dividerLine();
// The application's logo drawn at `size` points for a screen of `ratio`.
QPixmap logoPixmap(int size, qreal ratio);

// Secondary style: the palette's placeholder-text colour.
void styleSecondary(QLabel* label);
// Caption size (a little smaller than the base font), secondary style.
void styleCaption(QLabel* label);

// The named accent colours of the pages.
namespace Palette {
QColor blue();
QColor teal();
QColor cyan();
QColor red();
QColor purple();
QColor indigo();
QColor pink();
QColor green();
QColor orange();
// `color` at `opacity` (0–1).
QColor withOpacity(QColor color, double opacity);
} // namespace Palette

} // namespace orlentis
