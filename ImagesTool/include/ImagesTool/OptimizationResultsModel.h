// The per-file rows of the last optimize run as an item model. The model
// owns the run's items: a new run resets the rows before the old items go,
// so no view keeps a row of an item that is gone, and rows change in place
// as items run and finish.
#pragma once

#include "ImagesTool/OptimizationItem.h"

#include <QAbstractListModel>
#include <functional>

namespace orlentis {

class OptimizationResultsModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        StatusRole = Qt::UserRole + 1, // the status line
        StatusIsErrorRole,
        SavingRole, // "−12.3%" once done, else empty
        OutputPathRole, // the written file once done, else empty
    };
    // The status line of an item; it may depend on more than the item.
    using StatusText = std::function<QString(const OptimizationItem&)>;

    explicit OptimizationResultsModel(StatusText statusText, QObject* parent = nullptr);

    const QList<OptimizationItem*>& items() const { return m_items; }
    // Replaces the rows with one waiting item per input, in order.
    void start(const QStringList& inputs);
    // Every row's status may have changed (the run was cancelled, say).
    void refreshAll();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    StatusText m_statusText;
    QList<OptimizationItem*> m_items;
};

} // namespace orlentis
