#include <atomic>
#include <mutex>
#include <vector>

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
        queue.async([&, i] {
            if (running.fetch_add(1) != 0)
                overlapped = true;
            order.push_back(i);
            running.fetch_sub(1);
        });
    }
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
        queue.after(60'000, [&] {
            std::lock_guard l(mutex);
            order.push_back(99);
        });
    } // destroyed with work still waiting for its time: dropped, never run on a dead queue
    EXPECT_EQ(order, (std::vector<int> {1, 2, 3}));

    std::atomic<bool> ran {false};
    DispatchQueue::global().after(5, [&] { ran = true; });
    EXPECT_TRUE(testsupport::waitFor([&] { return ran.load(); }));
}
