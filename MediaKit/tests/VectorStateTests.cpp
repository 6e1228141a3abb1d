// Clearing the upper halves of the vector registers, read back through the
// processor's "state in use" bits (XGETBV 1) where it reports them.
#include "MediaKit/VectorState.h"

#include <gtest/gtest.h>

#if defined(__x86_64__)
#include <cpuid.h>

namespace {

bool reportsStateInUse()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE) || !(c & bit_AVX))
        return false;
    return __get_cpuid_count(0xd, 1, &a, &b, &c, &d) && (a & (1u << 2)); // XGETBV with ECX = 1
}

// The AVX (YMM upper halves) component of the state in use.
bool upperHalvesInUse()
{
    unsigned low = 0, high = 0;
    asm volatile("xgetbv"
                 : "=a"(low), "=d"(high)
                 : "c"(1));
    return low & (1u << 2);
}

// Sets the upper halves and reads the state in one piece of assembly, so that
// no compiler-inserted VZEROUPPER comes between.
bool setUpperHalves()
{
    unsigned low = 0, high = 0;
    asm volatile("vpcmpeqd %%ymm15, %%ymm15, %%ymm15\n\txgetbv"
                 : "=a"(low), "=d"(high)
                 : "c"(1)
                 : "xmm15");
    return low & (1u << 2);
}

} // namespace

TEST(VectorState, ClearingLeavesTheUpperHalvesUnused)
{
    if (!reportsStateInUse())
        GTEST_SKIP() << "the processor does not report which vector state is in use";
    const bool set = setUpperHalves();
    orlentis::media::clearUpperVectorState();
    const bool cleared = !upperHalvesInUse();
    if (!set)
        GTEST_SKIP() << "the processor does not mark the upper halves as in use";
    EXPECT_TRUE(cleared);
}
#endif
