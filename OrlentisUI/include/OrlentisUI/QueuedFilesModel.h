// The files waiting on a tool's page, as an item model: one row per queued
// path (duplicates allowed where the page allows them), shown by file name.
// Every queue edit the pages make (append, sorted merge, remove, clear)
// lives here once and changes only the rows it touches, so a long queue
// stays quick to fill and to empty and its view keeps its scroll position.
#pragma once

#include <QAbstractListModel>
#include <QStringList>

namespace orlentis {

class QueuedFilesModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { PathRole = Qt::UserRole + 1 };

    explicit QueuedFilesModel(QStringList files = {}, QObject* parent = nullptr);

    const QStringList& files() const { return m_files; }
    qsizetype size() const { return m_files.size(); }
    bool isEmpty() const { return m_files.isEmpty(); }
    QString file(int row) const { return m_files.value(row); }

    // Appends the delivered files that were not queued before this call, in
    // delivery order (a file delivered twice in one go joins twice).
    void append(const QStringList& delivered);
    // Joins the delivered files, drops repeats and orders the whole queue
    // with `less`.
    void mergeSorted(const QStringList& delivered, const std::function<bool(const QString&, const QString&)>& less);
    // Removes every entry equal to `file`.
    void remove(const QString& file);
    void clear();
    // Replaces the whole queue.
    void setFiles(const QStringList& files);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

signals:
    // After every edit that changed the queue, once.
    void filesChanged();

private:
    QStringList m_files;
};

// The last path component of a path.
QString fileName(const QString& path);

} // namespace orlentis
