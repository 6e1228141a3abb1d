// The serial queue: a job that throws is reported and the queue goes on.
#include "OrlentisCore/SerialQueue.h"

#include "OrlentisCore/Error.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <mutex>

namespace orlentis {
namespace {

TEST(SerialQueue, ThrowingAsyncJobIsReportedAndTheNextJobsStillRunInOrder)
{
    std::mutex lock;
    QStringList reports;
    QStringList ran;
    {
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

} // namespace
} // namespace orlentis
