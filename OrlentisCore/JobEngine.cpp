#include "OrlentisCore/JobEngine.h"
#include "OrlentisCore/NumberText.h"

#include "OrlentisCore/MainThread.h"
#include "OrlentisCore/ProcessMemory.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace orlentis {
namespace {

// A batch whose every item failed: "All 3 items failed.", and for a batch of
// one, whose failure line follows, "The item failed.".
QString allFailedMessage(qsizetype count)
{
    if (count == 1)
        return QStringLiteral("The item failed.");
    return QStringLiteral("All %1 items failed.").arg(wholeText(count));
}

} // namespace

// What a job's workers have told it that the main thread has not yet seen:
// the newest progress figure, and outputs and item failures in the order
// they came. At most one post to the main thread is pending per job; it
// carries whatever has gathered by the time it runs, so a batch of a hundred
// thousand tiny items costs a handful of posts rather than one per report.
class JobEngine::PendingUpdates : public std::enable_shared_from_this<PendingUpdates> {
public:
    explicit PendingUpdates(QPointer<Job> job)
        : m_job(std::move(job))
    {
    }

    void setProgress(double fraction)
    {
        std::lock_guard lock(m_lock);
        m_progress = fraction;
        scheduleLocked();
    }

    void appendOutputs(Artifacts artifacts)
    {
        if (artifacts.isEmpty())
            return;
        std::lock_guard lock(m_lock);
        m_outputs.append(std::move(artifacts));
        scheduleLocked();
    }

    void appendFailure(Job::ItemFailure failure)
    {
        std::lock_guard lock(m_lock);
        m_failures.append(std::move(failure));
        scheduleLocked();
    }

    // Main thread: hands everything gathered so far to the job.
    void deliver()
    {
        Artifacts outputs;
        QList<Job::ItemFailure> failures;
        std::optional<double> progress;
        {
            std::lock_guard lock(m_lock);
            m_posted = false;
            outputs.swap(m_outputs);
            failures.swap(m_failures);
            progress = std::exchange(m_progress, std::nullopt);
        }
        Job* job = m_job.data();
        if (!job)
            return;
        if (!outputs.isEmpty())
            job->appendOutputs(outputs);
        for (const Job::ItemFailure& failure : std::as_const(failures))
            job->appendFailure(failure);
        if (progress)
            job->setProgress(*progress);
    }

private:
    void scheduleLocked()
    {
        if (m_posted)
            return;
        m_posted = true;
        postToMainThread([self = shared_from_this()] { self->deliver(); });
    }

    const QPointer<Job> m_job;
    std::mutex m_lock;
    bool m_posted = false;
    std::optional<double> m_progress;
    Artifacts m_outputs;
    QList<Job::ItemFailure> m_failures;
};

// One running batch: a worker that finishes an item takes the next, so
// waiting never holds a worker thread; a pool of any size makes progress.
struct JobEngine::Batch : std::enable_shared_from_this<Batch> {
    QPointer<Job> job;
    std::shared_ptr<PendingUpdates> updates;
    CancellationToken token;
    OutputPolicy policy;
    qsizetype count = 0;
    int maxConcurrency = 1;
    // Bytes the process may hold while the batch runs, what it holds
    // outside the items, and each item's estimate; without an estimate
    // there is no budget.
    qint64 memoryBudget = 0;
    std::function<qint64()> held;
    std::function<qint64(qsizetype)> need;
    std::function<QString(qsizetype)> describe;
    std::function<Artifacts(qsizetype, const JobContext&)> perItem;
    QThreadPool* pool = nullptr;

    std::mutex scheduling;
    qsizetype next = 0;
    // Workers that hold an item; each holds its slot until it leaves.
    int running = 0;
    // What the budget leaves the items once the process's own memory is
    // counted, read when the batch starts; and the needs of the items
    // started and not yet finished.
    qint64 room = 0;
    qint64 needed = 0;
    // Set once an item has had to wait for memory rather than for a worker.
    std::atomic<bool> waitedForMemory = false;
    // Each item's estimate once made; −1 before.
    std::vector<qint64> needs;

    // Per-item fractions; reports that do not raise an item's fraction are ignored.
    std::mutex progressLock;
    std::vector<double> fractions;
    double sum = 0;

    void begin()
    {
        postToMainThread(job, [](Job& target) { target.setState(Job::State::running()); });
        fractions.assign(static_cast<size_t>(count), 0.0);
        bool finished = false;
        {
            std::unique_lock lock(scheduling);
            needs.assign(static_cast<size_t>(count), need ? -1 : 0);
            // What the process holds is read once the first estimate is made:
            // making it may start the libraries that the items use.
            estimateNextLocked(lock);
            if (need)
                room = memoryBudget - (held ? std::max<qint64>(0, held()) : 0);
            while (estimateNextLocked(lock), mayStartNextLocked(running)) {
                ++running;
                pool->start([self = shared_from_this(), index = claimNextLocked()] { self->runFrom(index); });
            }
            finished = running == 0;
        }
        if (finished)
            finish();
    }

