// Runs all long work as observable jobs: single jobs and bounded batches,
// with progress, cancellation and per-item failures. One shared engine serves
// the application; it lives on the main thread and every change of its list
// or of a job happens there.
#pragma once

#include "OrlentisCore/Job.h"
#include "OrlentisCore/JobContext.h"
#include "OrlentisCore/ProcessMemory.h"

#include <QObject>
#include <QThreadPool>
#include <functional>
#include <memory>
#include <optional>

namespace orlentis {

// How much memory the process may hold while a batch runs, and what one item
// needs: an estimate made just before it starts (from a file's header, say).
// What the process holds when the batch starts counts against the budget;
// the running items share what is left, and an item that needs more than
// that runs alone.
template <typename Item>
struct BatchMemoryBudget {
    qint64 bytes = 0; // 0: no budget
    std::function<qint64(const Item&)> need;
    // What the process holds outside the batch's items: its resident size
    // unless told otherwise.
    std::function<qint64()> held = [] { return ProcessMemory::residentBytes(); };
};

class JobEngine : public QObject {
    Q_OBJECT

public:
    using Work = std::function<Artifacts(const JobContext&)>;

    explicit JobEngine(const OutputPolicy& outputPolicy, QObject* parent = nullptr);
    ~JobEngine() override;

    // The process-wide engine: next to input, falling back to ~/Downloads/Orlentis.
    static JobEngine& shared();

    // Newest first; jobs leave only through clearFinished().
    const QList<Job*>& jobs() const { return m_jobs; }
    // Queued and running jobs, in the order of jobs().
    QList<Job*> activeJobs() const;

    const OutputPolicy& outputPolicy() const { return m_outputPolicy; }
    void setOutputPolicy(const OutputPolicy& policy);

    // Starts `work` on a worker thread with a context for the given policy
    // (else the engine's policy as it is now) and returns the queued job.
    Job* submit(const QString& title, const QString& toolID, const std::optional<OutputPolicy>& output, Work work);

    // Runs `perItem` for every item, at most `maxConcurrency` at a time, in
    // list order; a new item starts only when another has finished and the
    // job is not cancelled. Outputs and failures gather in finishing order.
    template <typename Item>
    Job* submitBatch(const QString& title, const QString& toolID, const QList<Item>& items,
        const std::optional<OutputPolicy>& output, int maxConcurrency,
        std::function<QString(const Item&)> describe,
        std::function<Artifacts(const Item&, const JobContext&)> perItem)
    {
        return submitBatch<Item>(title, toolID, items, output, maxConcurrency, BatchMemoryBudget<Item> {},
            std::move(describe), std::move(perItem));
    }

    // The same, and the next item also waits until its need fits in what the
    // process and the running items leave of the memory budget; with none
    // running it starts whatever it needs, so a batch always ends.
    template <typename Item>
    Job* submitBatch(const QString& title, const QString& toolID, const QList<Item>& items,
        const std::optional<OutputPolicy>& output, int maxConcurrency, BatchMemoryBudget<Item> memory,
        std::function<QString(const Item&)> describe,
        std::function<Artifacts(const Item&, const JobContext&)> perItem)
    {
        auto shared = std::make_shared<const QList<Item>>(items);
        std::function<qint64(qsizetype)> need;
        if (memory.bytes > 0 && memory.need)
            need = [shared, estimate = std::move(memory.need)](qsizetype i) { return estimate(shared->at(i)); };
        return submitBatchOfCount(
            title, toolID, items.size(), output, maxConcurrency, memory.bytes, std::move(memory.held), std::move(need),
            [shared, describe = std::move(describe)](qsizetype i) { return describe(shared->at(i)); },
            [shared, perItem = std::move(perItem)](qsizetype i, const JobContext& context) {
                return perItem(shared->at(i), context);
            });
    }

    // Removes every finished job, keeping the order of the others.
    void clearFinished();

    // max(1, cores - 1): the usual width of a file batch.
    static int defaultBatchConcurrency();

signals:
    void jobsChanged();
    void outputPolicyChanged();
    // Whenever jobs() changes or any job's state changes.
    void activeJobsChanged();

private:
    struct Batch;
    class PendingUpdates;
    Job* createJob(const QString& title, const QString& toolID);
    Job* submitBatchOfCount(const QString& title, const QString& toolID, qsizetype count,
        const std::optional<OutputPolicy>& output, int maxConcurrency, qint64 memoryBudget,
        std::function<qint64()> held, std::function<qint64(qsizetype)> need, std::function<QString(qsizetype)> describe,
        std::function<Artifacts(qsizetype, const JobContext&)> perItem);

    QList<Job*> m_jobs;
    OutputPolicy m_outputPolicy;
    QThreadPool m_pool;
};

} // namespace orlentis
