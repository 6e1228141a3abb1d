// The job engine: single jobs, batches, progress, cancellation, the job list.
#include "OrlentisCore/JobEngine.h"

#include "testsupport/TestSupport.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace orlentis {
namespace {

using orlentis::testing::waitUntil;

struct PlainFailure : Error {
    explicit PlainFailure(const QString& message)
        : Error(message)
    {
    }
};

// A gate that work waits on until the test opens it.
class Gate {
public:
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    void wait()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

// Opens the gate when the test leaves, also through a failed assertion, so
// the engine's workers never wait for ever.
struct OpenOnExit {
    Gate& gate;
    ~OpenOnExit() { gate.open(); }
};

OutputPolicy policyFor(const QString& folder)
{
    return OutputPolicy(OutputPolicy::Destination::inFolder(folder), folder);
}

bool finished(Job* job)
{
    return waitUntil([job] { return job->state().isFinished(); });
}

Artifact textArtifact(const QString& text)
{
    return Artifact {ArtifactKind::text, std::nullopt, text, std::nullopt};
}

class JobEngineTest : public ::testing::Test {
protected:
    JobEngine engine {policyFor("/tmp/engine")};
};

// Batches whose items succeed or throw, by item value.
TEST_F(JobEngineTest, BatchOutcomes)
{
    enum Outcome { ok,
        fails,
        givesUp };
    struct Case {
        const char* name;
        QList<int> items; // item values are Outcomes
        Job::State state;
        int outputs;
        QStringList failureMessages;
        double progress;
    };
    const std::vector<Case> cases {
        {"empty", {}, Job::State::succeeded(), 0, {}, 1.0},
        {"one failing", {fails}, Job::State::failed("The item failed."), 0, {"bad item"}, -1},
        {"three failing", {fails, fails, fails}, Job::State::failed("All 3 items failed."), 0,
            {"bad item", "bad item", "bad item"}, -1},
        {"one of three failing", {ok, fails, ok}, Job::State::succeeded(), 2, {"bad item"}, 1.0},
        // Items that give up on their own without the job being cancelled are
        // failures, so a batch of them cannot pass for a success.
        {"every item gives up", {givesUp, givesUp, givesUp}, Job::State::failed("All 3 items failed."), 0,
            {"Cancelled.", "Cancelled.", "Cancelled."}, -1},
        {"one gives up", {ok, givesUp}, Job::State::succeeded(), 1, {"Cancelled."}, 1.0},
    };
    for (const Case& c : cases) {
        Job* job = engine.submitBatch<int>(
            "batch", "test.tool", c.items, std::nullopt, 2,
            [](const int& item) { return QString("item %1").arg(item); },
            [](const int& item, const JobContext&) -> Artifacts {
                if (item == fails)
                    throw PlainFailure("bad item");
                if (item == givesUp)
                    throw CancellationError();
                return {textArtifact("done")};
            });
        ASSERT_TRUE(finished(job)) << c.name;
        EXPECT_EQ(job->state(), c.state) << c.name;
        EXPECT_EQ(job->outputs().size(), c.outputs) << c.name;
        QStringList messages;
        for (const auto& failure : job->failures())
            messages << failure.message;
        EXPECT_EQ(messages, c.failureMessages) << c.name;
        if (c.progress >= 0) {
            EXPECT_EQ(job->progress(), c.progress) << c.name;
        }
    }
}

TEST_F(JobEngineTest, FailureNamesTheItem)
{
    Job* job = engine.submitBatch<QString>(
        "batch", "t", {"a.png", "b.png"}, std::nullopt, 1,
        [](const QString& name) { return name; },
        [](const QString& name, const JobContext&) -> Artifacts {
            if (name == "b.png")
                throw PlainFailure("The file is damaged.");
            return {};
        });
    ASSERT_TRUE(finished(job));
    ASSERT_EQ(job->failures().size(), 1);
    EXPECT_EQ(job->failures().first(), (Job::ItemFailure {"b.png", "The file is damaged."}));
}

TEST_F(JobEngineTest, ItemFailureKeepsTheLibrarysReasonBesideTheMessage)
{
    Job* job = engine.submitBatch<QString>(
        "batch", "t", {"cut.jpg"}, std::nullopt, 1,
        [](const QString& name) { return name; },
        [](const QString&, const JobContext&) -> Artifacts {
            throw Error("Not a readable image.", "VipsJpeg: Premature end of input file");
        });
    ASSERT_TRUE(finished(job));
    ASSERT_EQ(job->failures().size(), 1);
    EXPECT_EQ(job->failures().first(),
        (Job::ItemFailure {"cut.jpg", "Not a readable image.", "VipsJpeg: Premature end of input file"}));
}

TEST_F(JobEngineTest, BatchNeverRunsMoreThanMaxConcurrency)
{
    struct Case {
        int items;
        int maxConcurrency;
    };
    for (const Case c : std::vector<Case> {{5, 2}, {12, 3}, {3, 8}, {40, 1}}) {
        const int wave = std::min(c.items, c.maxConcurrency);
        std::atomic<int> running {0};
        std::atomic<int> peak {0};
        std::mutex orderLock;
        std::condition_variable waveChanged;
        bool waveMet = false;
        QList<int> startOrder;
        QList<int> items;
        for (int i = 0; i < c.items; ++i)
            items << i;
        Job* job = engine.submitBatch<int>(
            "b", "t", items, std::nullopt, c.maxConcurrency,
            [](const int& i) { return QString::number(i); },
            [&](const int& i, const JobContext&) -> Artifacts {
                const int now = ++running;
                int seen = peak.load();
                while (now > seen && !peak.compare_exchange_weak(seen, now)) { }
                {
                    // The first items wait until a whole wave runs at once, so
                    // that a busy machine that is slow to start threads still
                    // reaches the bound; an engine that ignores it starts more
                    // items meanwhile, and after it.
                    std::unique_lock lock(orderLock);
                    startOrder << i;
                    if (now >= wave)
                        waveMet = true;
                    waveChanged.notify_all();
                    if (!waveChanged.wait_for(lock, std::chrono::seconds(10), [&] { return waveMet; }))
                        waveMet = true; // never reached: the peak below says so, once
                }
                QThread::msleep(5);
                --running;
                return {};
            });
        ASSERT_TRUE(finished(job));
        EXPECT_EQ(job->state(), Job::State::succeeded());
        EXPECT_EQ(peak.load(), std::min(c.items, c.maxConcurrency)) << c.items << "/" << c.maxConcurrency;
        // Items are started in list order; one at a time, they also run in it.
        if (c.maxConcurrency == 1) {
            EXPECT_EQ(startOrder, items);
        }
    }
}

// Items whose estimated needs do not fit together in what the process
// leaves of the budget never run together; one that needs more than that
// still runs, alone.
TEST_F(JobEngineTest, BatchRunsItemsWithinItsMemoryBudget)
{
    struct Case {
        const char* name;
        QList<qint64> needs;
        qint64 budget;
        int maxConcurrency;
        int expectedPeakItems; // how many run at once at the most
        qint64 held = 0; // what the process holds outside the items
    };
    const Case cases[] = {
        {"two of four fit", {300, 300, 300, 300, 300, 300}, 700, 4, 2},
        {"small ones fill the room", {100, 100, 100, 100, 100, 100}, 450, 6, 4},
        {"the concurrency still bounds", {10, 10, 10, 10, 10}, 1000, 2, 2},
        {"one larger than the budget runs alone", {100, 100, 5000, 100, 100}, 500, 4, 2},
        {"a batch of only too-large items", {900, 900, 900}, 500, 3, 1},
        {"what the process holds leaves room for one", {300, 300, 300, 300}, 1000, 4, 1, 500},
        {"what the process holds leaves room for two", {100, 100, 100, 100, 100}, 1000, 4, 2, 750},
        {"the process alone exceeds the budget", {10, 10, 10}, 100, 3, 1, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mutex lock;
        qint64 inUse = 0, peakInUse = 0;
        int running = 0, peakRunning = 0;
        QList<int> items;
        for (int i = 0; i < c.needs.size(); ++i)
            items << i;
        Job* job = engine.submitBatch<int>(
            "b", "t", items, std::nullopt, c.maxConcurrency,
            BatchMemoryBudget<int> {c.budget, [&](const int& i) { return c.needs.at(i); }, [&] { return c.held; }},
            [](const int& i) { return QString::number(i); },
            [&](const int& i, const JobContext&) -> Artifacts {
                {
                    std::lock_guard guard(lock);
                    inUse += c.needs.at(i);
                    ++running;
                    peakRunning = std::max(peakRunning, running);
                    // Items that run beside others fit in the budget together.
                    if (running > 1)
                        peakInUse = std::max(peakInUse, inUse);
                }
                // Long enough that an engine ignoring the budget starts more.
                QThread::msleep(30);
                std::lock_guard guard(lock);
                inUse -= c.needs.at(i);
                --running;
                return {textArtifact(QString::number(i))};
            });
        ASSERT_TRUE(finished(job));
        EXPECT_EQ(job->state(), Job::State::succeeded());
        EXPECT_EQ(job->outputs().size(), c.needs.size());
        EXPECT_LE(peakInUse, std::max<qint64>(0, c.budget - c.held));
        EXPECT_EQ(peakRunning, c.expectedPeakItems);
    }
}

// Unless told otherwise, the budget counts the process's resident size: a
// budget 64 MiB above it has room for one item of 40 MiB at a time.
TEST_F(JobEngineTest, BatchBudgetCountsTheProcessResidentSize)
{
    constexpr qint64 mib = qint64(1) << 20;
    std::mutex lock;
    int running = 0, peakRunning = 0;
    Job* job = engine.submitBatch<int>(
        "b", "t", {0, 1, 2, 3}, std::nullopt, 4,
        BatchMemoryBudget<int> {ProcessMemory::residentBytes() + 64 * mib, [](const int&) { return 40 * mib; }},
        [](const int& i) { return QString::number(i); },
        [&](const int& i, const JobContext&) -> Artifacts {
            {
                std::lock_guard guard(lock);
                peakRunning = std::max(peakRunning, ++running);
            }
            QThread::msleep(30);
            std::lock_guard guard(lock);
            --running;
            return {textArtifact(QString::number(i))};
        });
    ASSERT_TRUE(finished(job));
    EXPECT_EQ(job->outputs().size(), 4);
    EXPECT_EQ(peakRunning, 1);
}

TEST_F(JobEngineTest, CancellingABatchStopsFurtherItems)
{
    Gate release;
    OpenOnExit openOnExit {release};
    std::atomic<int> started {0};
    QList<int> items {0, 1, 2, 3, 4, 5};
    Job* job = engine.submitBatch<int>(
        "b", "t", items, std::nullopt, 2,
        [](const int& i) { return QString::number(i); },
        [&](const int& i, const JobContext& context) -> Artifacts {
            ++started;
            if (i == 0)
                return {textArtifact("first")};
            release.wait();
            context.checkCancellation();
            return {textArtifact("late")};
        });
    // Item 0 finished and item 2 took its place beside item 1.
    const bool twoWaiting = waitUntil([&] { return started.load() == 3 && job->outputs().size() == 1; });
    job->cancel();
    release.open();
    ASSERT_TRUE(twoWaiting);
    ASSERT_TRUE(finished(job));
    EXPECT_EQ(job->state(), Job::State::cancelled());
    EXPECT_EQ(started.load(), 3); // nothing started after the cancel
    EXPECT_EQ(job->outputs().size(), 1);
    EXPECT_TRUE(job->failures().isEmpty());
}

TEST_F(JobEngineTest, BatchProgressAveragesItems)
{
    Gate release;
    OpenOnExit openOnExit {release};
    std::atomic<int> waiting {0};
    Job* job = engine.submitBatch<int>(
        "b", "t", {0, 1, 2, 3}, std::nullopt, 4,
        [](const int& i) { return QString::number(i); },
        [&](const int& i, const JobContext& context) -> Artifacts {
            if (i == 0)
                return {};
            if (i == 1) {
                context.progress(0.5);
                context.progress(0.3); // a lower report never lowers the item
            }
            ++waiting;
            release.wait();
            return {};
        });
    ASSERT_TRUE(waitUntil([&] { return waiting.load() == 3 && job->progress() == 0.375; }));
    release.open();
    ASSERT_TRUE(finished(job));
    EXPECT_EQ(job->progress(), 1.0);
}

TEST_F(JobEngineTest, SingleJobSucceeds)
{
    Job* job = engine.submit("one", "t", std::nullopt, [](const JobContext& context) {
        context.progress(0.5);
        return Artifacts {textArtifact("result")};
    });
    EXPECT_EQ(job->state(), Job::State::queued());
    EXPECT_EQ(engine.jobs().first(), job);
    ASSERT_TRUE(finished(job));
    EXPECT_EQ(job->state(), Job::State::succeeded());
    EXPECT_EQ(job->progress(), 1.0);
    EXPECT_EQ(job->outputs(), Artifacts {textArtifact("result")});
}

TEST_F(JobEngineTest, SingleJobFailureKeepsLastProgress)
{
    Job* job = engine.submit("one", "t", std::nullopt, [](const JobContext& context) -> Artifacts {
        context.progress(0.4);
        throw PlainFailure("The movie could not be read.");
    });
    ASSERT_TRUE(finished(job));
    EXPECT_EQ(job->state(), Job::State::failed("The movie could not be read."));
    EXPECT_TRUE(job->outputs().isEmpty());
    EXPECT_EQ(job->progress(), 0.4);
}

TEST_F(JobEngineTest, CancelledSingleJobDropsItsResult)
{
    Gate release;
    OpenOnExit openOnExit {release};
    std::atomic<bool> started {false};
    Job* job = engine.submit("one", "t", std::nullopt, [&](const JobContext&) {
        started = true;
        release.wait(); // ignores cancellation
        return Artifacts {textArtifact("ignored")};
    });
    ASSERT_TRUE(waitUntil([&] { return started.load(); }));
    job->cancel();
    release.open();
    ASSERT_TRUE(finished(job));
    EXPECT_EQ(job->state(), Job::State::cancelled());
    EXPECT_TRUE(job->outputs().isEmpty());
}

TEST_F(JobEngineTest, JobCancelledWhileQueuedStillPassesThroughRunning)
{
    QList<Job::State> seen;
    // The work waits for the cancel: a worker that got to it first must not
    // finish it before the cancel is asked (it would rightly succeed then).
    // The cancel comes while the job is queued, as the main thread sees it.
    Gate cancelled;
    OpenOnExit openOnExit {cancelled};
    Job* job = engine.submit("one", "t", std::nullopt, [&](const JobContext& context) {
        cancelled.wait();
        context.checkCancellation();
        return Artifacts {};
    });
    QObject::connect(job, &Job::stateChanged, [&] { seen << job->state(); });
    ASSERT_EQ(job->state(), Job::State::queued());
    job->cancel();
    cancelled.open();
    ASSERT_TRUE(finished(job));
    EXPECT_EQ(seen, (QList<Job::State> {Job::State::running(), Job::State::cancelled()}));
}

TEST_F(JobEngineTest, PolicyIsFixedAtSubmission)
{
    OutputPolicy seenByDefault;
    OutputPolicy seenByExplicit;
    Gate release;
    OpenOnExit openOnExit {release};
    Job* a = engine.submit("a", "t", std::nullopt, [&](const JobContext& context) {
        release.wait();
        seenByDefault = context.output;
        return Artifacts {};
    });
    Job* b = engine.submit("b", "t", policyFor("/tmp/explicit"), [&](const JobContext& context) {
        seenByExplicit = context.output;
        return Artifacts {};
    });
    EXPECT_EQ(engine.outputPolicy(), policyFor("/tmp/engine"));
    engine.setOutputPolicy(policyFor("/tmp/changed"));
    release.open();
    ASSERT_TRUE(finished(a) && finished(b));
    EXPECT_EQ(seenByDefault, policyFor("/tmp/engine"));
    EXPECT_EQ(seenByExplicit, policyFor("/tmp/explicit"));
}

TEST_F(JobEngineTest, ClearFinishedKeepsActiveJobsInOrder)
{
    Gate release;
    OpenOnExit openOnExit {release};
    auto blocking = [&](const JobContext&) {
        release.wait();
        return Artifacts {};
    };
    Job* failed = engine.submit("failed", "t", std::nullopt, [](const JobContext&) -> Artifacts {
        throw PlainFailure("no");
    });
    ASSERT_TRUE(finished(failed));
    Job* queuedOrRunning = engine.submit("second", "t", std::nullopt, blocking);
    Job* succeeded = engine.submit("succeeded", "t", std::nullopt, [](const JobContext&) { return Artifacts {}; });
    ASSERT_TRUE(finished(succeeded));
    Job* running = engine.submit("running", "t", std::nullopt, blocking);

    EXPECT_EQ(engine.activeJobs(), (QList<Job*> {running, queuedOrRunning}));
    QSignalSpy changes(&engine, &JobEngine::jobsChanged);
    engine.clearFinished();
    EXPECT_EQ(engine.jobs(), (QList<Job*> {running, queuedOrRunning}));
    engine.clearFinished(); // notifies even when nothing goes
    EXPECT_EQ(changes.count(), 2);

    release.open();
    ASSERT_TRUE(finished(running) && finished(queuedOrRunning));
    EXPECT_TRUE(engine.activeJobs().isEmpty());
}

TEST_F(JobEngineTest, ManyBatchesAtOnceAllFinish)
{
    // More concurrent items than worker threads must still make progress.
    QList<Job*> jobs;
    QList<int> items(200);
    for (int b = 0; b < 30; ++b) {
        jobs << engine.submitBatch<int>(
            "b", "t", items, std::nullopt, 16,
            [](const int&) { return QString(); },
            [](const int&, const JobContext& context) {
                context.progress(0.5);
                return Artifacts {};
            });
    }
    for (Job* job : jobs) {
        ASSERT_TRUE(finished(job));
        EXPECT_EQ(job->state(), Job::State::succeeded());
    }
}

// Workers that report faster than the main thread listens do not queue a
// post per report: the job hears the newest figures in a few steps, with
// every output and failure, in finishing order, before it ends.
TEST_F(JobEngineTest, ReportsGatheredWhileTheMainThreadIsBusyArriveTogetherAndInOrder)
{
    constexpr int count = 2000;
    QList<int> items(count);
    for (int i = 0; i < count; ++i)
        items[i] = i;
    std::atomic<int> done {0};
    Job* job = engine.submitBatch<int>(
        "b", "t", items, std::nullopt, 1,
        [](const int& i) { return QString::number(i); },
        [&done](const int& i, const JobContext& context) {
            context.progress(0.5);
            done.fetch_add(1);
            if (i % 100 == 7)
                throw PlainFailure(QStringLiteral("odd one"));
            return Artifacts {textArtifact(QString::number(i))};
        });
    QSignalSpy progress(job, &Job::progressChanged);
    // The main thread stays busy (no events) until every item has run.
    while (done.load() < count)
        std::this_thread::yield();
    ASSERT_TRUE(finished(job));

    EXPECT_EQ(job->state(), Job::State::succeeded());
    EXPECT_LE(progress.count(), 5);
    EXPECT_EQ(job->progress(), 1.0);
    ASSERT_EQ(job->outputs().size(), count - count / 100);
    ASSERT_EQ(job->failures().size(), count / 100);
    int expected = 0;
    for (const Artifact& output : job->outputs()) {
        if (expected % 100 == 7)
            ++expected;
        EXPECT_EQ(output.text, QString::number(expected++));
    }
    EXPECT_EQ(job->failures().first().item, "7");
    EXPECT_EQ(job->failures().last().item, QString::number(count - 100 + 7));
}

} // namespace
} // namespace orlentis
