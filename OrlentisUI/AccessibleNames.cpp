#include "OrlentisUI/AccessibleNames.h"

#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace orlentis {
namespace {

// Marks a name this filter gave, which follows the tooltip; a name the
// code gave stays.
constexpr auto givenName = "orlentis-name-from-tooltip";

class NamesFromToolTips : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Polish && event->type() != QEvent::ToolTipChange)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget->isWindow())
            return false;
        const bool given = widget->property(givenName).toBool();
        if (!given && !widget->accessibleName().isEmpty())
            return false;
        const QString tip = widget->toolTip();
        if (given) {
            widget->setAccessibleName(tip);
            return false;
        }
        if (tip.isEmpty() || !namesItselfBy(widget).isEmpty())
            return false;
        widget->setAccessibleName(tip);
        widget->setProperty(givenName, true);
        return false;
    }

private:
    // What a screen reader would say for `widget` without a name given.
    static QString namesItselfBy(QWidget* widget)
    {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        return accessible ? accessible->text(QAccessible::Name).trimmed() : QString();
    }
};

} // namespace

void installNamesFromToolTips(QApplication* application)
{
    static const char* name = "orlentis-names-from-tooltips";
    if (application->findChild<QObject*>(QLatin1String(name), Qt::FindDirectChildrenOnly))
        return;
    auto* filter = new NamesFromToolTips(application);
    filter->setObjectName(QLatin1String(name));
    application->installEventFilter(filter);
}

} // namespace orlentis
