// One submitted piece of work as users and views see it. Lives on the main
// thread; only the job engine changes its state, progress, outputs and failures.
#pragma once

#include "OrlentisCore/Artifact.h"
#include "OrlentisCore/Cancellation.h"

#include <QDateTime>
#include <QObject>
#include <QUuid>
#include <optional>

namespace orlentis {

class JobEngine;

class Job : public QObject {
    Q_OBJECT
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)

public:
    class State {
    public:
        enum class Kind { queued,
            running,
            succeeded,
            failed,
            cancelled };

        State() = default;
        static State queued() { return State(Kind::queued); }
        static State running() { return State(Kind::running); }
        static State succeeded() { return State(Kind::succeeded); }
        // `details`: the library's or the system's reason behind the message.
        static State failed(const QString& message, const QString& details = {})
        {
            State state(Kind::failed, message);
            state.m_details = details;
            return state;
        }
        static State cancelled() { return State(Kind::cancelled); }

        Kind kind() const { return m_kind; }
        // The failure message; empty for every other state.
        const QString& message() const { return m_message; }
        // What the library underneath said of the failure; often empty.
        const QString& details() const { return m_details; }
        bool isFinished() const { return m_kind == Kind::succeeded || m_kind == Kind::failed || m_kind == Kind::cancelled; }
        bool operator==(const State& other) const = default;

    private:
        explicit State(Kind kind, QString message = {})
            : m_kind(kind)
            , m_message(std::move(message))
        {
        }
        Kind m_kind = Kind::queued;
        QString m_message;
        QString m_details;
    };

    struct ItemFailure {
        QString item;
        QString message;
        // The library's reason behind the message, when one was given.
        QString details = {};
        bool operator==(const ItemFailure& other) const = default;
    };

    Job(const QString& title, const QString& toolID, QObject* parent = nullptr);
    ~Job() override;

    QUuid id() const { return m_id; }
    const QString& title() const { return m_title; }
    const QString& toolID() const { return m_toolID; }
    const QDateTime& createdAt() const { return m_createdAt; }
    const State& state() const { return m_state; }
    double progress() const { return m_progress; }
    const Artifacts& outputs() const { return m_outputs; }
    const QList<ItemFailure>& failures() const { return m_failures; }

    // Requests cancellation of the job's work when it has started; the job
    // ends as cancelled when its work ends. Does nothing without a task.
    void cancel();
    bool hasTask() const { return m_task.has_value(); }

signals:
    void stateChanged();
    void progressChanged();
    void outputsChanged();
    void failuresChanged();
    void taskChanged();

private:
    friend class JobEngine;
    friend class JobTestAccess;
    // Equal values are stored silently.
    void setState(const State& state);
    void setProgress(double progress);
    void setOutputs(const Artifacts& outputs);
    void appendOutputs(const Artifacts& outputs); // always notifies
    void appendFailure(const ItemFailure& failure);
    void setTask(const CancellationToken& task);

    const QUuid m_id;
    const QString m_title;
    const QString m_toolID;
    const QDateTime m_createdAt;
    State m_state;
    double m_progress = 0;
    Artifacts m_outputs;
    QList<ItemFailure> m_failures;
    std::optional<CancellationToken> m_task;
};

} // namespace orlentis
