#pragma once

#include <cstddef>
#include <functional>

// Shares work on large sheets out among the cores: the work is cut into
// pieces, each run once, in no set order, on the global queue's shared
// workers.
class ParallelPieces
{
public:
    // Runs work(piece) for each of `pieces` and returns when all are done.
    // The calling thread takes pieces too, so all get done even while every
    // worker is busy (or when forEach is called from a worker). An exception
    // thrown by a piece (an allocation failure) stops the pieces not yet
    // started and is thrown again here, on the calling thread.
    static void forEach(size_t pieces, const std::function<void(size_t piece)>& work);
    // How many pieces to cut `size` units of work into, none smaller than
    // `smallest` (at least one, at most a few per core).
    static size_t countFor(size_t size, size_t smallest);
};
