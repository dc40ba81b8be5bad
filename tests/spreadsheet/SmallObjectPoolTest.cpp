#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "spreadsheet/SmallObjectPool.h"

// Objects made on several threads and given back on another, across many
// blocks, keep their own bytes and alignment, and the blocks go back.
TEST(SmallObjectPool, ObjectsFromManyThreadsStayApartAndGoBackAnywhere)
{
    const size_t heldBefore = SmallObjectPool::bytesHeld();
    constexpr int kThreads = 4;
    constexpr size_t kPerThread = 60000; // several blocks each
    std::vector<std::vector<unsigned char*>> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &made] {
            for (size_t i = 0; i < kPerThread; ++i) {
                const size_t size = 8 + (i % 7) * 8;
                auto* object = static_cast<unsigned char*>(SmallObjectPool::allocate(size));
                std::memset(object, t * 16 + int(size / 8), size);
                made[size_t(t)].push_back(object);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    std::vector<std::pair<unsigned char*, int>> all;
    for (int t = 0; t < kThreads; ++t) {
        for (size_t i = 0; i < kPerThread; ++i)
            all.emplace_back(made[size_t(t)][i], t * 16 + int((8 + (i % 7) * 8) / 8));
    }
    std::shuffle(all.begin(), all.end(), std::mt19937(7));
    for (const auto& [object, fill] : all) {
        const size_t size = size_t(fill % 16) * 8;
        // Aligned as any type of that size needs.
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(object) % std::min<size_t>(size & -size, 16), 0u);
        ASSERT_TRUE(std::all_of(object, object + size, [fill = fill](unsigned char c) { return c == fill; }));
        // Rows hold cells by handle.
        const std::uint32_t handle = SmallObjectPool::handleOf(object);
        ASSERT_NE(handle, 0u);
        ASSERT_EQ(SmallObjectPool::objectOf(handle), object);
        SmallObjectPool::deallocate(object);
    }
    // Every block went back once its last object did; a block made after
    // that (with an index given back) names its objects as well.
    EXPECT_EQ(SmallObjectPool::bytesHeld(), heldBefore);
    EXPECT_EQ(SmallObjectPool::handleOf(nullptr), 0u);
    EXPECT_EQ(SmallObjectPool::objectOf(0), nullptr);
    std::thread([] {
        void* object = SmallObjectPool::allocate(16);
        EXPECT_EQ(SmallObjectPool::objectOf(SmallObjectPool::handleOf(object)), object);
        SmallObjectPool::deallocate(object);
    }).join();
    EXPECT_THROW(SmallObjectPool::allocate(SmallObjectPool::kLargestObject + 1), std::bad_alloc);
}
