// What a screen reader speaks for a control. A control with a text of its
// own, or a label that names it, is named by that; a control that shows
// only a symbol (a transport button, Refresh) says what its tooltip says.
#pragma once

class QApplication;

namespace orlentis {

// Names every control of the application that has neither text nor a
// name of its own by its tooltip, kept as the tooltip changes ("Play" to
// "Pause"). Installing it again does nothing.
void installNamesFromToolTips(QApplication* application);

} // namespace orlentis
