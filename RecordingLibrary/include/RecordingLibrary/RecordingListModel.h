// The recordings library as an item model for its grid: one row per
// recording, with its picture and duration as they arrive, and a filter
// model for the search field.
#pragma once

#include "RecordingLibrary/RecordingLibrary.h"

#include <QAbstractListModel>
#include <QSortFilterProxyModel>

namespace orlentis {

class RecordingListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        BundlePathRole = Qt::UserRole + 1,
        DateRole, // QDateTime
        DateTextRole, // abbreviated date and short time in the user's locale
        EditedRole, // bool
        ThumbnailRole, // QImage, absent until loaded
        DurationRole, // double seconds, absent until loaded
        DurationTextRole, // "m:ss", absent until loaded
        ProblemRole, // why the bundle cannot be opened; absent for a readable one
        NoPictureRole, // bool: it ended before its first picture of the screen
    };

    explicit RecordingListModel(RecordingLibrary* library, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    RecordingLibrary* library() const { return m_library; }
    // The row of a bundle, or -1.
    int row(const QString& bundle) const;

    // "m:ss", minutes not wrapped at an hour.
    static QString durationText(double seconds);

private:
    void bundleChanged(const QString& bundle, int role);

    RecordingLibrary* m_library;
};

class RecordingFilterModel : public QSortFilterProxyModel {
    Q_OBJECT

public:
    explicit RecordingFilterModel(QObject* parent = nullptr);

    const QString& search() const { return m_search; }
    // Taken as typed, without trimming.
    void setSearch(const QString& search);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    QString m_search;
};

} // namespace orlentis
