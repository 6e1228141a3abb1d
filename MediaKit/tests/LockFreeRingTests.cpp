// The ring between PipeWire's real-time thread and an ordinary one: a
// writer and a reader on two threads pass a long run of numbers in uneven
// pieces through a ring far smaller than the run, and every number arrives
// once, in order; a piece without room is refused whole.
#include "MediaKit/LockFreeRing.h"
#include "MediaKit/MediaError.h"
#include "MediaKit/PipeWireLoop.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <spa/buffer/buffer.h>
#include <sys/resource.h>
#include <thread>
#include <vector>
#include <gtest/gtest.h>

using orlentis::media::LockFreeRing;
using orlentis::media::Wakeup;

TEST(LockFreeRing, TwoThreadsPassEveryItemOnceInOrder)
{
    constexpr uint32_t total = 2'000'000;
    LockFreeRing<uint32_t> ring(1000);
    Wakeup room;
    Wakeup ready;
    std::thread writer([&] {
        std::vector<uint32_t> piece;
        for (uint32_t next = 0, size = 1; next < total; size = size % 613 + 1) {
            piece.clear();
            for (uint32_t i = 0; i < size && next + i < total; ++i)
                piece.push_back(next + i);
            while (!ring.write(piece.data(), piece.size()))
                room.wait(10);
            next += uint32_t(piece.size());
            ready.post();
        }
    });
    std::vector<uint32_t> piece(701);
    uint32_t expected = 0;
    bool inOrder = true;
    while (expected < total && inOrder) {
        const size_t got = ring.read(piece.data(), piece.size() - expected % 89);
        for (size_t i = 0; i < got; ++i)
            inOrder = inOrder && piece[i] == expected++;
        if (got > 0)
            room.post();
        else
            ready.wait(10);
    }
    writer.join();
    EXPECT_TRUE(inOrder) << "wrong item before " << expected;
    EXPECT_EQ(ring.available(), 0u);
    EXPECT_EQ(ring.written(), total);
}

TEST(LockFreeRing, RefusesAPieceWithoutRoomAndSkipsWithinWhatWasWritten)
{
    LockFreeRing<int> ring(8);
    const int five[] = {1, 2, 3, 4, 5};
    ASSERT_TRUE(ring.write(five, 5));
    EXPECT_FALSE(ring.write(five, 4)); // room for 3
    EXPECT_EQ(ring.available(), 5u);
    ring.skipTo(2);
    int out[8] = {};
    ASSERT_EQ(ring.read(out, 8), 3u);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(out[2], 5);
    ring.skipTo(100); // past what was written: to its end
    ring.skipTo(0); // before what was read: nothing
    EXPECT_EQ(ring.read(), 5u);
    ASSERT_TRUE(ring.write(five, 5)); // across the ring's end
    ASSERT_EQ(ring.read(out, 8), 5u);
    EXPECT_EQ(out[4], 5);
}

TEST(Wakeup, APostBeforeTheWaitIsKeptAndTheWaitTimesOutWithout)
{
    Wakeup wakeup;
    EXPECT_FALSE(wakeup.wait(0));
    wakeup.post();
    wakeup.post();
    EXPECT_TRUE(wakeup.wait(0));
    EXPECT_FALSE(wakeup.wait(1)); // the posts were taken together
}

TEST(Wakeup, WithoutADescriptorLeftItFailsAsAnError)
{
    // In a process of its own, its descriptors capped at those it has
    // open: the wake-up cannot be made, and says so, instead of waiting on
    // no descriptor for ever.
    EXPECT_EXIT(
        {
            int lowestFree = 0;
            while (fcntl(lowestFree, F_GETFD) != -1 || errno != EBADF)
                ++lowestFree;
            rlimit limit {};
            getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = rlim_t(lowestFree);
            setrlimit(RLIMIT_NOFILE, &limit);
            try {
                Wakeup wakeup;
                std::exit(1);
            } catch (const orlentis::MediaError& error) {
                std::exit(error.systemErrorNumber() == EMFILE && !error.details().isEmpty() ? 0 : 2);
            }
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(PlaybackRoom, ABufferWithoutItsMemoryIsMarkedEmptyAndOneWithItHoldsWhatTheGraphAsked)
{
    // (Either way the buffer goes back to the stream.)
    std::vector<float> memory(4096 * 2);
    spa_chunk chunk {};
    chunk.size = 1234;
    spa_data data {};
    data.maxsize = uint32_t(memory.size() * sizeof(float));
    data.chunk = &chunk;
    EXPECT_FALSE(orlentis::media::playbackRoom(data, 512, 8));
    EXPECT_EQ(chunk.size, 0u);
    data.data = memory.data();
    const auto asked = orlentis::media::playbackRoom(data, 512, 8);
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->samples, memory.data());
    EXPECT_EQ(asked->frames, 512u);
    const auto unsaid = orlentis::media::playbackRoom(data, 0, 8);
    ASSERT_TRUE(unsaid);
    EXPECT_EQ(unsaid->frames, 4096u);
    data.chunk = nullptr;
    EXPECT_FALSE(orlentis::media::playbackRoom(data, 512, 8));
}
