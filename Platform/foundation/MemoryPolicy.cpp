#include "MemoryPolicy.h"

#include <cstdlib> // defines __GLIBC__ with the C library's own headers

#include <cstdint>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <sys/mman.h>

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

void* mapAligned(size_t size, size_t alignment, bool largePages)
{
    // An alignment more, trimmed at both ends.
    const size_t mapped = size + alignment;
    void* area = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED)
        return nullptr;
    const auto begin = reinterpret_cast<std::uintptr_t>(area);
    const std::uintptr_t start = (begin + alignment - 1) & ~(alignment - 1);
    if (start > begin)
        ::munmap(area, start - begin);
    if (begin + mapped > start + size)
        ::munmap(reinterpret_cast<void*>(start + size), begin + mapped - start - size);
#ifdef MADV_HUGEPAGE
    if (largePages)
        ::madvise(reinterpret_cast<void*>(start), size, MADV_HUGEPAGE);
#else
    (void)largePages;
#endif
    return reinterpret_cast<void*>(start);
}

void adviseLargePages(void* data, size_t size)
{
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t LargePage = std::uintptr_t(2) << 20;
    if (!data || size < 2 * LargePage)
        return;
    // Only the whole large pages inside the buffer: the advice covers whole
    // pages, and its neighbours' memory is not the caller's to advise.
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t start = (begin + LargePage - 1) & ~(LargePage - 1);
    const std::uintptr_t end = (begin + size) & ~(LargePage - 1);
    if (end > start)
        ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}

} // namespace platform::MemoryPolicy
