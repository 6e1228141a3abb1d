// The engine's jobs as an item model, newest first: one row per job, rows
// inserted and removed as the engine's list changes and changed in place
// when a job reports progress or a new state. One model per engine serves
// every view of jobs (the job lists, Home's recent activity, the tray panel);
// views narrow it with a JobFilterModel.
#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QPointer>

namespace orlentis {

class Job;
class JobEngine;

class JobListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        JobRole = Qt::UserRole + 1, // the Job*, as a QObject*
        ToolIDRole,
        StateRole, // Job::State::Kind as int
        ProgressRole,
    };

    explicit JobListModel(JobEngine& engine, QObject* parent = nullptr);
    ~JobListModel() override;

    // The model of `engine`, made on first use and owned by the engine.
    static JobListModel& of(JobEngine& engine);

    JobEngine& engine() const { return m_engine; }
    Job* job(int row) const;
    Job* job(const QModelIndex& index) const;
    // The row of `job`, or -1.
    int rowOf(const Job* job) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    void followEngine();
    void follow(Job* job);
    void jobChanged(Job* job, const QList<int>& roles);

    JobEngine& m_engine;
    QList<Job*> m_jobs;
};

} // namespace orlentis
