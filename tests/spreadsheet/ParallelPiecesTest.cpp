/*
 * Checks that ParallelPieces::forEach runs every piece index exactly once on threads that are
 * reused across calls instead of started for each call. It also checks that an exception thrown in
 * one piece comes out of forEach on the calling thread, and that later calls still work.
 */
#include <atomic>
#include <mutex>
#include <new>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "spreadsheet/ParallelPieces.h"

TEST(ParallelPieces, RunsEveryPieceOnceOnSharedWorkers)
{
    std::mutex mutex;
    // Thread ids are collected across all 100 calls. The bound is hardware_concurrency floored at
    // 1, plus one more thread, which allows for the caller itself running pieces.
    std::set<std::thread::id> threads;
    for (int call = 0; call < 100; ++call) {
        // The counters are fresh and zeroed for each call, and atomic because pieces may run at
        // the same time. Each index in 0..15 must be hit exactly once.
        std::atomic<int> runs[16] = {};
        ParallelPieces::forEach(16, [&](size_t piece) {
            ++runs[piece];
            std::lock_guard lock(mutex);
            threads.insert(std::this_thread::get_id());
        });
        for (const auto& count : runs)
            ASSERT_EQ(count, 1);
    }
    // Threads started per call would give a new set of ids on every call.
    EXPECT_LE(threads.size(), size_t(std::max(1U, std::thread::hardware_concurrency())) + 1);
}

TEST(ParallelPieces, AFailedPieceIsThrownOnTheCallingThread)
{
    std::atomic<int> runs {0};
    EXPECT_THROW(ParallelPieces::forEach(64,
                     [&](size_t piece) {
                         ++runs;
                         if (piece == 3)
                             throw std::bad_alloc();
                     }),
        std::bad_alloc);
    // Only one run is required, so this holds whether or not the pieces after the failing one
    // still run.
    EXPECT_GE(runs, 1);
    // The pieces still work after a failure.
    std::atomic<int> after {0};
    // A full call with 8 pieces after the throw must run all 8, which shows the workers were not
    // left broken.
    ParallelPieces::forEach(8, [&](size_t) { ++after; });
    EXPECT_EQ(after, 8);
}
