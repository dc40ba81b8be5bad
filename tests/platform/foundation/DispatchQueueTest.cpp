#include <atomic>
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
