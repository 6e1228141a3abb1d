// A picture thread's raised priority: the thread that asks and the threads
// it starts from then on (an encoder's) take it, no other thread does, a
// thread already above it keeps its own, and a thread that may not raise
// itself goes on at its level.
#include "OrlentisPlatform/ThreadPriority.h"

#include "testsupport/TestSupport.h"
#include "testsupport/Unprivileged.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace orlentis;

namespace {

int ownNice()
{
    return getpriority(PRIO_PROCESS, id_t(gettid()));
}

} // namespace

TEST(ThreadPriority, RaisesTheThreadThatAsksAndThoseItStartsThenButNoOther)
{
    if (const std::string why = orlentis::testing::whyNoNice(-15); !why.empty())
        GTEST_SKIP() << why;
    const int ordinary = ownNice();
    // The level each thread starts at, and the one it has once raised.
    const struct {
        int from;
        int raised;
    } cases[] = {{ordinary, pictureThreadNice}, {5, pictureThreadNice}, {pictureThreadNice, pictureThreadNice}, {-15, -15}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "from nice " << c.from);
        bool raised = false;
        int own = 0, started = 0, besideIt = 0;
        std::thread asking([&] {
            ASSERT_EQ(setpriority(PRIO_PROCESS, id_t(gettid()), c.from), 0);
            raised = raisePictureThreadPriority();
            own = ownNice();
            std::thread([&] { started = ownNice(); }).join();
        });
        asking.join();
        std::thread([&] { besideIt = ownNice(); }).join();
        EXPECT_TRUE(raised);
        EXPECT_EQ(own, c.raised);
        EXPECT_EQ(started, c.raised);
        EXPECT_EQ(besideIt, ordinary);
        EXPECT_EQ(ownNice(), ordinary);
    }
}

TEST(ThreadPriority, AThreadThatMayNotRaiseItselfGoesOnAtItsLevel)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to become a user without CAP_SYS_NICE on one thread";
    // Without the capability and with no RLIMIT_NICE the kernel refuses;
    // RealtimeKit, where it answers, raises the thread all the same.
    bool raised = true;
    int before = 0, after = 0;
    ASSERT_TRUE(orlentis::testing::runUnprivileged([&] {
        before = ownNice();
        raised = raisePictureThreadPriority();
        after = ownNice();
    }));
    EXPECT_EQ(after, raised ? pictureThreadNice : before);
}
