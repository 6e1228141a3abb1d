// A set of items worked from the keyboard as one control: one item is a
// Tab stop (the one last focused, else the one the owner names, else the
// first), the arrows move the focus between items (Left and Right run on
// across rows, Up and Down move by a row and stop at the edges), and Space
// or Return chooses the focused item. The items stand in the focus order
// where their parent stands, whenever they were made. A grid of tiles and a
// panel's list of rows work so.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

namespace orlentis {

class RovingTabStop : public QObject {
    Q_OBJECT

public:
    explicit RovingTabStop(QObject* parent = nullptr);

    // Replaces the items (in reading order). The one at `stop` (the first
    // when out of range) becomes the Tab stop and takes the focus when
    // `focus` is true: an item of the old set had it.
    void setItems(const QList<QWidget*>& items, int stop, bool focus);
    // The item that is the Tab stop, and the one with the focus; -1 for none.
    int tabStopIndex() const;
    int focusedIndex() const;

    // How many items one row holds, for Up and Down; a list has one.
    std::function<int()> columns = [] { return 1; };
    // Space or Return on the focused item.
    std::function<void(int index)> choose;
    // The arrows moved the focus to this item: bring it into sight.
    std::function<void(QWidget* item)> reveal;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setTabStop(QWidget* item);
    void move(int from, int columns, int rows);

    QList<QPointer<QWidget>> m_items;
};

} // namespace orlentis
