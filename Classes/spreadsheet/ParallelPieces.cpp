/*
 * Divides the work by the smallest piece (0 counts as 1) and clamps to 1 to 64 pieces.
 */
#include "ParallelPieces.h"

#include <algorithm>

size_t ParallelPieces::countFor(size_t size, size_t smallest)
{
    constexpr size_t MaximumPieces = 64;
    return std::clamp<size_t>(size / std::max<size_t>(smallest, 1), 1, MaximumPieces);
}
