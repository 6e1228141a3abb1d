/*
 * Serves views from its own copy of the large files, replaced through a model reset when the
 * source signals a list that differs.
 */
#include "LargeFilesModel.h"

#include "FreeUpSpaceModel.h"

namespace orlentis {

LargeFilesModel::LargeFilesModel(FreeUpSpaceModel& model, QObject* parent)
    : QAbstractListModel(parent)
    , m_model(model)
    , m_files(model.largeFiles().value_or(QList<DiskNode>()))
{
    connect(&m_model, &FreeUpSpaceModel::largeFilesChanged, this, &LargeFilesModel::reload);
}

void LargeFilesModel::reload()
{
    const QList<DiskNode> files = m_model.largeFiles().value_or(QList<DiskNode>());
    // A reset makes views drop their selection and current row, so an equal list must not cause
    // one.
    if (files == m_files)
        return;
    beginResetModel();
    m_files = files;
    endResetModel();
}

int LargeFilesModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a valid parent is itself a file row, which has no children.
    return parent.isValid() ? 0 : int(m_files.size());
}

QVariant LargeFilesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_files.size())
        return {};
    const DiskNode& file = m_files.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return file.name();
    case PathRole:
        return file.url;
    case SizeRole:
        return file.size;
    default:
        return {};
    }
}

} // namespace orlentis
