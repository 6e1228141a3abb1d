/*
 * Makes a group of widgets a single stop for Tab, with arrow keys moving inside it and Space or
 * Enter choosing an item. setItems puts this object on each item as event filter, and from then on
 * eventFilter drives the rest. The current stop is stored only in the focus policies: StrongFocus
 * on one item, ClickFocus on the others. Deleted items leave null entries, so indexes don't shift.
 */
#include "OrlentisUI/RovingTabStop.h"
#include "OrlentisUI/KeyboardFocus.h"

#include <QHash>
#include <QKeyEvent>
#include <QPoint>
#include <QWidget>

namespace orlentis {

RovingTabStop::RovingTabStop(QObject* parent)
    : QObject(parent)
{
}

void RovingTabStop::setItems(const QList<QWidget*>& items, int stop, bool focus)
{
    for (const QPointer<QWidget>& item : std::as_const(m_items)) {
        if (item)
            item->removeEventFilter(this);
    }
    m_items.clear();
    for (QWidget* item : items) {
        item->installEventFilter(this);
        m_items.append(item);
    }
    if (items.isEmpty())
        return;
    placeInFocusOrder(items.first()->parentWidget(), items);
    // An index outside the list, such as -1, falls back to the first item.
    QWidget* tabStop = items.value(stop, items.first());
    setTabStop(tabStop);
    if (focus)
        tabStop->setFocus(Qt::OtherFocusReason);
}

int RovingTabStop::tabStopIndex() const
{
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        // StrongFocus contains the TabFocus bit and ClickFocus doesn't, which singles out the
        // stop.
        if (m_items.at(i) && (m_items.at(i)->focusPolicy() & Qt::TabFocus))
            return int(i);
    }
    return -1;
}

int RovingTabStop::focusedIndex() const
{
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i) && m_items.at(i)->hasFocus())
            return int(i);
    }
    return -1;
}

void RovingTabStop::setTabStop(QWidget* tabStop)
{
    for (const QPointer<QWidget>& item : std::as_const(m_items)) {
        if (item)
            item->setFocusPolicy(item == tabStop ? Qt::StrongFocus : Qt::ClickFocus);
    }
}

void RovingTabStop::move(int from, int columns, int rows)
{
    // With four columns, down from 5 gives 9 and left from 4 gives 3, the end of the row above.
    // The max keeps up and down working when columns() is 0.
    const int target = from + columns + rows * std::max(1, this->columns());
    if (target < 0 || target >= m_items.size() || !m_items.at(target))
        return;
    QWidget* item = m_items.at(target);
    setTabStop(item);
    moveFocusByKeyboard(item);
    if (reveal)
        reveal(item);
}

bool RovingTabStop::eventFilter(QObject* watched, QEvent* event)
{
    auto* item = qobject_cast<QWidget*>(watched);
    const int index = int(m_items.indexOf(item));
    if (index < 0)
        return false;
    if (event->type() == QEvent::FocusIn) {
        // Focus gained by a click moves the stop too, so Tab later returns to that item.
        setTabStop(item);
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // Keypad keys carry their own modifier and still count; combinations such as Ctrl with an
    // arrow pass through.
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    if (key->key() == Qt::Key_Space || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        // A held key chooses once; its repeats are swallowed.
        if (!key->isAutoRepeat() && choose)
            choose(index);
        return true;
    }
    static const QHash<int, QPoint> steps {{Qt::Key_Left, {-1, 0}}, {Qt::Key_Right, {1, 0}}, {Qt::Key_Up, {0, -1}},
        {Qt::Key_Down, {0, 1}}};
    if (!steps.contains(key->key()))
        return false;
    move(index, steps.value(key->key()).x(), steps.value(key->key()).y());
    // Taken even when move finds no target, so an arrow at the edge doesn't reach the item.
    return true;
}

} // namespace orlentis
