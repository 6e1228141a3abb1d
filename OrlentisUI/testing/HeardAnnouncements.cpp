/*
 * Filters the application's events for as long as the object lives and notes the accessible name
 * of an alert widget when it is shown. The application object must exist before construction and
 * until destruction.
 */
#include "OrlentisUI/testing/HeardAnnouncements.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace orlentis::testing {

HeardAnnouncements::HeardAnnouncements()
{
    QCoreApplication::instance()->installEventFilter(this);
}

HeardAnnouncements::~HeardAnnouncements()
{
    QCoreApplication::instance()->removeEventFilter(this);
}

bool HeardAnnouncements::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(watched);
        if (shown && shown->role() == QAccessible::AlertMessage)
            m_heard.append(shown->text(QAccessible::Name));
    }
    // False passes the event on, so listening changes nothing.
    return false;
}

} // namespace orlentis::testing
