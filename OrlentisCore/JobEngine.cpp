#include "OrlentisCore/JobEngine.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <mutex>
#include <vector>

namespace orlentis {
namespace {

// Every change of a job is made on the main thread. Calls are posted to the
// application object, so they keep the order in which they were posted.
template <typename F>
void onMainThread(F&& f)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::forward<F>(f), Qt::QueuedConnection);
}

} // namespace

// One running batch: starts items from each item's completion, so waiting
// never holds a worker thread; a pool of any size makes progress.
struct JobEngine::Batch : std::enable_shared_from_this<Batch> {
    QPointer<Job> job;
    CancellationToken token;
    OutputPolicy policy;
    qsizetype count = 0;
    int maxConcurrency = 1;
    std::function<QString(qsizetype)> describe;
    std::function<Artifacts(qsizetype, const JobContext&)> perItem;
    QThreadPool* pool = nullptr;

    std::mutex scheduling;
    qsizetype next = 0;
    int running = 0;

    // Per-item fractions; reports that do not raise an item's fraction are ignored.
    std::mutex progressLock;
    std::vector<double> fractions;
    double sum = 0;

    void begin()
    {
        QPointer<Job> target = job;
        onMainThread([target] {
            if (target)
                target->setState(Job::State::running());
        });
        fractions.assign(static_cast<size_t>(count), 0.0);
        bool finished = false;
        {
            std::lock_guard lock(scheduling);
            const qsizetype wave = std::min<qsizetype>(count, std::max(1, maxConcurrency));
            for (qsizetype i = 0; i < wave; ++i)
                startNextLocked();
            finished = running == 0;
        }
        if (finished)
            finish();
    }

    void startNextLocked()
    {
        if (next >= count)
            return;
        const qsizetype index = next++;
        ++running;
        pool->start([self = shared_from_this(), index] { self->runItem(index); });
    }

    void runItem(qsizetype index)
    {
        JobContext context;
        context.output = policy;
        context.cancellation = token;
        std::weak_ptr<Batch> weak = weak_from_this();
        context.report = [weak, index](double fraction) {
            if (auto self = weak.lock())
                self->update(index, fraction);
        };

        if (!token.isCancelled()) {
            try {
                Artifacts artifacts = perItem(index, context);
                QPointer<Job> target = job;
                onMainThread([target, artifacts = std::move(artifacts)] {
                    if (target)
                        target->appendOutputs(artifacts);
                });
            } catch (const CancellationError&) {
                // Cancelling the job is no failure; an item that gave up on
                // its own is, or a batch of such items would end "succeeded"
                // with nothing done.
                if (!token.isCancelled())
                    recordFailure(index, QStringLiteral("Cancelled."));
            } catch (const std::exception& error) {
                recordFailure(index, localizedDescription(error));
            }
        }
        update(index, 1.0);

        bool finished = false;
        {
            std::lock_guard lock(scheduling);
            --running;
            if (!token.isCancelled())
                startNextLocked();
            finished = running == 0;
        }
        if (finished)
            finish();
    }

    void recordFailure(qsizetype index, const QString& message)
    {
        Job::ItemFailure failure{describe(index), message};
        QPointer<Job> target = job;
        onMainThread([target, failure] {
            if (target)
                target->appendFailure(failure);
        });
    }

    void update(qsizetype index, double fraction)
    {
        std::lock_guard lock(progressLock);
        if (index < 0 || index >= count)
            return;
        double& stored = fractions[static_cast<size_t>(index)];
        if (!(fraction > stored))
            return;
        sum += fraction - stored;
        stored = fraction;
        const double overall = std::clamp(sum / static_cast<double>(count), 0.0, 1.0);
        // Posted under the lock, so the job sees the figures in the order they
        // were computed and never ends on a stale one.
        QPointer<Job> target = job;
        onMainThread([target, overall] {
            if (target)
                target->setProgress(overall);
        });
    }

    void finish()
    {
        const bool cancelled = token.isCancelled();
        // Keeps the batch (and so its closures) alive until the job has ended.
        onMainThread([self = shared_from_this(), cancelled] {
            Job* target = self->job;
            if (!target)
                return;
            if (cancelled) {
                target->setState(Job::State::cancelled());
            } else if (self->count > 0 && target->failures().size() == self->count) {
                target->setState(Job::State::failed(QStringLiteral("All %1 items failed.").arg(self->count)));
            } else {
                target->setProgress(1.0);
                target->setState(Job::State::succeeded());
            }
        });
    }
};

