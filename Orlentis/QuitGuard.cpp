/*
 * Takes a snapshot of running work, decides from it whether quitting needs a question, and words
 * that question. Once the quit is decided, cancelAndWait() cancels the jobs and waits for the
 * engine's active list to empty. The snapshot is not updated, so it can be out of date by the time
 * the user answers.
 */
#include "QuitGuard.h"
#include "OrlentisCore/NumberText.h"

#include "OrlentisCore/JobEngine.h"
#include "OrlentisUI/ToolModule.h"
#include "RecordingTool/RecordScreenTool.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace orlentis::QuitGuard {

BusyState busyState(const JobEngine& engine, const QList<ToolModule*>& modules)
{
    BusyState state;
    state.activeJobs = static_cast<int>(engine.activeJobs().size());
    for (ToolModule* tool : modules) {
        if (tool->isBusy())
            state.busyTools.append(tool->manifest().title);
        if (const auto* recorder = dynamic_cast<const RecordScreenTool*>(tool))
            state.recording = state.recording || recorder->hasRecording();
    }
    return state;
}

bool needsConfirmation(const BusyState& state)
{
    // A recording does not count by itself: `recording` only adds a sentence to explanation().
    return state.activeJobs > 0 || !state.busyTools.isEmpty();
}

QString explanation(const BusyState& state)
{
    QStringList parts;
    if (state.activeJobs == 1)
        parts.append(QCoreApplication::translate("QuitGuard", "%1 job is still running.").arg(wholeText(1)));
    else if (state.activeJobs > 1)
        parts.append(QCoreApplication::translate("QuitGuard", "%1 jobs are still running.").arg(wholeText(state.activeJobs)));
    if (!state.busyTools.isEmpty())
        parts.append(QCoreApplication::translate("QuitGuard", "%1 is busy.").arg(state.busyTools.join(", ")));
    if (state.recording)
        parts.append(QCoreApplication::translate("QuitGuard", "The recording will be stopped and saved."));
    if (state.activeJobs > 0)
        parts.append(QCoreApplication::translate("QuitGuard", "Quitting cancels the jobs; finished files are kept."));
    return parts.join(' ');
}

bool cancelAndWait(JobEngine& engine, int timeoutMs)
{
    for (Job* job : engine.activeJobs())
        job->cancel();
    QDeadlineTimer deadline(timeoutMs);
    // Events keep running during the wait, so other slots can be entered meanwhile; OrlentisApp
    // sets m_quitting beforehand to turn further quit requests away.
    while (!engine.activeJobs().isEmpty() && !deadline.hasExpired()) {
        QEventLoop loop;
        // Wakes the loop even if no job changes, so the deadline is checked about every 20 ms.
        // With `loop` as context, timer and connection end with each round.
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        QObject::connect(&engine, &JobEngine::activeJobsChanged, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // Asks the engine again, so a job started during the wait, which was not cancelled, also gives
    // false.
    return engine.activeJobs().isEmpty();
}

} // namespace orlentis::QuitGuard
