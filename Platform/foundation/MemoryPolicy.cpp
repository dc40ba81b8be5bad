#include "MemoryPolicy.h"

#include <cstdlib> // defines __GLIBC__ with the C library's own headers

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace platform::MemoryPolicy {

void keepFreedMemoryForReuse()
{
#ifdef __GLIBC__
    // Blocks below 4 MiB come from the heap, and the heap is given back only
    // once 16 MiB lie free at its top. (Setting these also stops the
    // allocator from moving the thresholds itself.)
    mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 16 * 1024 * 1024);
#endif
}

} // namespace platform::MemoryPolicy
