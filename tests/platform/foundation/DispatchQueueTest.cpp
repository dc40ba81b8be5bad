/*
 * Tests DispatchQueue. Serial queues run async items one at a time in submission order, and a sync
 * call from inside the queue runs directly. The main-thread helpers run work on the main thread
 * from other threads. Delayed work runs in time order and is dropped with its queue.
 * concurrentPerform runs each index once on the global pool's threads and rethrows a failure on
 * the caller. It never waits for a free pool thread, even when the pool is full or calls are
 * nested.
 */
#include <atomic>
#include <chrono>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <vector>

#include <QThreadPool>

#include <gtest/gtest.h>

#include "foundation/DispatchQueue.h"
#include "support/TestEnvironment.h"

using platform::DispatchQueue;

TEST(DispatchQueue, SerialQueueRunsItemsInOrderOneAtATime)
{
    DispatchQueue queue(QStringLiteral("test queue"));
    std::vector<int> order;
    std::atomic<int> running {0};
    bool overlapped = false;
    for (int i = 0; i < 200; ++i) {
        // fetch_add returning nonzero means another item was still inside, so any overlap sets the
        // flag.
        queue.async([&, i] {
            if (running.fetch_add(1) != 0)
                overlapped = true;
            order.push_back(i);
            running.fetch_sub(1);
        });
    }
    // waitUntilIdle comes before order is read, since order is written on the queue's thread.
    queue.waitUntilIdle();
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_FALSE(overlapped);
}

TEST(DispatchQueue, SyncFromTheQueueItselfRunsDirectly)
{
    DispatchQueue queue(QStringLiteral("test queue"));
    bool inner = false;
    // The inner sync is issued from the queue's own thread; the test expects it to run directly
    // and see the queue as current.
    queue.sync([&] { queue.sync([&] { inner = queue.isCurrent(); }); });
    EXPECT_TRUE(inner);
}

TEST(DispatchQueue, MainThreadHelpers)
{
    EXPECT_TRUE(platform::isMainThread());
    bool direct = false;
    platform::dispatchSyncMain([&] { direct = true; });
    EXPECT_TRUE(direct) << "dispatchSyncMain on the main thread calls directly";

    DispatchQueue queue(QStringLiteral("worker"));
    std::atomic<bool> ranOnMain {false};
    // dispatchSyncMain from a worker thread needs the main loop, which waitFor keeps turning until
    // the work has run.
    queue.async([&] { platform::dispatchSyncMain([&] { ranOnMain = platform::isMainThread(); }); });
    EXPECT_TRUE(testsupport::waitFor([&] { return ranOnMain.load(); }));

    std::atomic<bool> asyncRan {false};
    queue.async([&] { platform::dispatchAsyncMain([&] { asyncRan = platform::isMainThread(); }); });
    EXPECT_TRUE(testsupport::waitFor([&] { return asyncRan.load(); }));
    queue.waitUntilIdle();
}

TEST(DispatchQueue, DelayedWorkRunsInTimeOrderAndDiesWithItsQueue)
{
    std::vector<int> order;
    std::mutex mutex;
    {
        DispatchQueue queue(QStringLiteral("delays"));
        // Submitted 60 ms, then 10 ms, then immediate; expected to run immediate, 10 ms, 60 ms,
        // giving 1, 2, 3.
        queue.after(60, [&] {
            std::lock_guard l(mutex);
            order.push_back(3);
        });
        queue.after(10, [&] {
            std::lock_guard l(mutex);
            order.push_back(2);
        });
        queue.async([&] {
            std::lock_guard l(mutex);
            order.push_back(1);
        });
        EXPECT_TRUE(testsupport::waitFor([&] {
            std::lock_guard l(mutex);
            return order.size() == 3;
        }));
        // Still a minute from its time when the queue is destroyed at the closing brace.
        queue.after(60'000, [&] {
            std::lock_guard l(mutex);
            order.push_back(99);
        });
    } // destroyed with work still waiting for its time: dropped, never run on a dead queue
    EXPECT_EQ(order, (std::vector<int> {1, 2, 3}));

    std::atomic<bool> ran {false};
    // The global queue's delayed work must run too.
    DispatchQueue::global().after(5, [&] { ran = true; });
    EXPECT_TRUE(testsupport::waitFor([&] { return ran.load(); }));
}

