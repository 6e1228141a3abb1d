/*
 * Presents the items of the latest run as list rows, in the order of the inputs given to start().
 * A state change in an item becomes a dataChanged for its row, and data() works out the texts from
 * the item's current state, so none are stored.
 */
#include "ImagesTool/OptimizationResultsModel.h"

#include "ImagesTool/OptimizeImagesModel.h"
#include "OrlentisUI/QueuedFilesModel.h"

namespace orlentis {

OptimizationResultsModel::OptimizationResultsModel(StatusText statusText, QObject* parent)
    : QAbstractListModel(parent)
    , m_statusText(std::move(statusText))
{
}

void OptimizationResultsModel::start(const QStringList& inputs)
{
    beginResetModel();
    // The running batch holds the old items by QPointer and may still post
    // states to them; they go once nothing shows them any more.
    for (OptimizationItem* item : std::as_const(m_items)) {
        // Cut at once, because deleteLater() leaves the item alive for a while and a late state
        // would still signal here.
        disconnect(item, nullptr, this, nullptr);
        item->deleteLater();
    }
    m_items.clear();
    for (const QString& input : inputs) {
        auto* item = new OptimizationItem(input, this);
        connect(item, &OptimizationItem::stateChanged, this, [this, item] {
            // Looked up when the signal arrives; an item no longer in the list gives -1 and is
            // ignored.
            const int row = int(m_items.indexOf(item));
            if (row >= 0)
                emit dataChanged(index(row), index(row));
        });
        m_items.append(item);
    }
    endResetModel();
}

void OptimizationResultsModel::refreshAll()
{
    // An empty list has no first and last row to name.
    if (!m_items.isEmpty())
        emit dataChanged(index(0), index(int(m_items.size()) - 1));
}

int OptimizationResultsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant OptimizationResultsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    const OptimizationItem& item = *m_items.at(index.row());
    // Null unless the item is done, so the saving and output path roles give an empty string for
    // waiting, running and failed items.
    const auto* done = std::get_if<OptimizationItem::Done>(&item.state());
    switch (role) {
    case Qt::DisplayRole:
        return fileName(item.input());
    case StatusRole:
        return m_statusText ? m_statusText(item) : QString();
    case StatusIsErrorRole:
        return std::holds_alternative<OptimizationItem::Failed>(item.state());
    case SavingRole:
        return done ? OptimizeImagesModel::savingText(done->result) : QString();
    case OutputPathRole:
        return done && done->result.artifact.url ? *done->result.artifact.url : QString();
    default:
        return {};
    }
}

} // namespace orlentis
