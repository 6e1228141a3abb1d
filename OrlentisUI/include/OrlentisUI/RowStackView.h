// A column of one widget per row of an item model, for short lists of rich
// rows (buttons, progress bars, wrapped failure lines) inside a page that
// scrolls as a whole. Rows are made once by a factory and follow the model
// in place: inserted, removed and reordered rows touch only their own
// widgets, so the others keep their state, focus and the page its scroll
// position. Long lists of plain rows use a QListView instead.
#pragma once

#include <QPersistentModelIndex>
#include <QPointer>
#include <QWidget>
#include <functional>

class QAbstractItemModel;
class QVBoxLayout;

namespace orlentis {

class RowStackView : public QWidget {
    Q_OBJECT

public:
    // Makes the widget of the row at `index`; the view owns it.
    using RowFactory = std::function<QWidget*(const QModelIndex& index, QWidget* parent)>;

    explicit RowStackView(QWidget* parent = nullptr);
    ~RowStackView() override;

    void setModel(QAbstractItemModel* model, RowFactory factory);
    QAbstractItemModel* model() const { return m_model; }

    // A thin line between rows, as lists draw.
    void setDividers(bool on);
    void setSpacing(int spacing);

    int count() const { return int(m_rows.size()); }
    QWidget* rowWidget(int row) const { return m_rows.value(row).widget; }
    QList<QWidget*> rowWidgets() const;

signals:
    // After any change of the rows.
    void rowsChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Row {
        QPersistentModelIndex index;
        QWidget* widget = nullptr;
    };
    void reset();
    void insertRows(int first, int last);
    void removeRows(int first, int last);
    void reorder();
    void placeRowsInFocusOrder();
    void discard(QWidget* widget);

    QPointer<QAbstractItemModel> m_model;
    RowFactory m_factory;
    QVBoxLayout* m_layout = nullptr;
    QList<Row> m_rows;
    QList<QMetaObject::Connection> m_connections;
    bool m_dividers = false;
};

} // namespace orlentis