TEST(DispatchQueue, ConcurrentPerformRunsEachIterationOnceOnThePoolsThreads)
{
    std::mutex mutex;
    std::set<std::thread::id> threads;
    for (int call = 0; call < 100; ++call) {
        // Counts are reset for each call, and each of the 16 indices must be run exactly once.
        std::atomic<int> runs[16] = {};
        DispatchQueue::concurrentPerform(16, [&](size_t i) {
            ++runs[i];
            std::lock_guard lock(mutex);
            threads.insert(std::this_thread::get_id());
        });
        for (const auto& count : runs)
            ASSERT_EQ(count, 1);
    }
    // Threads started per call would give a new set of ids on every call.
    EXPECT_LE(threads.size(), size_t(QThreadPool::globalInstance()->maxThreadCount()) + 1);

    // A failure is thrown again on the calling thread, and later calls still work.
    std::atomic<int> runs {0};
    // Index 3 throws; the exception must reach this thread, and at least the throwing run
    // happened.
    EXPECT_THROW(DispatchQueue::concurrentPerform(64,
                     [&](size_t i) {
                         ++runs;
                         if (i == 3)
                             throw std::bad_alloc();
                     }),
        std::bad_alloc);
    EXPECT_GE(runs, 1);
    std::atomic<int> after {0};
    // A fresh call after the throw still runs all 8 indices.
    DispatchQueue::concurrentPerform(8, [&](size_t) { ++after; });
    EXPECT_EQ(after, 8);
}

TEST(DispatchQueue, ConcurrentPerformNeverWaitsForAFreePoolThread)
{
    QThreadPool* pool = QThreadPool::globalInstance();
    // Every pool thread busy with other work: the caller does it all.
    std::atomic<bool> release {false};
    std::atomic<int> blocked {0};
    const int poolSize = pool->maxThreadCount();
    // Fill every pool thread with an item that spins until release.
    for (int i = 0; i < poolSize; ++i) {
        DispatchQueue::global().async([&] {
            ++blocked;
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    }
    ASSERT_TRUE(testsupport::waitFor([&] { return blocked == poolSize; }));
    std::atomic<int> runs {0};
    // With no pool thread free, all 50 iterations are still expected to run.
    DispatchQueue::concurrentPerform(50, [&](size_t) { ++runs; });
    EXPECT_EQ(runs, 50);
    release = true;

    // Called on every pool thread at once, each call nested in another:
    // none of them may wait for a pool thread to come free.
    std::atomic<int> inner {0};
    std::atomic<bool> finished {false};
    // Run on a thread of its own so a hang shows up as a waitFor timeout instead of blocking the
    // test.
    std::thread caller([&] {
        DispatchQueue::concurrentPerform(size_t(poolSize) * 4, [&](size_t) {
            DispatchQueue::concurrentPerform(
                64, [&](size_t) { DispatchQueue::concurrentPerform(4, [&](size_t) { ++inner; }); });
        });
        finished = true;
    });
    const bool done = testsupport::waitFor([&] { return finished.load(); });
    if (!done) {
        caller.detach(); // stuck in the pool: the process cannot end cleanly
        FAIL() << "nested calls waited for each other";
    }
    caller.join();
    // Each outer index runs 64 middle ones, each running 4 inner ones: with a pool of 8 that is 8
    // × 4 × 64 × 4 = 8192.
    EXPECT_EQ(inner, poolSize * 4 * 64 * 4);
    // All pool threads are expected to come free once the nested calls finish.
    EXPECT_TRUE(testsupport::waitFor([&] { return pool->activeThreadCount() == 0; }));
}
