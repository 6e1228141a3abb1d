/*
 * Narrows the shared job list to one tool's jobs, to the first few, or to both, as a proxy over
 * JobListModel. A source row passes filterAcceptsRow when matches accepts its tool and fewer
 * matching rows than the limit stand above it. That count depends on other rows, so a model with a
 * limit filters again whenever source rows come or go.
 */
#include "OrlentisUI/JobFilterModel.h"

#include "OrlentisCore/Job.h"
#include "OrlentisUI/JobListModel.h"

namespace orlentis {

JobFilterModel::JobFilterModel(JobListModel& jobs, std::optional<QString> toolID, std::optional<int> limit, QObject* parent)
    : QSortFilterProxyModel(parent)
    , m_jobs(jobs)
    , m_toolID(std::move(toolID))
    , m_limit(limit)
{
    setDynamicSortFilter(false); // a job's tool never changes; its row never moves
    setSourceModel(&jobs);
    if (m_limit) {
        // Which rows fall within the limit depends on the rows above them.
        const auto refilter = [this] { invalidateRowsFilter(); };
        connect(&jobs, &QAbstractItemModel::rowsInserted, this, refilter);
        connect(&jobs, &QAbstractItemModel::rowsRemoved, this, refilter);
    }
}

JobFilterModel::JobFilterModel(JobEngine& engine, std::optional<QString> toolID, std::optional<int> limit, QObject* parent)
    : JobFilterModel(JobListModel::of(engine), std::move(toolID), limit, parent)
{
}

Job* JobFilterModel::job(int row) const
{
    return m_jobs.job(mapToSource(index(row, 0)));
}

QList<Job*> JobFilterModel::jobs() const
{
    QList<Job*> shown;
    for (int row = 0; row < rowCount(); ++row)
        shown.append(job(row));
    return shown;
}

bool JobFilterModel::matches(int sourceRow) const
{
    const Job* job = m_jobs.job(sourceRow);
    return job && (!m_toolID || job->toolID() == *m_toolID);
}

bool JobFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex&) const
{
    if (!matches(sourceRow))
        return false;
    if (!m_limit)
        return true;
    // With limit 2 and a filter on tool A, rows of tools A, B, A, A pass at 0 and 2; row 3 has two
    // matches above it and is dropped.
    int above = 0;
    for (int row = 0; row < sourceRow && above < *m_limit; ++row)
        if (matches(row))
            ++above;
    return above < *m_limit;
}

} // namespace orlentis
