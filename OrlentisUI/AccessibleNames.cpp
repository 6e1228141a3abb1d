/*
 * Gives widgets the names and roles that assistive technology reads. An application-wide event
 * filter reacts when a widget is polished or its tooltip changes, and copies the tooltip of a
 * non-window widget into its accessible name if it has no other. Roles are stored on the widget as
 * a dynamic property, which a factory registered with Qt's accessibility layer reads when the
 * widget's interface is created.
 */
#include "OrlentisUI/AccessibleNames.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace orlentis {
namespace {

// The name this filter gave, which follows the tooltip; a name the code
// gave, before or after, stays.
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
        const QVariant given = widget->property(givenName);
        if (given.isValid() && widget->accessibleName() != given.toString()) {
            // The code named it since: a card's title is not replaced by
            // what its tooltip says ("Coming soon").
            widget->setProperty(givenName, QVariant());
            return false;
        }
        if (!given.isValid() && !widget->accessibleName().isEmpty())
            return false;
        const QString tip = widget->toolTip();
        // A name still carrying the mark follows the tooltip even to empty text: the mark stays
        // valid then, so the next tooltip is copied again.
        if (given.isValid()) {
            widget->setAccessibleName(tip);
            widget->setProperty(givenName, tip);
            return false;
        }
        // A push button labelled "Save" already reports that label, so its tooltip does not
        // replace it.
        if (tip.isEmpty() || !namesItselfBy(widget).isEmpty())
            return false;
        widget->setAccessibleName(tip);
        widget->setProperty(givenName, tip);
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

constexpr auto roleProperty = "orlentis-accessible-role";

class RoleAccessible : public QAccessibleWidget {
public:
    RoleAccessible(QWidget* widget, QAccessible::Role role)
        : QAccessibleWidget(widget, role)
    {
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        // A widget without a "selected" property reads as not selected.
        if (role() == QAccessible::ListItem) {
            state.selectable = true;
            state.selected = widget()->property("selected").toBool();
        }
        return state;
    }
};

// Returning null for a widget without the role property lets Qt go on to its other factories.
QAccessibleInterface* roleFactory(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    const QVariant role = widget ? widget->property(roleProperty) : QVariant();
    return role.isValid() ? new RoleAccessible(widget, QAccessible::Role(role.toInt())) : nullptr;
}

} // namespace

// Call this before the widget's accessible interface is first queried: Qt caches the interface,
// and its role is fixed at construction.
void setAccessibleRole(QWidget* widget, QAccessible::Role role)
{
    static const bool installed = [] {
        QAccessible::installFactory(roleFactory);
        return true;
    }();
    Q_UNUSED(installed);
    widget->setProperty(roleProperty, int(role));
}

void installNamesFromToolTips(QApplication* application)
{
    // The object name marks the filter, so a second call finds it and installs no other.
    static const char* name = "orlentis-names-from-tooltips";
    if (application->findChild<QObject*>(QLatin1String(name), Qt::FindDirectChildrenOnly))
        return;
    auto* filter = new NamesFromToolTips(application);
    filter->setObjectName(QLatin1String(name));
    application->installEventFilter(filter);
}

} // namespace orlentis