    // Makes sure the next item's need is known, estimating it with the lock
    // released: an estimate may read a file.
    void estimateNextLocked(std::unique_lock<std::mutex>& lock)
    {
        while (next < count && needs[size_t(next)] < 0 && !token.isCancelled()) {
            const qsizetype index = next;
            lock.unlock();
            const qint64 estimate = std::max<qint64>(0, need(index));
            lock.lock();
            // Another worker may have estimated it meanwhile, and started it.
            if (needs[size_t(index)] < 0)
                needs[size_t(index)] = estimate;
        }
    }

    // Whether the next item may start beside `others` running ones: within
    // the concurrency, and within the budget unless it would run alone.
    bool mayStartNextLocked(int others)
    {
        if (token.isCancelled() || next >= count || others >= maxConcurrency)
            return false;
        if (others == 0 || !need || needed + needs[size_t(next)] <= room)
            return true;
        waitedForMemory = true;
        return false;
    }

    qsizetype claimNextLocked()
    {
        const qsizetype index = next++;
        needed += needs[size_t(index)];
        return index;
    }

    // Runs items on this worker for as long as there are any: handing each
    // one to the pool on its own would wake a thread per item. An item that
    // ends may make room for several: the others go to the pool.
    void runFrom(qsizetype index)
    {
        for (;;) {
            runItem(index);
            // The budget counts an item's memory as gone once it has ended,
            // but the C library keeps part of it in this thread's pool: where
            // items wait for memory, it goes back before the next is weighed.
            if (waitedForMemory)
                ProcessMemory::returnFreedMemory();
            std::optional<qsizetype> mine;
            bool finished = false;
            {
                std::unique_lock lock(scheduling);
                needed -= needs[size_t(index)];
                // Until it takes another item, this worker's slot is free.
                while (estimateNextLocked(lock), mayStartNextLocked(mine ? running : running - 1)) {
                    if (!mine) {
                        mine = claimNextLocked();
                        continue;
                    }
                    ++running;
                    pool->start([self = shared_from_this(), claimed = claimNextLocked()] { self->runFrom(claimed); });
                }
                if (!mine) {
                    --running;
                    finished = running == 0;
                }
            }
            if (mine) {
                index = *mine;
                continue;
            }
            if (finished)
                finish();
            return;
        }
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
                updates->appendOutputs(perItem(index, context));
            } catch (const CancellationError&) {
                // Cancelling the job is no failure; an item that gave up on
                // its own is, or a batch of such items would end "succeeded"
                // with nothing done.
                if (!token.isCancelled())
                    recordFailure(index, QStringLiteral("Cancelled."));
            } catch (const std::exception& error) {
                recordFailure(index, localizedDescription(error), failureDetails(error));
            }
        }
        update(index, 1.0);
    }

    void recordFailure(qsizetype index, const QString& message, const QString& details = {})
    {
        updates->appendFailure(Job::ItemFailure {describe(index), message, details});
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
        // Handed over under the lock, so the job sees the figures in the
        // order they were computed and never ends on a stale one.
        updates->setProgress(overall);
    }

    void finish()
    {
        const bool cancelled = token.isCancelled();
        // Keeps the batch (and so its closures) alive until the job has ended.
        postToMainThread([self = shared_from_this(), cancelled] {
            self->updates->deliver();
            Job* target = self->job;
            if (!target)
                return;
            if (cancelled) {
                target->setState(Job::State::cancelled());
            } else if (self->count > 0 && target->failures().size() == self->count) {
                target->setState(Job::State::failed(allFailedMessage(self->count)));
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
    auto updates = std::make_shared<PendingUpdates>(weakJob);

    JobContext context;
    context.output = output.value_or(m_outputPolicy);
    context.cancellation = token;
    context.report = [updates](double fraction) { updates->setProgress(fraction); };

    m_pool.start([weakJob, updates, token, context, work = std::move(work)] {
        postToMainThread(weakJob, [](Job& target) { target.setState(Job::State::running()); });
        std::optional<Job::State> failure;
        Artifacts artifacts;
        try {
            artifacts = work(context);
        } catch (const CancellationError&) {
            failure = Job::State::cancelled();
        } catch (const std::exception& error) {
            failure = Job::State::failed(localizedDescription(error), failureDetails(error));
        }
        if (token.isCancelled())
            failure = Job::State::cancelled();
        postToMainThread([weakJob, updates, failure, artifacts = std::move(artifacts)] {
            updates->deliver();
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
    const std::optional<OutputPolicy>& output, int maxConcurrency, qint64 memoryBudget,
    std::function<qint64()> held, std::function<qint64(qsizetype)> need, std::function<QString(qsizetype)> describe,
    std::function<Artifacts(qsizetype, const JobContext&)> perItem)
{
    Job* job = createJob(title, toolID);
    auto batch = std::make_shared<Batch>();
    batch->job = job;
    batch->updates = std::make_shared<PendingUpdates>(job);
    batch->token = *job->m_task;
    batch->policy = output.value_or(m_outputPolicy);
    batch->count = count;
    batch->maxConcurrency = std::max(1, maxConcurrency);
    batch->memoryBudget = memoryBudget;
    batch->held = std::move(held);
    batch->need = std::move(need);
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
