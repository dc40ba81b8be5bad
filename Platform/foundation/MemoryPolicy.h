#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Process-wide settings of the memory allocator, made once at the start of
// the program before its threads run.
namespace MemoryPolicy {

// Keeps blocks of up to a few MiB, and memory freed at the top of the heap,
// for reuse instead of handing them back to the system. Streams of large
// buffers (the network stack allocates one per socket read, often on
// another thread than the one that frees it) otherwise get fresh pages from
// the system for nearly every buffer, and each fresh page costs a fault and
// clearing: more processor time than the transfer's own copies.
void keepFreedMemoryForReuse();

// While one lives, blocks of up to 32 MiB come from the heap and up to
// 256 MiB freed at its top are kept: for a job that takes and frees buffers
// of megabytes over and over (a print job, page by page). When the last
// goes, the process's own settings return and the free memory goes back to
// the system.
class LargeBlocksKept
{
public:
    LargeBlocksKept();
    ~LargeBlocksKept();
    LargeBlocksKept(const LargeBlocksKept&) = delete;
    LargeBlocksKept& operator=(const LargeBlocksKept&) = delete;
};

// Asks that the pages of a large buffer, not yet written, come in pieces of
// 2 MiB where the system allows: a buffer of tens of MiB then costs a few
// page faults instead of thousands, each of which costs more than filling
// its page (several times more in a virtual machine). Only for memory of
// this process's own (heap or anonymous mappings) that is filled whole soon
// after; a hint without effect on small buffers or where the system keeps
// to small pages.
void adviseLargePages(void* data, size_t size);

// Maps `size` bytes of fresh memory at an address that is a multiple of
// `alignment` (a power of two), advised to take large pages when
// `largePages`; nullptr when the system gives none. Given back with
// munmap(memory, size).
void* mapAligned(size_t size, size_t alignment, bool largePages);

// The bytes the contents of one open file may take in memory: half of what
// this process may still take, the least of the physical memory, its control
// group's limit and what its address-space and data limits (ulimit -v,
// prlimit --data) leave. A reader refuses a file that would need more,
// before reading it, instead of ending the program when memory runs out.
std::int64_t memoryForOneFile();

} // namespace MemoryPolicy

} // namespace platform
