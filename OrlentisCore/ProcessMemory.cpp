#include "OrlentisCore/ProcessMemory.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace orlentis::ProcessMemory {

namespace {
// Anything this large goes straight to its own mapping. Setting the threshold
// also turns off the library's habit of raising it after a large free.
constexpr int mappedFrom = 1 << 20;
// A pool's free top beyond this is handed back at once.
constexpr int trimAbove = 2 << 20;
} // namespace

void configure()
{
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, mappedFrom);
    mallopt(M_TRIM_THRESHOLD, trimAbove);
#endif
}

void returnFreedMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

} // namespace orlentis::ProcessMemory
