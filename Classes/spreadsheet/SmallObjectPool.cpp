#include "SmallObjectPool.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

#include <sys/mman.h>

#include "foundation/MemoryPolicy.h"

namespace {

constexpr size_t kBlockSize = size_t(2) << 20;
// The header keeps to its own cache line; objects follow it.
constexpr size_t kHeaderSize = 64;
// Sizes are multiples of the granule; handles count in granules.
constexpr size_t kGranule = 4;
constexpr size_t kMostAlignment = alignof(std::max_align_t);
constexpr size_t kPopulateStep = size_t(256) << 10;
// A handle is a block's index and an object's place in it, in granules; no
// object lies at place 0, where the header is, so no handle is 0. The pool
// holds at most 2^13 blocks (16 GiB).
constexpr unsigned kPlaceBits = 19;
static_assert(kBlockSize >> kPlaceBits == kGranule);
constexpr std::uint32_t kMostBlocks = std::uint32_t(1) << (32 - kPlaceBits);
// More objects than a block can hold.
constexpr size_t kMostObjects = kBlockSize / kGranule;

std::atomic<size_t> s_bytesTaken {0};

struct Block
{
    // Objects alive in the block, and one more while a thread fills it. The
    // filling thread takes a reference for every object the block could
    // hold up front, and gives back those it did not hand out as it leaves
    // the block: making an object then changes no shared count.
    std::atomic<size_t> references {1 + kMostObjects};
    // The memory taken from its start; set by the thread filling it.
    size_t taken = 0;
    std::uint32_t index = 0;
};

// The blocks by index, and the indices free, which blocks take and give back.
std::atomic<Block*> s_blockAt[kMostBlocks];

struct Indices
{
    std::mutex mutex;
    std::vector<std::uint32_t> free;
    std::uint32_t next = 0;
};

// Never destroyed: a thread may give its last block back after the statics
// of the process are gone.
Indices& indices()
{
    static Indices* const instance = new Indices;
    return *instance;
}

std::uint32_t takeIndex()
{
    Indices& shared = indices();
    std::lock_guard lock(shared.mutex);
    if (!shared.free.empty()) {
        const std::uint32_t index = shared.free.back();
        shared.free.pop_back();
        return index;
    }
    if (shared.next == kMostBlocks)
        throw std::bad_alloc();
    // Room for every index taken, so that giving one back needs no memory.
    shared.free.reserve(shared.next + 1);
    return shared.next++;
}

void giveIndex(std::uint32_t index) noexcept
{
    Indices& shared = indices();
    std::lock_guard lock(shared.mutex);
    shared.free.push_back(index);
}

// A huge block is advised as a huge page before anything touches it.
Block* newBlock(bool huge)
{
    const std::uint32_t index = takeIndex();
    // Aligned to its size, so that an object finds its block by its address
    // alone.
    void* start = platform::MemoryPolicy::mapAligned(kBlockSize, kBlockSize, huge);
    if (!start) {
        giveIndex(index);
        throw std::bad_alloc();
    }
    auto* block = new (start) Block;
    block->index = index;
    s_blockAt[index].store(block, std::memory_order_release);
    return block;
}

void release(Block* block, size_t count = 1) noexcept
{
    if (block->references.fetch_sub(count, std::memory_order_acq_rel) == count) {
        s_bytesTaken.fetch_sub(block->taken, std::memory_order_relaxed);
        s_blockAt[block->index].store(nullptr, std::memory_order_relaxed);
        giveIndex(block->index);
        block->~Block();
        ::munmap(block, kBlockSize);
    }
}

// Takes the block's memory up to `to`, filled at once rather than one page
// fault at a time (older kernels refuse and fault as usual).
void takeMemory(Block* block, size_t to)
{
    const size_t from = block->taken;
    if (to <= from)
        return;
    block->taken = to;
    s_bytesTaken.fetch_add(to - from, std::memory_order_relaxed);
#ifdef MADV_POPULATE_WRITE
    ::madvise(reinterpret_cast<char*>(block) + from, to - from, MADV_POPULATE_WRITE);
#endif
}

// The block this thread is filling.
struct Filling
{
    Block* block = nullptr;
    size_t used = 0;
    size_t made = 0; // objects handed out from the block

    // The references taken up front and not used, and the thread's own.
    void leave() noexcept
    {
        if (block)
            release(block, kMostObjects - made + 1);
        block = nullptr;
        made = 0;
    }

    ~Filling() { leave(); }
};

thread_local Filling t_filling;

} // namespace

void* SmallObjectPool::allocate(size_t size)
{
    size = (std::max<size_t>(size, 1) + kGranule - 1) & ~(kGranule - 1);
    if (size > kLargestObject)
        throw std::bad_alloc();
    // A type's alignment divides its size.
    const size_t alignment = std::min(kMostAlignment, size & -size);
    Filling& filling = t_filling;
    if (filling.block)
        filling.used = (filling.used + alignment - 1) & ~(alignment - 1);
    if (!filling.block || filling.used + size > kBlockSize) {
        Block* block = newBlock(filling.block != nullptr);
        if (filling.block) {
            // A thread that filled a whole block is making many objects (a
            // large sheet read): its next blocks are taken whole, as huge
            // pages where the system has them, one fault each instead of
            // one a page (a page fault costs tens of microseconds on a
            // virtual machine). A thread's first block takes its memory a
            // step at a time, so that a small sheet stays small.
            takeMemory(block, kBlockSize);
            filling.leave();
        }
        filling.block = block;
        filling.used = kHeaderSize;
    }
    char* const base = reinterpret_cast<char*>(filling.block);
    // Each thread fills a block of its own, so every thread's last block is
    // partly empty: its first block's memory is taken a step at a time.
    if (filling.used + size > filling.block->taken)
        takeMemory(filling.block, std::min(kBlockSize, filling.block->taken + kPopulateStep));
    void* object = base + filling.used;
    filling.used += size;
    ++filling.made;
    return object;
}

void SmallObjectPool::deallocate(void* object) noexcept
{
    if (!object)
        return;
    const auto address = reinterpret_cast<std::uintptr_t>(object);
    release(reinterpret_cast<Block*>(address & ~(kBlockSize - 1)));
}

size_t SmallObjectPool::bytesHeld()
{
    return s_bytesTaken.load(std::memory_order_relaxed);
}

std::uint32_t SmallObjectPool::handleOf(const void* object)
{
    if (!object)
        return 0;
    const auto address = reinterpret_cast<std::uintptr_t>(object);
    const auto* block = reinterpret_cast<const Block*>(address & ~(kBlockSize - 1));
    return block->index << kPlaceBits | std::uint32_t((address & (kBlockSize - 1)) / kGranule);
}

void* SmallObjectPool::objectOf(std::uint32_t handle)
{
    if (!handle)
        return nullptr;
    auto* block = reinterpret_cast<char*>(s_blockAt[handle >> kPlaceBits].load(std::memory_order_acquire));
    return block + size_t(handle & ((std::uint32_t(1) << kPlaceBits) - 1)) * kGranule;
}