JobEngine::JobEngine(const OutputPolicy& outputPolicy, QObject* parent)
    : QObject(parent)
    , m_outputPolicy(outputPolicy)
{
    // The engine does not limit how many jobs run; the pool only bounds threads
    // and items are never blocked waiting on one another.
    m_pool.setMaxThreadCount(std::max(64, QThread::idealThreadCount() * 4));
    m_pool.setExpiryTimeout(30000);
}

JobEngine::~JobEngine()
{
    for (Job* job : std::as_const(m_jobs))
        job->cancel();
    m_pool.waitForDone();
}

JobEngine& JobEngine::shared()
{
    static JobEngine* engine = new JobEngine(
        OutputPolicy(OutputPolicy::Destination::nextToInput(), OutputPolicy::defaultFolder()));
    return *engine;
}

QList<Job*> JobEngine::activeJobs() const
{
    QList<Job*> active;
    for (Job* job : m_jobs) {
        if (!job->state().isFinished())
            active.append(job);
    }
    return active;
}

void JobEngine::setOutputPolicy(const OutputPolicy& policy)
{
    if (m_outputPolicy == policy)
        return;
    m_outputPolicy = policy;
    emit outputPolicyChanged();
}

int JobEngine::defaultBatchConcurrency()
{
    return std::max(1, QThread::idealThreadCount() - 1);
}

Job* JobEngine::createJob(const QString& title, const QString& toolID)
{
    auto* job = new Job(title, toolID, this);
    connect(job, &Job::stateChanged, this, &JobEngine::activeJobsChanged);
    job->setTask(CancellationToken());
    m_jobs.prepend(job);
    emit jobsChanged();
    emit activeJobsChanged();
    return job;
}

Job* JobEngine::submit(const QString& title, const QString& toolID, const std::optional<OutputPolicy>& output, Work work)
{
    Job* job = createJob(title, toolID);
    const CancellationToken token = *job->m_task;
    QPointer<Job> weakJob = job;

    JobContext context;
    context.output = output.value_or(m_outputPolicy);
    context.cancellation = token;
    context.report = [weakJob](double fraction) {
        onMainThread([weakJob, fraction] {
            if (weakJob)
                weakJob->setProgress(fraction);
        });
    };

    m_pool.start([weakJob, token, context, work = std::move(work)] {
        onMainThread([weakJob] {
            if (weakJob)
                weakJob->setState(Job::State::running());
        });
        std::optional<Job::State> failure;
        Artifacts artifacts;
        try {
            artifacts = work(context);
        } catch (const CancellationError&) {
            failure = Job::State::cancelled();
        } catch (const std::exception& error) {
            failure = Job::State::failed(localizedDescription(error));
        }
        if (token.isCancelled())
            failure = Job::State::cancelled();
        onMainThread([weakJob, failure, artifacts = std::move(artifacts)] {
            if (!weakJob)
                return;
            if (failure) {
                weakJob->setState(*failure);
                return;
            }
            weakJob->setOutputs(artifacts);
            weakJob->setProgress(1.0);
            weakJob->setState(Job::State::succeeded());
        });
    });
    return job;
}

Job* JobEngine::submitBatchOfCount(const QString& title, const QString& toolID, qsizetype count,
    const std::optional<OutputPolicy>& output, int maxConcurrency,
    std::function<QString(qsizetype)> describe,
    std::function<Artifacts(qsizetype, const JobContext&)> perItem)
{
    Job* job = createJob(title, toolID);
    auto batch = std::make_shared<Batch>();
    batch->job = job;
    batch->token = *job->m_task;
    batch->policy = output.value_or(m_outputPolicy);
    batch->count = count;
    batch->maxConcurrency = std::max(1, maxConcurrency);
    batch->describe = std::move(describe);
    batch->perItem = std::move(perItem);
    batch->pool = &m_pool;
    m_pool.start([batch] { batch->begin(); });
    return job;
}

void JobEngine::clearFinished()
{
    QList<Job*> kept;
    QList<Job*> removed;
    for (Job* job : std::as_const(m_jobs))
        (job->state().isFinished() ? removed : kept).append(job);
    m_jobs = kept;
    emit jobsChanged();
    emit activeJobsChanged();
    for (Job* job : removed)
        job->deleteLater();
}

} // namespace orlentis
