#pragma once

#include <cstddef>

// Shares work on large sheets out among the cores: the work is cut into
// pieces, run on the global queue's shared threads
// (platform::DispatchQueue::concurrentPerform).
class ParallelPieces
{
public:
    // How many pieces to cut `size` units of work into, none smaller than
    // `smallest` (at least one, at most a few per core).
    static size_t countFor(size_t size, size_t smallest);
};
