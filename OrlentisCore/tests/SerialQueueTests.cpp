// The serial queue: a job that throws is reported and the queue goes on;
// delayed jobs run in their turn once due, or never when the queue ends first.
#include "OrlentisCore/SerialQueue.h"

#include "OrlentisCore/Error.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace orlentis {
namespace {

// Drives SerialQueue through async, sync and asyncAfter, with jobs that record what they did in
// the test's local variables. An exception from an async job reaches the handler given at
// construction, together with the queue's label, while one from a sync job comes back to its
// caller. Since jobs run one at a time, a sync call also lets a test wait for the jobs queued
// before it.
TEST(SerialQueue, ThrowingAsyncJobIsReportedAndTheNextJobsStillRunInOrder)
{
    std::mutex lock;
    QStringList reports;
    QStringList ran;
    {
        // An exception_ptr can only be examined by rethrowing it, so the handler does that and
        // sorts by type: the thrown Error lands in the first catch, the int 42 in the second.
        SerialQueue queue(QStringLiteral("test.queue"), [&](const QString& label, std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& exception) {
                std::lock_guard guard(lock);
                reports << label + QStringLiteral(": ") + localizedDescription(exception);
            } catch (...) {
                std::lock_guard guard(lock);
                reports << label + QStringLiteral(": something else");
            }
        });
        queue.async([&] { ran << "first"; });
        queue.async([] { throw Error(QStringLiteral("The disk is full.")); });
        queue.async([] { throw 42; }); // not even an exception type
        queue.async([&] { ran << "last"; });
        // Returns only after the four jobs above have run, so none is still waiting when the scope
        // destroys the queue.
        queue.sync([] {});
    }
    EXPECT_EQ(ran, QStringList({"first", "last"}));
    EXPECT_EQ(reports, QStringList({"test.queue: The disk is full.", "test.queue: something else"}));
}

TEST(SerialQueue, SyncHandsTheJobsExceptionToItsCallerAndKeepsTheQueueRunning)
{
    SerialQueue queue(QStringLiteral("test.sync"));
    EXPECT_THROW(queue.sync([] { throw FileError(QStringLiteral("gone"), 2); }), FileError);
    bool ran = false;
    queue.sync([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(SerialQueue, ADelayedJobRunsOnceDueAfterTheJobsBeforeItAndNotAfterTheQueueEnds)
{
    std::atomic<bool> dropped {false};
    QStringList ran;
    {
        SerialQueue queue(QStringLiteral("test.delayed"));
        // Queued before the 0.02 s job but expected after it: the due time decides, not the order
        // of the calls.
        queue.asyncAfter(0.05, [&] { ran << "later"; });
        queue.asyncAfter(0.02, [&] { ran << "sooner"; });
        queue.async([&] { ran << "now"; });
        // Due after 30 s, while the polling below gives up after 10 s, so the queue ends first.
        queue.asyncAfter(30, [&] { dropped = true; });
        // (However busy the machine.)
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (bool done = false; !done && std::chrono::steady_clock::now() < until;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // Reading the size inside a job keeps it in turn with the jobs that append, so the
            // list needs no lock.
            queue.sync([&] { done = ran.size() >= 3; });
        }
    }
    EXPECT_EQ(ran, QStringList({"now", "sooner", "later"}));
    EXPECT_FALSE(dropped);
}

} // namespace
} // namespace orlentis
