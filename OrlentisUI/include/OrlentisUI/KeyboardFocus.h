// Working from the keyboard: one focus ring for every control that takes the
// keyboard, Return pressing a focused button as Space does, and the focus
// kept where the user works when pages and controls come and go.
#pragma once

#include <QItemSelectionModel>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QtGlobal>

class QAbstractItemView;
class QApplication;
class QCoreApplication;
class QPainter;
class QStyleOption;
class QWidget;

namespace orlentis {

// Draws the focus ring just inside `area` (in `widget`'s coordinates, corners
// of `radius`) while `widget` has the focus and the user moves it from the
// keyboard, as the style's own widgets show theirs: an accent-coloured ring
// with a light line inside it, so that it shows on any fill, the accent
// colour included.
void paintFocusRing(QPainter& painter, const QWidget* widget, const QRectF& area, qreal radius);
// The same ring for what `option` draws (an item view's row or card drawn
// by its delegate): while it has the focus and the user moves it from the
// keyboard.
void paintFocusRing(QPainter& painter, const QStyleOption& option, const QRectF& area, qreal radius);

// Makes `view` show where its focus is from the moment it takes the focus
// by keyboard: with no current row, its first enabled row becomes current
// (with `flags`; none selects it, so that nothing opens on the way in).
void makeFirstRowCurrentOnFocus(QAbstractItemView* view,
    QItemSelectionModel::SelectionFlags flags = QItemSelectionModel::NoUpdate);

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

// Gives `widget` the focus as a key other than Tab moves it (an arrow out of
// a field into a list, from tile to tile): shown as after Tab.
void moveFocusByKeyboard(QWidget* widget);

// The control that opened an overlay (a window of its own that takes the
// keyboard while its opener's window is hidden or inactive), to be given
// the focus back once the overlay closes, its ring shown again when the
// keyboard had moved the focus there.
class FocusReturn {
public:
    // Notes the control with the focus when it is inside `scope`.
    void remember(QWidget* scope);
    // Gives the noted control the focus again where it is still shown and
    // enabled; forgets it either way.
    void giveBack();

private:
    QPointer<QWidget> m_control;
    bool m_byKeyboard = false;
};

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

// Puts `controls` (inside `holder`, in reading order) in the window's focus
// order where `holder` stands, after the last control before it: controls
// made after the ones around them would otherwise come last.
void placeInFocusOrder(QWidget* holder, const QList<QWidget*>& controls);
// The controls inside `scope` that take the focus by Tab, in the order they
// were made, for placeInFocusOrder().
QList<QWidget*> tabControlsIn(QWidget* scope);

} // namespace orlentis
