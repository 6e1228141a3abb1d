// Which of PipeWire's graph cycles a recording stream never got, replayed
// from the cycles a stream takes: a call the graph's thread made late (a busy
// machine) reads the next cycle's place with the earlier cycle's samples,
// which is no loss; a cycle the stream was late for is, of its exact size,
// whatever came around it.
#include "PipeWireSound.h"

#include <gtest/gtest.h>

using orlentis::pipewire::Cycle;
using orlentis::pipewire::CycleAccount;

namespace {

constexpr int quantum = 1024;
constexpr int rate = 48000;

// One call of the graph's thread: the graph cycle whose time it read, the
// frames it took (of the buffers waiting), what the ring had no room for,
// and how far the graph's count or the cycle's time is off the cycles'
// steady run.
struct Call {
    int timeOf;
    int frames = quantum;
    int last = quantum;
    int64_t overflow = 0;
    int64_t ticksOff = 0;
    int64_t nanosecondsOff = 0;
};

struct Case {
    const char* name;
    std::vector<Call> calls;
    std::vector<int64_t> lostBefore; // what each cycle is settled with, in order
};

Cycle cycleOf(const Call& call)
{
    Cycle cycle;
    cycle.rate = rate;
    cycle.ticks = uint64_t(int64_t(call.timeOf) * quantum + call.ticksOff);
    cycle.nanoseconds = 1'000'000'000 + int64_t(call.timeOf) * quantum * 1'000'000'000 / rate + call.nanosecondsOff;
    cycle.frames = call.frames;
    cycle.last = call.last;
    cycle.lostBefore = call.overflow;
    return cycle;
}

std::vector<int64_t> replay(const std::vector<Call>& calls)
{
    CycleAccount account;
    std::vector<int64_t> told;
    for (const Call& call : calls)
        if (const auto settled = account.take(cycleOf(call)))
            told.push_back(settled->lostBefore);
    if (const auto last = account.flush())
        told.push_back(last->lostBefore);
    return told;
}

} // namespace

TEST(CycleAccount, TellsSilenceOnlyForCyclesTheStreamNeverGot)
{
    const int64_t q = quantum;
    const std::vector<Case> cases = {
        {"steady", {{0}, {1}, {2}, {3}}, {0, 0, 0, 0}},
        {"a late call reads the next cycle's place", {{0}, {1}, {3}, {3}, {4}, {5}}, {0, 0, 0, 0, 0, 0}},
        {"late calls in a row", {{0}, {2}, {2}, {4}, {4}, {5}}, {0, 0, 0, 0, 0, 0}},
        {"a late call takes two cycles' buffers", {{0}, {1}, {3, 2 * quantum, quantum}, {4}}, {0, 0, 0, 0}},
        {"a cycle missed", {{0}, {1}, {3}, {4}}, {0, 0, q, 0}},
        {"two cycles missed", {{0}, {1}, {4}, {5}}, {0, 0, 2 * q, 0}},
        {"a cycle missed, then a late call", {{0}, {2}, {4}, {4}, {5}}, {0, q, 0, 0, 0}},
        {"the quantum grows: the count jumps", {{0}, {1}, {2, quantum, quantum, 0, 3 * q}, {3, quantum, quantum, 0, 3 * q}}, {0, 0, 0, 0}},
        {"the driver resynchronises: the time jumps", {{0}, {1}, {2, quantum, quantum, 0, 0, 40'000'000}, {3, quantum, quantum, 0, 0, 40'000'000}},
            {0, 0, 0, 0}},
        {"jitter", {{0}, {1, quantum, quantum, 0, 0, 300'000}, {2, quantum, quantum, 0, 0, -300'000}, {3}}, {0, 0, 0, 0}},
        {"the ring had no room", {{0}, {1}, {7, quantum, quantum, 5 * q}, {8}}, {0, 0, 5 * q, 0}},
        {"a cycle missed right before the end", {{0}, {1}, {3}}, {0, 0, q}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(replay(c.calls), c.lostBefore) << c.name;
}
