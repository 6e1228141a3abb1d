// Which of PipeWire's graph cycles a recording stream never got, replayed
// from the cycles a stream takes: a call the graph's thread made late (a busy
// machine) reads the next cycle's place with the earlier cycle's samples,
// which is no loss, also where several calls in a row read ahead (the
// driver catching up after a stall); a cycle the stream was late for is, of
// its exact size,
// whatever came around it. A quantum that changes loses nothing; where the
// graph stood still meanwhile, that much time follows the cycle before it.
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
// steady run; the driver means to begin the next cycle a quantum later.
struct Call {
    int timeOf;
    int frames = quantum;
    int last = quantum;
    int64_t overflow = 0;
    int64_t ticksOff = 0;
    int64_t nanosecondsOff = 0;
};

Cycle cycleOf(const Call& call)
{
    Cycle cycle;
    cycle.rate = rate;
    cycle.ticks = uint64_t(int64_t(call.timeOf) * quantum + call.ticksOff);
    cycle.nanoseconds = 1'000'000'000 + int64_t(call.timeOf) * quantum * 1'000'000'000 / rate + call.nanosecondsOff;
    cycle.nextNanoseconds = cycle.nanoseconds + int64_t(quantum) * 1'000'000'000 / rate;
    cycle.frames = call.frames;
    cycle.last = call.last;
    cycle.lostBefore = call.overflow;
    return cycle;
}

// A cycle as a stream on the monitor of PipeWire 0.3.65's null sink took it
// (spa_io_position's clock: nsec, position, next_nsec; and its buffer).
struct Traced {
    int64_t nsec;
    uint64_t position;
    int64_t nextNsec;
    int frames;
};

Cycle cycleOf(const Traced& traced)
{
    Cycle cycle;
    cycle.rate = rate;
    cycle.ticks = traced.position;
    cycle.nanoseconds = traced.nsec;
    cycle.nextNanoseconds = traced.nextNsec;
    cycle.frames = cycle.last = traced.frames;
    return cycle;
}

struct Case {
    const char* name;
    std::vector<Cycle> cycles;
    // What each cycle is settled with, in order: frames lost before it, and
    // frames of time the graph stood still after it (none when left empty).
    std::vector<int64_t> lostBefore;
    std::vector<int64_t> idleAfter = {};
};

template <typename Taken>
std::vector<Cycle> cyclesOf(const std::vector<Taken>& taken)
{
    std::vector<Cycle> cycles;
    for (const Taken& one : taken)
        cycles.push_back(cycleOf(one));
    return cycles;
}

struct Settled {
    std::vector<int64_t> lostBefore;
    std::vector<int64_t> idleAfter;
};

Settled replay(const std::vector<Cycle>& cycles)
{
    CycleAccount account;
    Settled told;
    const auto keep = [&](const Cycle& settled) {
        told.lostBefore.push_back(settled.lostBefore);
        told.idleAfter.push_back(settled.idleAfter);
    };
    for (const Cycle& cycle : cycles)
        if (const auto settled = account.take(cycle))
            keep(*settled);
    while (const auto last = account.flush())
        keep(*last);
    return told;
}

} // namespace

