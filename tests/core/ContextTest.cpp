/*
 * Checks the process-wide current Context: lazy creation raced from two threads yields one object,
 * setCurrent(nullptr) discards it so the next current() builds a fresh one with no document,
 * prompt or modified flag, the shared iCloud queue runs jobs in submission order, and
 * documentGeneration changes when the context or its document is replaced.
 */
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/Context.h"
#include "document/Document.h"
#include "foundation/DispatchQueue.h"
#include "spreadsheet/Spreadsheet.h"

TEST(Context, FirstCurrentRacedFromTwoThreadsYieldsOneContext)
{
    // Fifty rounds, each starting from no context, with both threads spinning on go so their
    // current() calls overlap as closely as possible.
    for (int round = 0; round < 50; ++round) {
        Context::setCurrent(nullptr);
        std::shared_ptr<Context> a, b;
        std::atomic<bool> go {false};
        std::thread first([&] {
            while (!go) { }
            a = Context::current();
        });
        std::thread second([&] {
            while (!go) { }
            b = Context::current();
        });
        go = true;
        first.join();
        second.join();
        ASSERT_EQ(a, b);
    }
}

TEST(Context, SetCurrentWithNoneStartsAfresh)
{
    auto old = Context::current();
    old->setPromptMessage(QStringLiteral("WiFi Sharing"));
    old->setModified(true);
    old->setDocument(std::shared_ptr<Document>());
    Context::setCurrent(nullptr);
    auto fresh = Context::current();
    EXPECT_NE(fresh, old);
    EXPECT_FALSE(fresh->document());
    EXPECT_FALSE(fresh->isModified());
    EXPECT_TRUE(fresh->promptMessage().isNull());
}

TEST(Context, DocumentQueueRunsInQueueOrder)
{
    auto& queue = Context::iCloudQueue();
    EXPECT_EQ(queue.label(), QStringLiteral("iCloud queue"));
    EXPECT_EQ(&queue, &Context::iCloudQueue());
    std::vector<int> started;
    std::mutex mutex;
    for (int i = 0; i < 20; ++i) {
        queue.async([&, i] {
            std::lock_guard lock(mutex);
            started.push_back(i);
        });
    }
    // Blocks until the queue has drained, so started is complete before it is compared.
    queue.waitUntilIdle();
    std::vector<int> expected(20);
    for (int i = 0; i < 20; ++i)
        expected[i] = i;
    EXPECT_EQ(started, expected);
}

TEST(Context, ReplacingItOrItsDocumentMovesTheGeneration)
{
    const std::uint64_t first = Context::documentGeneration();
    Context::setCurrent(nullptr);
    const std::shared_ptr<Context> context = Context::current();
    EXPECT_EQ(Context::current(), context);
    const std::uint64_t before = Context::documentGeneration();
    EXPECT_NE(before, first);
    auto sheet = std::make_shared<Spreadsheet>(QUrl::fromLocalFile(QStringLiteral("/nonexistent/a.csv")));
    context->setDocument(sheet);
    EXPECT_NE(Context::documentGeneration(), before);
    EXPECT_EQ(context->document(), sheet);
    // Detaches the sheet so the context does not keep holding it.
    context->setDocument(nullptr);
}
