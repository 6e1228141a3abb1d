/*
 * Holds what is known of one job and signals changes to it. The setters stay silent when the value
 * is the same, while the append methods signal on each call.
 */
#include "OrlentisCore/Job.h"

namespace orlentis {

Job::Job(const QString& title, const QString& toolID, QObject* parent)
    : QObject(parent)
    , m_id(QUuid::createUuid())
    , m_title(title)
    , m_toolID(toolID)
    , m_createdAt(QDateTime::currentDateTime())
{
}

Job::~Job() = default;

void Job::cancel()
{
    // Only asks the work to stop: the state stays as it is until JobEngine sets it once the work
    // has ended.
    if (m_task)
        m_task->cancel();
}

void Job::setState(const State& state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged();
}

void Job::setProgress(double progress)
{
    if (m_progress == progress)
        return;
    m_progress = progress;
    emit progressChanged();
}

void Job::setOutputs(const Artifacts& outputs)
{
    if (m_outputs == outputs)
        return;
    m_outputs = outputs;
    emit outputsChanged();
}

void Job::appendOutputs(const Artifacts& outputs)
{
    // Batches add outputs here as items end; JobEngine::submit replaces the whole list through
    // setOutputs.
    m_outputs.append(outputs);
    emit outputsChanged();
}

void Job::appendFailure(const ItemFailure& failure)
{
    m_failures.append(failure);
    emit failuresChanged();
}

void Job::setTask(const CancellationToken& task)
{
    if (m_task && *m_task == task)
        return;
    m_task = task;
    emit taskChanged();
}

} // namespace orlentis
