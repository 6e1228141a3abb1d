/*
 * Holds an ordered list of file paths as a Qt list model that displays the bare names and gives
 * the full path through PathRole and the tooltip. Files come in through append or mergeSorted and
 * leave through remove or clear. Each change to m_files is made between the matching begin and end
 * calls, so attached views keep up, and filesChanged follows once the change is complete.
 */
#include "OrlentisUI/QueuedFilesModel.h"

#include <QSet>
#include <algorithm>
#include <numeric>

namespace orlentis {

QString fileName(const QString& path)
{
    // Without a slash lastIndexOf gives -1, so mid(0) returns the whole text.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QueuedFilesModel::QueuedFilesModel(QStringList files, QObject* parent)
    : QAbstractListModel(parent)
    , m_files(std::move(files))
{
}

int QueuedFilesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_files.size());
}

QVariant QueuedFilesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_files.size())
        return {};
    const QString& path = m_files.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return fileName(path);
    case Qt::ToolTipRole:
    case PathRole:
        return path;
    default:
        return {};
    }
}

void QueuedFilesModel::append(const QStringList& delivered)
{
    const QSet<QString> queued(m_files.begin(), m_files.end());
    QStringList added;
    for (const QString& file : delivered)
        if (!queued.contains(file))
            added.append(file);
    if (added.isEmpty())
        return;
    // The last row is inclusive: two files added to three are announced as rows 3 to 4.
    beginInsertRows({}, int(m_files.size()), int(m_files.size() + added.size() - 1));
    m_files.append(added);
    endInsertRows();
    emit filesChanged();
}

void QueuedFilesModel::mergeSorted(const QStringList& delivered, const std::function<bool(const QString&, const QString&)>& less)
{
    QStringList joined;
    joined.reserve(m_files.size() + delivered.size());
    QSet<QString> seen;
    seen.reserve(m_files.size() + delivered.size());
    for (const QStringList* list : {static_cast<const QStringList*>(&m_files), &delivered})
        for (const QString& file : *list)
            if (!seen.contains(file)) {
                seen.insert(file);
                joined.append(file);
            }
    // Queued files come first in joined, so among files that compare equal they stay ahead of new
    // ones.
    std::stable_sort(joined.begin(), joined.end(), less);
    if (joined == m_files)
        return;

    // When the queue already was in order, it runs through the result in
    // the same order: insert the new files around it in runs.
    qsizetype kept = 0;
    QList<std::pair<qsizetype, qsizetype>> runs; // first row and length of each new run
    // With b, e queued and a, c, d delivered, the result is a, b, c, d, e: a opens run {0, 1}, b
    // is kept, c opens {2, 1}, d extends it to {2, 2} and e is kept.
    for (qsizetype row = 0; row < joined.size(); ++row) {
        if (kept < m_files.size() && joined.at(row) == m_files.at(kept)) {
            ++kept;
        } else if (!runs.isEmpty() && runs.last().first + runs.last().second == row) {
            ++runs.last().second;
        } else {
            runs.append({row, 1});
        }
    }
    // Some queued file was not met in its old order, so insertions alone can't produce the result.
    if (kept != m_files.size()) {
        setFiles(joined);
        return;
    }
    // Run positions count rows in the finished list, so they are right only when inserted front to
    // back.
    for (const auto& [first, length] : runs) {
        beginInsertRows({}, int(first), int(first + length - 1));
        for (qsizetype i = 0; i < length; ++i)
            m_files.insert(first + i, joined.at(first + i));
        endInsertRows();
    }
    emit filesChanged();
}

void QueuedFilesModel::remove(const QString& file)
{
    bool removed = false;
    // Goes backwards so that a removal doesn't shift rows still to be checked. Removing x from a,
    // x, x, b takes rows 1 to 2 in one step and goes on at row 0.
    for (qsizetype row = m_files.size() - 1; row >= 0;) {
        if (m_files.at(row) != file) {
            --row;
            continue;
        }
        qsizetype first = row;
        while (first > 0 && m_files.at(first - 1) == file)
            --first;
        beginRemoveRows({}, int(first), int(row));
        m_files.remove(first, row - first + 1);
        endRemoveRows();
        removed = true;
        row = first - 1;
    }
    if (removed)
        emit filesChanged();
}

void QueuedFilesModel::clear()
{
    setFiles({});
}

void QueuedFilesModel::setFiles(const QStringList& files)
{
    if (files == m_files)
        return;
    beginResetModel();
    m_files = files;
    endResetModel();
    emit filesChanged();
}

} // namespace orlentis
