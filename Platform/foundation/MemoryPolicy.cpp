#include "MemoryPolicy.h"

#include <cstdlib> // defines __GLIBC__ with the C library's own headers

#include <cstdint>
#include <mutex>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <sys/mman.h>

namespace platform::MemoryPolicy {

namespace {

// The thresholds the process runs with outside a LargeBlocksKept (the
// allocator's own defaults until set), and how many of those live.
struct Thresholds
{
    std::mutex mutex;
    int mmap = 128 * 1024;
    int trim = 128 * 1024;
    int keptBy = 0;
};

Thresholds& thresholds()
{
    static Thresholds shared;
    return shared;
}

void apply([[maybe_unused]] int mmap, [[maybe_unused]] int trim)
{
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, mmap);
    mallopt(M_TRIM_THRESHOLD, trim);
#endif
}

} // namespace

void keepFreedMemoryForReuse()
{
    // Blocks below 4 MiB come from the heap, and the heap is given back only
    // once 16 MiB lie free at its top. (Setting these also stops the
    // allocator from moving the thresholds itself.)
    Thresholds& usual = thresholds();
    const std::lock_guard lock(usual.mutex);
    usual.mmap = 4 * 1024 * 1024;
    usual.trim = 16 * 1024 * 1024;
    if (usual.keptBy == 0)
        apply(usual.mmap, usual.trim);
}

LargeBlocksKept::LargeBlocksKept()
{
    Thresholds& usual = thresholds();
    const std::lock_guard lock(usual.mutex);
    if (usual.keptBy++ == 0)
        apply(32 * 1024 * 1024, 256 * 1024 * 1024); // 32 MiB: the allocator's largest
}

LargeBlocksKept::~LargeBlocksKept()
{
    Thresholds& usual = thresholds();
    const std::lock_guard lock(usual.mutex);
    if (--usual.keptBy > 0)
        return;
    apply(usual.mmap, usual.trim);
#ifdef __GLIBC__
    malloc_trim(0);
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
