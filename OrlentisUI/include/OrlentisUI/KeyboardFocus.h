// Working from the keyboard: one focus ring for every control that takes the
// keyboard, Return pressing a focused button as Space does, and the focus
// kept where the user works when pages and controls come and go.
#pragma once

#include <QRectF>
#include <QtGlobal>

class QApplication;
class QCoreApplication;
class QPainter;
class QWidget;

namespace orlentis {

// Draws the focus ring just inside `area` (in `widget`'s coordinates, corners
// of `radius`) while `widget` has the focus and the user moves it from the
// keyboard, as the style's own widgets show theirs: an accent-coloured ring
// with a light line inside it, so that it shows on any fill, the accent
// colour included.
void paintFocusRing(QPainter& painter, const QWidget* widget, const QRectF& area, qreal radius);

// Makes every button of the application (flat, default and tool buttons
// included), the rows of item views and the menu bar's current menu draw the
// ring of paintFocusRing() when they have the keyboard's focus, over what the platform's style draws: a
// default button's own outline no longer passes for the focus. Escape in a
// menu bar left with the focus and no menu open gives the focus back to the
// control that had it. Installing it again does nothing.
void installFocusStyle(QApplication* application);

// Makes Return and Enter press the focused button of any window: a button
// clicks, a button whose menu opens on press opens it. Push buttons that
// take Return themselves (a dialog's default) keep it. Installing it again
// does nothing.
void installReturnPressesButtons(QCoreApplication* application);

// The first widget inside `scope` that Tab stops at (shown, enabled), in the
// window's focus order; none when there is none.
QWidget* firstFocusableIn(QWidget* scope);
// Gives the focus to firstFocusableIn(scope); false when there is none.
bool focusFirstControl(QWidget* scope);
// Where the focus goes when `gone` (inside `scope`) was hidden or disabled
// while it had it: the nearest control before it in the focus order that is
// still inside `scope` (going round the order: after it when none is
// before); none when `scope` has no other.
QWidget* neighbourOf(QWidget* gone, QWidget* scope);

} // namespace orlentis
