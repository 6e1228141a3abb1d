/*
 * Makes the interface workable by keyboard. Event filters on the application let Return press
 * buttons and let Escape leave a menu bar with no current menu, while a proxy style paints a focus
 * ring over the platform's drawing. The free functions walk Qt's focus chain to find, move or
 * reorder controls. The ring depends on the window's WA_KeyboardFocusChange attribute, which is
 * why moveFocusByKeyboard and FocusReturn deal with it before they move the focus.
 */
#include "OrlentisUI/KeyboardFocus.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyle>
#include <QStyleOption>
#include <QToolButton>

namespace orlentis {
namespace {

// Sits on the application and so sees a key press before the widget does. It acts on the focused
// button alone; other widgets and keys pass through.
class ReturnPressesButtons : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // Keypad Enter comes with KeypadModifier, so that one is let through. Auto-repeat is
        // refused, or a held key would press the button over and over.
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || key->isAutoRepeat())
            return false;
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (!button || button != QApplication::focusWidget() || !button->isEnabled())
            return false;
        // A default or autoDefault QPushButton already clicks on Return by itself.
        if (auto* push = qobject_cast<QPushButton*>(button); push && (push->autoDefault() || push->isDefault()))
            return false;
        auto* tool = qobject_cast<QToolButton*>(button);
        // A button with an instant popup has its menu as its action, so the menu is shown; other
        // popup modes get their normal click.
        if (tool && tool->menu() && tool->popupMode() == QToolButton::InstantPopup)
            tool->showMenu();
        else
            button->click();
        return true;
    }
};

bool showsKeyboardFocus(const QStyleOption& option)
{
    // Like the style's own widgets: shown once the focus moves by keyboard,
    // not after every click.
    return (option.state & QStyle::State_HasFocus) && (option.state & QStyle::State_KeyboardFocusChange);
}

void drawRing(QPainter& painter, const QPalette& palette, const QRectF& area, qreal radius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // Both lines stay inside the area. Inset by 1, the pen of width 2 covers 0 to 2 from the edge;
    // a further 1.5 puts the inner line of width 1 at 2.5, covering 2 to 3, right beside it.
    const QRectF outer = area.adjusted(1, 1, -1, -1);
    painter.setPen(QPen(palette.color(QPalette::Highlight), 2));
    painter.drawRoundedRect(outer, radius, radius);
    // The light line inside keeps the ring visible on an accent-coloured
    // fill, a chosen segment or a default button.
    const qreal inner = std::max<qreal>(0, radius - 1.5);
    painter.setPen(QPen(palette.color(QPalette::HighlightedText), 1));
    painter.drawRoundedRect(outer.adjusted(1.5, 1.5, -1.5, -1.5), inner, inner);
    painter.restore();
}

// The menu bar worked from the keyboard (Alt, or Escape out of a menu) marks
// its current menu, or its first one when it keeps the focus with none
// current (the window was activated meanwhile); the mouse passing over it
// does not give it the focus.
bool menuBarItemShowsFocus(const QStyleOption& option, const QMenuBar* bar)
{
    if (!bar || !bar->hasFocus() || (option.state & QStyle::State_Sunken))
        return false;
    if (option.state & QStyle::State_Selected)
        return true;
    return !bar->activeAction() && !bar->actions().isEmpty()
        && option.rect == bar->actionGeometry(bar->actions().first());
}

class FocusRingStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
        const QWidget* widget) const override
    {
        // The base style paints first so that the ring lies on top of the control.
        QProxyStyle::drawControl(element, option, painter, widget);
        if (element == CE_PushButton && showsKeyboardFocus(*option))
            drawRing(*painter, option->palette, option->rect, 5);
        if (element == CE_MenuBarItem && menuBarItemShowsFocus(*option, qobject_cast<const QMenuBar*>(widget)))
            drawRing(*painter, option->palette, option->rect, 4);
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
        const QWidget* widget) const override
    {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        if (control == CC_ToolButton && showsKeyboardFocus(*option))
            drawRing(*painter, option->palette, option->rect, 5);
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
        const QWidget* widget) const override
    {
        // An item view's current row, a check box's label, a button drawn
        // by a style sheet: the ring, not the platform's dotted box or a
        // shade of the selection.
        if (element == PE_FrameFocusRect) {
            // State_HasFocus is not asked for, as the primitive itself stands for focus. Returning
            // either way keeps the base style's own mark from being drawn.
            if (option->state & State_KeyboardFocusChange)
                drawRing(*painter, option->palette, option->rect, 4);
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
};

// Escape in a menu bar that keeps the focus with no menu current (after
// Escape out of one of its menus, once the window was activated again) would
// do nothing: the focus goes back to the control that had it before the menu
// bar took it.
class MenuBarGivesFocusBack : public QObject {
public:
    explicit MenuBarGivesFocusBack(QApplication* application)
        : QObject(application)
    {
        connect(application, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
            auto isMenu = [](QWidget* widget) { return qobject_cast<QMenuBar*>(widget) || qobject_cast<QMenu*>(widget); };
            // Moving from one menu to another must not replace the remembered control, nor must a
            // change with a null side, such as the application losing the focus.
            if (now && old && isMenu(now) && !isMenu(old))
                m_before = old;
        });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape)
            return false;
        auto* bar = qobject_cast<QMenuBar*>(watched);
        if (!bar || !bar->hasFocus() || bar->activeAction())
            return false;
        // The control may since have gone, been hidden or disabled, or be in another window. Then
        // the window's first control takes the focus, and if there is none the bar just lets go of
        // it.
        if (m_before && m_before->window() == bar->window() && m_before->isVisible() && m_before->isEnabled())
            m_before->setFocus(Qt::OtherFocusReason);
        else if (!focusFirstControl(bar->window()))
            bar->clearFocus();
        return true;
    }

private:
    QPointer<QWidget> m_before;
};

// Gives a view a current row when the focus arrives other than by mouse; a click chooses its own
// row. A row that is already current is left alone.
class FirstRowCurrentOnFocus : public QObject {
public:
    FirstRowCurrentOnFocus(QAbstractItemView* view, QItemSelectionModel::SelectionFlags flags)
        : QObject(view)
        , m_view(view)
        , m_flags(flags)
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_view || event->type() != QEvent::FocusIn
            || static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason || !m_view->model()
            || !m_view->selectionModel() || m_view->currentIndex().isValid())
            return false;
        const QAbstractItemModel* model = m_view->model();
        for (int row = 0; row < model->rowCount(m_view->rootIndex()); ++row) {
            const QModelIndex index = model->index(row, 0, m_view->rootIndex());
            // Both flags are needed: with row 0 disabled and row 1 normal, row 1 becomes current.
            if ((model->flags(index) & (Qt::ItemIsEnabled | Qt::ItemIsSelectable))
                == (Qt::ItemIsEnabled | Qt::ItemIsSelectable)) {
                m_view->selectionModel()->setCurrentIndex(index, m_flags);
                break;
            }
        }
        return false;
    }

private:
    QAbstractItemView* m_view;
    QItemSelectionModel::SelectionFlags m_flags;
};

// Focus policies are bit sets: StrongFocus contains TabFocus and passes, ClickFocus does not.
// isVisibleTo looks at hiding within the window, so controls count even before the window is
// shown. A widget with a focus proxy is skipped, as the focus would land on the proxy instead.
bool takesTab(const QWidget* widget, const QWidget* window)
{
    return (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && widget->isEnabled()
        && widget->isVisibleTo(window) && !widget->focusProxy();
}

} // namespace

void paintFocusRing(QPainter& painter, const QWidget* widget, const QRectF& area, qreal radius)
{
    if (!widget->hasFocus())
        return;
    QStyleOption option;
    option.initFrom(widget);
    if (showsKeyboardFocus(option))
        drawRing(painter, widget->palette(), area, radius);
}

void paintFocusRing(QPainter& painter, const QStyleOption& option, const QRectF& area, qreal radius)
{
    if (showsKeyboardFocus(option))
        drawRing(painter, option.palette, area, radius);
}

void makeFirstRowCurrentOnFocus(QAbstractItemView* view, QItemSelectionModel::SelectionFlags flags)
{
    view->installEventFilter(new FirstRowCurrentOnFocus(view, flags));
}

void installFocusStyle(QApplication* application)
{
    // With the ring style already in place both steps are skipped, so the Escape filter is not
    // installed twice.
    if (dynamic_cast<FocusRingStyle*>(application->style()))
        return;
    // Over the platform's own style, whichever it is.
    application->setStyle(new FocusRingStyle(application->style()->name()));
    application->installEventFilter(new MenuBarGivesFocusBack(application));
}

