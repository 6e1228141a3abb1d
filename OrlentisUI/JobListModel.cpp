// Keeps the rows in step with the engine: the engine only puts new jobs in
// front and takes finished ones out, so the rows that stay keep their order
// and views keep their row widgets, focus and scroll position.
#include "OrlentisUI/JobListModel.h"

#include "OrlentisCore/Job.h"
#include "OrlentisCore/JobEngine.h"

#include <QSet>
#include <algorithm>

namespace orlentis {

JobListModel::JobListModel(JobEngine& engine, QObject* parent)
    : QAbstractListModel(parent)
    , m_engine(engine)
    , m_jobs(engine.jobs())
{
    for (Job* job : std::as_const(m_jobs))
        follow(job);
    connect(&m_engine, &JobEngine::jobsChanged, this, &JobListModel::followEngine);
}

JobListModel::~JobListModel() = default;

JobListModel& JobListModel::of(JobEngine& engine)
{
    if (auto* model = engine.findChild<JobListModel*>(QString(), Qt::FindDirectChildrenOnly))
        return *model;
    return *new JobListModel(engine, &engine);
}

Job* JobListModel::job(int row) const
{
    return row >= 0 && row < m_jobs.size() ? m_jobs.at(row) : nullptr;
}

Job* JobListModel::job(const QModelIndex& index) const
{
    return index.isValid() && index.model() == this ? job(index.row()) : nullptr;
}

int JobListModel::rowOf(const Job* job) const
{
    return int(m_jobs.indexOf(job));
}

int JobListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_jobs.size());
}

QVariant JobListModel::data(const QModelIndex& index, int role) const
{
    const Job* item = job(index);
    if (!item)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return item->title();
    case JobRole:
        return QVariant::fromValue(static_cast<QObject*>(const_cast<Job*>(item)));
    case ToolIDRole:
        return item->toolID();
    case StateRole:
        return int(item->state().kind());
    case ProgressRole:
        return item->progress();
    default:
        return {};
    }
}

QHash<int, QByteArray> JobListModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(JobRole, "job");
    names.insert(ToolIDRole, "toolID");
    names.insert(StateRole, "state");
    names.insert(ProgressRole, "progress");
    return names;
}

void JobListModel::follow(Job* job)
{
    connect(job, &Job::stateChanged, this, [this, job] { jobChanged(job, {StateRole}); });
    connect(job, &Job::progressChanged, this, [this, job] { jobChanged(job, {ProgressRole}); });
    // Outputs, failures and the task show in rows without a role of their own.
    for (auto signal : {&Job::outputsChanged, &Job::failuresChanged, &Job::taskChanged})
        connect(job, signal, this, [this, job] { jobChanged(job, {}); });
}

void JobListModel::jobChanged(Job* job, const QList<int>& roles)
{
    const int row = rowOf(job);
    if (row >= 0)
        emit dataChanged(index(row), index(row), roles);
}

void JobListModel::followEngine()
{
    const QList<Job*>& now = m_engine.jobs();
    const QSet<Job*> kept(now.begin(), now.end());

    // Rows whose job left, removed in runs from the bottom up.
    for (int row = int(m_jobs.size()) - 1; row >= 0;) {
        if (kept.contains(m_jobs.at(row))) {
            --row;
            continue;
        }
        int first = row;
        while (first > 0 && !kept.contains(m_jobs.at(first - 1)))
            --first;
        beginRemoveRows({}, first, row);
        for (int i = first; i <= row; ++i)
            disconnect(m_jobs.at(i), nullptr, this, nullptr);
        m_jobs.remove(first, row - first + 1);
        endRemoveRows();
        row = first - 1;
    }

    // The engine keeps the order of the jobs that stay; anything else is a
    // new list altogether.
    const QSet<Job*> had(m_jobs.begin(), m_jobs.end());
    QList<Job*> survivors;
    for (Job* job : now)
        if (had.contains(job))
            survivors.append(job);
    // std::equal rather than ==: Qt's list comparison hands null data of
    // empty lists to memcmp.
    if (!std::equal(survivors.cbegin(), survivors.cend(), m_jobs.cbegin(), m_jobs.cend())) {
        beginResetModel();
        for (Job* job : std::as_const(m_jobs))
            disconnect(job, nullptr, this, nullptr);
        m_jobs = now;
        for (Job* job : std::as_const(m_jobs))
            follow(job);
        endResetModel();
        return;
    }

    // New jobs, inserted in runs at their places.
    for (int row = 0; row < now.size();) {
        if (had.contains(now.at(row))) {
            ++row;
            continue;
        }
        int last = row;
        while (last + 1 < now.size() && !had.contains(now.at(last + 1)))
            ++last;
        beginInsertRows({}, row, last);
        for (int i = row; i <= last; ++i) {
            m_jobs.insert(i, now.at(i));
            follow(now.at(i));
        }
        endInsertRows();
        row = last + 1;
    }
}

} // namespace orlentis
