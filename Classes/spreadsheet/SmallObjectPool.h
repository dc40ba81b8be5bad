#pragma once

#include <cstddef>
#include <cstdint>

// Memory for the many small objects of a sheet (its cells), handed out from
// 2 MiB blocks, each thread filling a block of its own and taking its memory
// as it fills (a thread's blocks after its first whole, as huge pages where
// the system has them). A block is given back when every object in it has been
// released, from whichever thread, and the thread filling it has moved on to
// another block or ended (a shared worker keeps its partly filled block
// meanwhile).
// Loading a large sheet on several threads then takes a few blocks instead of
// growing the allocator's heaps a page at a time.
class SmallObjectPool
{
public:
    static constexpr size_t kLargestObject = 256;

    // `size` at most kLargestObject, rounded up to a multiple of 4; aligned
    // to the largest power of two (at most 16) that divides it, so for any
    // type of that size.
    static void* allocate(size_t size);
    static void deallocate(void* object) noexcept;
    // A name of 32 bits for a live object of the pool (0 for null), which
    // holds millions of references in half the room of pointers; and the
    // object it names.
    static std::uint32_t handleOf(const void* object);
    static void* objectOf(std::uint32_t handle);
    // The memory its blocks have taken (and hold) now.
    static size_t bytesHeld();
};
