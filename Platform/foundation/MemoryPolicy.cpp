#include "MemoryPolicy.h"

#include <cstdlib> // defines __GLIBC__ with the C library's own headers

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <limits>
#include <mutex>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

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

constexpr std::int64_t kUnlimited = std::numeric_limits<std::int64_t>::max();

// The first number in a file of the system's (a control group's limit, the
// process's sizes), or kUnlimited when there is none ("max").
std::int64_t firstNumber(const char* path, int field = 0)
{
    std::ifstream in(path);
    std::int64_t value = kUnlimited;
    for (int i = 0; i <= field; ++i) {
        if (!(in >> value))
            return kUnlimited;
    }
    return value;
}

// What the limit `resource` leaves above `used` bytes.
std::int64_t leftUnder(int resource, std::int64_t used)
{
    struct rlimit limit = {};
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return kUnlimited;
    return std::max<std::int64_t>(0, std::int64_t(limit.rlim_cur) - used);
}

} // namespace

std::int64_t memoryForOneFile()
{
    const std::int64_t page = ::sysconf(_SC_PAGESIZE);
    std::int64_t room = std::int64_t(::sysconf(_SC_PHYS_PAGES)) * page;
    // cgroup v2, then v1 (which answers a huge number for none).
    room = std::min(room, firstNumber("/sys/fs/cgroup/memory.max"));
    room = std::min(room, firstNumber("/sys/fs/cgroup/memory/memory.limit_in_bytes"));
    // /proc/self/statm: size, resident, shared, text, lib, data (pages).
    const std::int64_t size = firstNumber("/proc/self/statm", 0);
    const std::int64_t data = firstNumber("/proc/self/statm", 5);
    if (size != kUnlimited)
        room = std::min(room, leftUnder(RLIMIT_AS, size * page));
    if (data != kUnlimited)
        room = std::min(room, leftUnder(RLIMIT_DATA, data * page));
    return room / 2;
}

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
