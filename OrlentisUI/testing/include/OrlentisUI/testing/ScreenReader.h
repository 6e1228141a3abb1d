// What a screen reader does to a control, for tests.
#pragma once

#include <QAccessible>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace orlentis::testing {

// Runs the first action a screen reader offers on `widget` (a button's
// Press, a checkable button's Toggle) and gives its name; empty when it
// offers none.
inline QString doFirstAccessibleAction(QWidget* widget)
{
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    QAccessibleActionInterface* actions = accessible ? accessible->actionInterface() : nullptr;
    if (!actions || actions->actionNames().isEmpty())
        return {};
    const QString name = actions->actionNames().first();
    actions->doAction(name);
    return name;
}

} // namespace orlentis::testing
