/*
 * Keeps one widget per top-level model row in a vertical layout, in step with the model as it
 * changes. setModel connects the model's signals and builds the rows through reset; insertions and
 * removals then touch only the rows they name, while moves and layout changes go through reorder,
 * which finds each widget's new place by its persistent index. m_rows lists the rows in the order
 * the layout shows them, so one number serves as model row, list position and layout position.
 */
#include "OrlentisUI/RowStackView.h"
#include "OrlentisUI/KeyboardFocus.h"

#include <QAbstractItemModel>
#include <QPainter>
#include <QVBoxLayout>

namespace orlentis {

RowStackView::RowStackView(QWidget* parent)
    : QWidget(parent)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
}

// Disconnects while m_rows still exists; QObject would do it only after this class's members are
// gone.
RowStackView::~RowStackView()
{
    for (const QMetaObject::Connection& connection : std::as_const(m_connections))
        disconnect(connection);
}

void RowStackView::setModel(QAbstractItemModel* model, RowFactory factory)
{
    for (const QMetaObject::Connection& connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    m_model = model;
    m_factory = std::move(factory);
    if (m_model) {
        m_connections = {
            connect(m_model, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex& parent, int first, int last) {
                    // Children of a row have no widgets, so insertions below the top level are
                    // passed over.
                    if (!parent.isValid())
                        insertRows(first, last);
                }),
            connect(m_model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                [this](const QModelIndex& parent, int first, int last) {
                    if (!parent.isValid())
                        removeRows(first, last);
                }),
            connect(m_model, &QAbstractItemModel::rowsMoved, this, &RowStackView::reorder),
            connect(m_model, &QAbstractItemModel::layoutChanged, this, &RowStackView::reorder),
            connect(m_model, &QAbstractItemModel::modelReset, this, &RowStackView::reset),
        };
    }
    reset();
}

void RowStackView::setDividers(bool on)
{
    m_dividers = on;
    update();
}

void RowStackView::setSpacing(int spacing)
{
    m_layout->setSpacing(spacing);
}

QList<QWidget*> RowStackView::rowWidgets() const
{
    QList<QWidget*> widgets;
    for (const Row& row : m_rows)
        widgets.append(row.widget);
    return widgets;
}

void RowStackView::discard(QWidget* widget)
{
    // Gone from the screen at once; deleted later, since the row's own
    // button may be what removed it.
    m_layout->removeWidget(widget);
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

void RowStackView::reset()
{
    for (const Row& row : std::as_const(m_rows))
        discard(row.widget);
    m_rows.clear();
    if (m_model && m_model->rowCount() > 0)
        insertRows(0, m_model->rowCount() - 1);
    else
        emit rowsChanged();
}

void RowStackView::insertRows(int first, int last)
{
    // Goes upwards so that each position exists when it is needed: row 3 can go in only after row
    // 2 is there.
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = m_model->index(row, 0);
        QWidget* widget = m_factory ? m_factory(index, this) : new QWidget(this);
        m_rows.insert(row, {QPersistentModelIndex(index), widget});
        m_layout->insertWidget(row, widget);
        widget->show();
    }
    placeRowsInFocusOrder();
    update();
    emit rowsChanged();
}

void RowStackView::placeRowsInFocusOrder()
{
    // Rows come and go after the controls around the list were made: Tab
    // still reaches them in their place on the page, top to bottom.
    QList<QWidget*> controls;
    for (const Row& row : std::as_const(m_rows))
        controls += tabControlsIn(row.widget);
    placeInFocusOrder(this, controls);
}

void RowStackView::removeRows(int first, int last)
{
    // Goes from the end, so the rows still to be taken keep their numbers: of 1 to 3, taking 3
    // first leaves 1 and 2 in place.
    for (int row = last; row >= first && row < m_rows.size(); --row)
        discard(m_rows.takeAt(row).widget);
    update();
    // Listeners hear this before the model has dropped the rows, so its rowCount still includes
    // them while rowWidgets does not.
    emit rowsChanged();
}

void RowStackView::reorder()
{
    // Persistent indexes have moved with their rows; put the widgets where
    // their rows now are and drop those whose rows went.
    QList<Row> kept;
    for (const Row& row : std::as_const(m_rows)) {
        if (row.index.isValid())
            kept.append(row);
        else
            discard(row.widget);
    }
    std::sort(kept.begin(), kept.end(), [](const Row& a, const Row& b) { return a.index.row() < b.index.row(); });
    // kept replaces m_rows before reset, because the widgets left out of it are already discarded
    // and must not be discarded twice.
    if (!m_model || kept.size() != m_model->rowCount()) {
        m_rows = kept;
        reset();
        return;
    }
    m_rows = kept;
    for (int i = 0; i < m_rows.size(); ++i) {
        m_layout->removeWidget(m_rows.at(i).widget);
        m_layout->insertWidget(i, m_rows.at(i).widget);
    }
    placeRowsInFocusOrder();
    update();
    emit rowsChanged();
}

void RowStackView::paintEvent(QPaintEvent*)
{
    if (!m_dividers || m_rows.size() < 2)
        return;
    QPainter painter(this);
    QColor line = palette().color(QPalette::Mid);
    line.setAlphaF(0.5f);
    painter.setPen(line);
    for (int i = 0; i + 1 < m_rows.size(); ++i) {
        const QRect rect = m_rows.at(i).widget->geometry();
        // QRect::bottom is the last pixel inside the row, hence the 1: a row 30 high at the top
        // with a spacing of 8 gets its line at 29 + 1 + 4 = 34.
        const int y = rect.bottom() + 1 + m_layout->spacing() / 2;
        painter.drawLine(rect.left(), y, rect.right(), y);
    }
}

} // namespace orlentis
