#include "ParallelPieces.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

void ParallelPieces::forEach(size_t pieces, const std::function<void(size_t piece)>& work)
{
    const size_t threads = std::min<size_t>(std::max(1U, std::thread::hardware_concurrency()), pieces);
    std::atomic<size_t> next {0};
    auto run = [&] {
        for (size_t piece = next++; piece < pieces; piece = next++)
            work(piece);
    };
    std::vector<std::thread> helpers;
    for (size_t i = 1; i < threads; ++i) {
        try {
            helpers.emplace_back(run);
        } catch (const std::system_error&) {
            break;
        }
    }
    run();
    for (std::thread& helper : helpers)
        helper.join();
}

size_t ParallelPieces::countFor(size_t size, size_t smallest)
{
    constexpr size_t MaximumPieces = 64;
    return std::clamp<size_t>(size / std::max<size_t>(smallest, 1), 1, MaximumPieces);
}
