// Working from the keyboard: the focus ring of widgets that paint
// themselves, and Return pressing a focused button as Space does.
#pragma once

#include <QRectF>
#include <QtGlobal>

class QCoreApplication;
class QPainter;
class QWidget;

namespace orlentis {

// Draws a ring in the accent colour just inside `area` (in `widget`'s
// coordinates, corners of `radius`) while `widget` has the focus and the user
// moves it from the keyboard, as the style's own widgets show theirs.
void paintFocusRing(QPainter& painter, const QWidget* widget, const QRectF& area, qreal radius);

// Makes Return and Enter press the focused button of any window: a button
// clicks, a button whose menu opens on press opens it. Push buttons that
// take Return themselves (a dialog's default) keep it. Installing it again
// does nothing.
void installReturnPressesButtons(QCoreApplication* application);

} // namespace orlentis
