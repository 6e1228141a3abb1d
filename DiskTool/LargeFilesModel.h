// The large files the last scan found, as an item model for the page's list:
// one row per file, largest first, reset when a scan brings a new list.
#pragma once

#include "DiskOps/DiskScanner.h"

#include <QAbstractListModel>

namespace orlentis {

class FreeUpSpaceModel;

class LargeFilesModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { PathRole = Qt::UserRole + 1,
        SizeRole };

    explicit LargeFilesModel(FreeUpSpaceModel& model, QObject* parent = nullptr);

    const DiskNode& node(int row) const { return m_files.at(row); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    void reload();

    FreeUpSpaceModel& m_model;
    QList<DiskNode> m_files;
};

} // namespace orlentis
