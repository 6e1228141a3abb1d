// A view's share of the engine's jobs: those of one tool (or all), in the
// engine's order, optionally only the first few. Rows follow the source in
// place, so a new job slides in at the top and the oldest shown one drops out.
#pragma once

#include <QSortFilterProxyModel>
#include <optional>

namespace orlentis {

class Job;
class JobEngine;
class JobListModel;

class JobFilterModel : public QSortFilterProxyModel {
    Q_OBJECT

public:
    // `toolID` without a value keeps every tool's jobs; `limit` keeps only
    // the first that many of those.
    JobFilterModel(JobListModel& jobs, std::optional<QString> toolID, std::optional<int> limit = std::nullopt,
        QObject* parent = nullptr);
    // Over the engine's shared job model.
    JobFilterModel(JobEngine& engine, std::optional<QString> toolID, std::optional<int> limit = std::nullopt,
        QObject* parent = nullptr);

    const std::optional<QString>& toolID() const { return m_toolID; }
    Job* job(int row) const;
    // The jobs shown, in order.
    QList<Job*> jobs() const;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    bool matches(int sourceRow) const;

    JobListModel& m_jobs;
    std::optional<QString> m_toolID;
    std::optional<int> m_limit;
};

} // namespace orlentis
