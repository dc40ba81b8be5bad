#pragma once

#include <cstddef>
#include <functional>

// Shares work on large sheets out among the cores: the work is cut into
// pieces, each run once, in no set order.
class ParallelPieces
{
public:
    // Runs work(piece) for each of `pieces`, on up to one thread per core.
    // The calling thread takes pieces too, so all get done even when no
    // thread can be started.
    static void forEach(size_t pieces, const std::function<void(size_t piece)>& work);
    // How many pieces to cut `size` units of work into, none smaller than
    // `smallest` (at least one, at most a few per core).
    static size_t countFor(size_t size, size_t smallest);
};
