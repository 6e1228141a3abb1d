// Restore memory: chains of moves, moves by someone else, taking back.
#include "WindowsOps/RestoreMemory.h"

#include <gtest/gtest.h>

using namespace orlentis;

TEST(RestoreMemory, ChainsKeepTheFirstFrame)
{
    const WindowRect a {0, 0, 100, 100}, b {10, 0, 100, 100}, c {20, 0, 100, 100}, d {30, 0, 100, 100},
        e {40, 0, 100, 100};
    RestoreMemory<int> memory;
    EXPECT_EQ(memory.takeOriginal(1), std::nullopt);

    memory.recordMove(1, a, b);
    memory.recordMove(1, b, c);
    memory.recordMove(2, d, e); // another window, its own chain
    EXPECT_EQ(memory.takeOriginal(1), a);
    EXPECT_EQ(memory.takeOriginal(1), std::nullopt);

    // Moved by the user (to d) in between: the chain starts again at d.
    memory.recordMove(1, a, b);
    memory.recordMove(1, d, e);
    EXPECT_EQ(memory.takeOriginal(1), d);
    EXPECT_EQ(memory.takeOriginal(2), d);
}

TEST(RestoreMemory, ComparesFramesExactly)
{
    RestoreMemory<int> memory;
    memory.recordMove(1, {0, 0, 100, 100}, {10, 0, 100, 100});
    memory.recordMove(1, {10, 0, 100, 100.5}, {20, 0, 100, 100});
    EXPECT_EQ(memory.takeOriginal(1), (WindowRect {10, 0, 100, 100.5}));
}
