#pragma once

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

} // namespace MemoryPolicy

} // namespace platform
