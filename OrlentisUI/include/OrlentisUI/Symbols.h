// The one place where symbol names used across the application ("tray",
// "record.circle", …) become icons: the desktop theme's icon when it has one,
// else an icon drawn for Orlentis and bundled with it, so every symbol shows
// on a bare system too.
#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

namespace orlentis {

// Bundled icons are drawn in `tint`, or in the palette's text colour.
QIcon symbolIcon(const QString& symbolName, const QColor& tint = QColor());
// The freedesktop icon name tried first, or empty.
QString themeIconName(const QString& symbolName);
// True when an icon is bundled for the symbol (otherwise a generic one shows).
bool hasBundledSymbol(const QString& symbolName);

} // namespace orlentis
