// What a screen reader speaks for a control. A control with a text of its
// own, or a label that names it, is named by that; a control that shows
// only a symbol (a transport button, Refresh) says what its tooltip says.
#pragma once

#include <QAccessible>

class QApplication;
class QWidget;

namespace orlentis {

// Names every control of the application that has neither text nor a
// name of its own by its tooltip, kept as the tooltip changes ("Play" to
// "Pause"). Installing it again does nothing.
void installNamesFromToolTips(QApplication* application);

// Says `widget` (a plain widget made into a window, a row of a list) is of
// `role` to a screen reader, where it would say "filler". A list item says
// too whether it is selected: its "selected" property. Given before
// anything else about it is told (its name), which makes Qt keep what it
// would say otherwise.
void setAccessibleRole(QWidget* widget, QAccessible::Role role);

} // namespace orlentis
