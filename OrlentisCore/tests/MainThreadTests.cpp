// Hops to the main thread: order across posting threads, and the guard that
// drops a call whose object has gone.
#include "OrlentisCore/MainThread.h"

#include "testsupport/TestSupport.h"

#include <QObject>
#include <QThread>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace orlentis {
namespace {

using orlentis::testing::processEvents;
using orlentis::testing::waitUntil;

TEST(MainThread, GuardedCallsRunOnTheMainThreadInPostingOrderOnlyWhileTheirObjectLives)
{
    auto* kept = new QObject;
    auto* dropped = new QObject;
    std::vector<int> seen;
    bool ranOnMainThread = true;
    const QPointer<QObject> keptGuard(kept), droppedGuard(dropped);
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i) {
            postToMainThread(i % 2 ? droppedGuard : keptGuard, [&, i](QObject&) {
                ranOnMainThread = ranOnMainThread && QThread::currentThread() == qApp->thread();
                seen.push_back(i);
            });
        }
    });
    worker.join();
    // Gone before the main thread gets to any of the calls.
    delete dropped;
    postToMainThread([&] { seen.push_back(-1); });
    ASSERT_TRUE(waitUntil([&] { return !seen.empty() && seen.back() == -1; }));

    std::vector<int> expected;
    for (int i = 0; i < 100; i += 2)
        expected.push_back(i);
    expected.push_back(-1);
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(ranOnMainThread);
    delete kept;
    processEvents();
}

} // namespace
} // namespace orlentis