TEST(CycleAccount, TellsSilenceOnlyForCyclesTheStreamNeverGot)
{
    const int64_t q = quantum;
    const auto calls = [](const std::vector<Call>& taken) { return cyclesOf(taken); };
    const auto traced = [](const std::vector<Traced>& taken) { return cyclesOf(taken); };
    const std::vector<Case> cases = {
        {"steady", calls({{0}, {1}, {2}, {3}}), {0, 0, 0, 0}},
        {"a late call reads the next cycle's place", calls({{0}, {1}, {3}, {3}, {4}, {5}}), {0, 0, 0, 0, 0, 0}},
        {"late calls in a row", calls({{0}, {2}, {2}, {4}, {4}, {5}}), {0, 0, 0, 0, 0, 0}},
        // The call that reads the place again takes its cycle's time back a
        // quantum from its own, rounded: a nanosecond before the time the
        // call ahead read for it.
        {"a place read again, its time rounded", calls({{0}, {1}, {3}, {3, quantum, quantum, 0, 0, -1}, {4}, {5}}), {0, 0, 0, 0, 0, 0}},
        {"calls read ahead several in a row before one reads a place again",
            calls({{0}, {1}, {3}, {4}, {4}, {5}, {7}, {8}, {9}, {9}, {10}}), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"a cycle missed, then calls read ahead", calls({{0}, {2}, {3}, {5}, {6}, {6}, {7}}), {0, q, 0, 0, 0, 0, 0}},
        {"a late call takes two cycles' buffers", calls({{0}, {1}, {3, 2 * quantum, quantum}, {4}}), {0, 0, 0, 0}},
        {"a cycle missed", calls({{0}, {1}, {3}, {4}}), {0, 0, q, 0}},
        {"two cycles missed", calls({{0}, {1}, {4}, {5}}), {0, 0, 2 * q, 0}},
        {"a cycle missed, then a late call", calls({{0}, {2}, {4}, {4}, {5}}), {0, q, 0, 0, 0}},
        {"the quantum grows: the count jumps", calls({{0}, {1}, {2, quantum, quantum, 0, 3 * q}, {3, quantum, quantum, 0, 3 * q}}),
            {0, 0, 0, 0}},
        {"the driver resynchronises: the time jumps",
            calls({{0}, {1}, {2, quantum, quantum, 0, 0, 40'000'000}, {3, quantum, quantum, 0, 0, 40'000'000}}), {0, 0, 0, 0}},
        {"jitter", calls({{0}, {1, quantum, quantum, 0, 0, 300'000}, {2, quantum, quantum, 0, 0, -300'000}, {3}}), {0, 0, 0, 0}},
        {"the ring had no room", calls({{0}, {1}, {7, quantum, quantum, 5 * q}, {8}}), {0, 0, 5 * q, 0}},
        {"a cycle missed right before the end", calls({{0}, {1}, {3}}), {0, 0, q}},
        // A 64-frame player joins: the quantum goes from 1024 to 256, and the
        // driver's timer, set by the old one, runs out a whole old cycle
        // while the graph plays 256 frames.
        {"a low-latency client joins (recorded)",
            traced({{10867755059058, 73728, 10867776392391, 1024}, {10867776392391, 74752, 10867797725724, 1024},
                {10867797725724, 75776, 10867819059057, 1024}, {10867819059057, 76800, 10867840392390, 256},
                {10867840392390, 77056, 10867845725723, 256}, {10867845725723, 77312, 10867851059056, 256}}),
            {0, 0, 0, 0, 0, 0}, {0, 0, 0, 768, 0, 0}},
        // It leaves: the count jumps by the new quantum after a cycle that
        // played the old one's 256 frames.
        {"a low-latency client leaves (recorded)",
            traced({{10869312392298, 147712, 10869317725631, 256}, {10869317725631, 147968, 10869323058964, 256},
                {10869323058964, 148224, 10869328392297, 256}, {10869328392297, 149248, 10869349725630, 1024},
                {10869349725630, 150272, 10869371058963, 1024}}),
            {0, 0, 0, 0, 0}},
        // A stall of the whole machine: the driver's timer ran 100 ms late,
        // then the driver ran the cycles it owed back to back (quantum 256),
        // the stream reading a cycle ahead in runs of up to three calls.
        {"the driver catches up after a stall (recorded)",
            traced({{43181743944297, 6857984, 43181749277630, 256}, {43181754610963, 6858496, 43181759944296, 256},
                {43181759944296, 6858752, 43181765277629, 256}, {43181759944296, 6858752, 43181765277629, 256},
                {43181765277629, 6859008, 43181770610962, 256}, {43181775944295, 6859520, 43181781277628, 256},
                {43181781277628, 6859776, 43181786610961, 256}, {43181781277628, 6859776, 43181786610961, 256},
                {43181791944294, 6860288, 43181797277627, 256}, {43181797277627, 6860544, 43181802610960, 256},
                {43181802610960, 6860800, 43181807944293, 256}, {43181802610960, 6860800, 43181807944293, 256},
                {43181807944293, 6861056, 43181813277626, 256}, {43181818610959, 6861568, 43181823944292, 256},
                {43181818610959, 6861568, 43181823944292, 256}, {43181823944292, 6861824, 43181829277625, 256},
                {43181829277625, 6862080, 43181834610958, 256}, {43181834610958, 6862336, 43181839944291, 256}}),
            std::vector<int64_t>(18, 0)},
        {"the stream misses the first cycle after a client joined",
            traced({{10867797725724, 75776, 10867819059057, 1024}, {10867819059057, 76800, 10867840392390, 256},
                {10867845725723, 77312, 10867851059056, 256}, {10867851059056, 77568, 10867856392389, 256}}),
            {0, 0, 256, 0}, {0, 768, 0, 0}},
    };
    for (const Case& c : cases) {
        const auto told = replay(c.cycles);
        EXPECT_EQ(told.lostBefore, c.lostBefore) << c.name;
        EXPECT_EQ(told.idleAfter, c.idleAfter.empty() ? std::vector<int64_t>(c.cycles.size(), 0) : c.idleAfter) << c.name;
    }
}