void installReturnPressesButtons(QCoreApplication* application)
{
    static const char* name = "orlentis-return-presses-buttons";
    // The filter's class has no Q_OBJECT, so findChild cannot look for it by type; the object name
    // tells whether it is there already.
    if (application->findChild<QObject*>(QLatin1String(name), Qt::FindDirectChildrenOnly))
        return;
    auto* filter = new ReturnPressesButtons(application);
    filter->setObjectName(QLatin1String(name));
    application->installEventFilter(filter);
}

void moveFocusByKeyboard(QWidget* widget)
{
    // Qt marks a window as worked from the keyboard only for Tab itself.
    widget->window()->setAttribute(Qt::WA_KeyboardFocusChange);
    widget->setFocus(Qt::TabFocusReason);
}

// Has to run before the focus leaves the scope. A focus outside it, or on the scope widget itself,
// is not remembered, as isAncestorOf is false for the widget itself.
void FocusReturn::remember(QWidget* scope)
{
    QWidget* focus = QApplication::focusWidget();
    m_control = scope && focus && scope->isAncestorOf(focus) ? focus : nullptr;
    m_byKeyboard = m_control && m_control->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void FocusReturn::giveBack()
{
    // Taken out first, so a second call finds nothing and cannot pull the focus back again.
    QWidget* control = std::exchange(m_control, nullptr);
    if (!control || !control->isVisible() || !control->isEnabled())
        return;
    if (m_byKeyboard)
        control->window()->setAttribute(Qt::WA_KeyboardFocusChange);
    control->setFocus(Qt::OtherFocusReason);
}

// Goes once round the focus chain from the window, so the first control is first in tab order, not
// on screen. The loop tests at its end because it starts on the widget where it stops.
QWidget* firstFocusableIn(QWidget* scope)
{
    if (!scope)
        return nullptr;
    QWidget* window = scope->window();
    QWidget* widget = window;
    do {
        if (scope->isAncestorOf(widget) && takesTab(widget, window))
            return widget;
        widget = widget->nextInFocusChain();
    } while (widget && widget != window);
    return nullptr;
}

bool focusFirstControl(QWidget* scope)
{
    QWidget* first = firstFocusableIn(scope);
    if (!first)
        return false;
    // Not Tab's reason: the ring stays as the last move left it (shown after
    // keys, not after a click), and a field's text is not selected.
    first->setFocus(Qt::OtherFocusReason);
    return true;
}

// Needs the widget still in the focus chain. The walk goes backwards and wraps round: with A, B
// and C in scope, B gives A, and A gives C.
QWidget* neighbourOf(QWidget* gone, QWidget* scope)
{
    if (!gone || !scope)
        return nullptr;
    QWidget* window = scope->window();
    for (QWidget* widget = gone->previousInFocusChain(); widget && widget != gone;
         widget = widget->previousInFocusChain()) {
        if (scope->isAncestorOf(widget) && takesTab(widget, window))
            return widget;
    }
    return nullptr;
}

void placeInFocusOrder(QWidget* holder, const QList<QWidget*>& controls)
{
    if (!holder || controls.isEmpty())
        return;
    // Looks for an anchor: the nearest widget before the holder that takes focus and is neither
    // inside it nor one of the controls being placed.
    QWidget* before = holder->previousInFocusChain();
    while (before && before != holder
        && (before->focusPolicy() == Qt::NoFocus || holder->isAncestorOf(before) || controls.contains(before)))
        before = before->previousInFocusChain();
    // A tab order holds within one window, so an anchor in another is not used.
    if (before && before != holder && before->window() == controls.first()->window())
        QWidget::setTabOrder(before, controls.first());
    for (qsizetype i = 0; i + 1 < controls.size(); ++i)
        QWidget::setTabOrder(controls.at(i), controls.at(i + 1));
}

// The order is that of the widget tree, not the tab order. Hidden and disabled controls are
// included, unlike in takesTab, and the scope must not be null.
QList<QWidget*> tabControlsIn(QWidget* scope)
{
    QList<QWidget*> controls;
    const QList<QWidget*> children = scope->findChildren<QWidget*>();
    for (QWidget* child : children) {
        if ((child->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !child->focusProxy())
            controls.append(child);
    }
    return controls;
}

} // namespace orlentis
