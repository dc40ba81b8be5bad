/*
 * Tests platform::runThenOnMain, which runs work on a DispatchQueue and hands its result to a
 * callback on the main thread, and platform::dispatchAsyncMain, which posts to the main thread
 * under a QPointer guard. Tests wait in one of two ways. testsupport::waitFor waits for something
 * to happen. settle drains the queue and then the main thread's posted events, so that a check for
 * "never called" runs only after every hand-back had its chance. Cases cover result order, a
 * context gone at three different moments, throwing work on a private and the global queue,
 * callbacks taking an Outcome, and guarded posts from a queue's thread.
 */
#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>
#include <vector>

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include "foundation/DispatchQueue.h"
#include "foundation/MainHandBack.h"
#include "support/TestEnvironment.h"

using platform::DispatchQueue;

namespace {

// Lets every hand-back already posted to the main thread run.
void settle(DispatchQueue& queue)
{
    // The queue is drained first, so every hand-back its work posts is already waiting on the main
    // thread before the events are delivered.
    queue.waitUntilIdle();
    // Posted events are delivered directly, then one pass of the event loop handles anything else
    // still pending.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace

// Twenty works return 0, 10, …, 190, and the results must arrive in that order, each on the main
// thread, while every work ran off it.
TEST(MainHandBack, ResultsReachTheMainThreadInTheOrderTheQueueRanThem)
{
    DispatchQueue queue(QStringLiteral("hand-back queue"));
    QObject context;
    std::vector<int> results;
    bool allOnMain = true;
    // The counter is atomic because the works increment it on the queue's thread while the test
    // reads it on the main thread.
    std::atomic<int> worksOffMain {0};
    for (int i = 0; i < 20; ++i) {
        platform::runThenOnMain(
            queue, &context,
            [i, &worksOffMain] {
                if (!platform::isMainThread())
                    ++worksOffMain;
                return i * 10;
            },
            [&](int value) {
                allOnMain = allOnMain && platform::isMainThread();
                results.push_back(value);
            });
    }
    // The void work goes in last, so once its callback has run, the twenty earlier hand-backs are
    // taken as delivered; voidDone also records that this callback ran on the main thread.
    bool voidDone = false;
    platform::runThenOnMain(
        queue, &context, [] {}, [&] { voidDone = platform::isMainThread(); });
    // ASSERT ends the test if the last hand-back never arrives, so the checks below never read a
    // half-filled results.
    ASSERT_TRUE(testsupport::waitFor([&] { return voidDone; }));
    EXPECT_EQ(worksOffMain.load(), 20);
    EXPECT_TRUE(allOnMain);
    ASSERT_EQ(results.size(), 20u);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(results[i], i * 10);
}

TEST(MainHandBack, NothingReachesAContextThatIsGone)
{
    // Destroyed while its work runs, after its work ran but before the main
    // thread took the result, and never there at all: the work still runs
    // each time, the callback never.
    DispatchQueue queue(QStringLiteral("hand-back queue"));
    std::atomic<int> worksRun {0};
    int callbacks = 0;

    // started tells the test that the work is running; released holds the work there until the
    // test has destroyed its context, so the context dies mid-work.
    auto during = std::make_unique<QObject>();
    std::promise<void> started;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    platform::runThenOnMain(
        queue, during.get(),
        [&started, released, &worksRun] {
            started.set_value();
            released.wait();
            ++worksRun;
            return QStringLiteral("late");
        },
        [&](const QString&) { ++callbacks; });
    started.get_future().wait();
    // The context is destroyed while the work is still blocked on released.
    during.reset();
    release.set_value();
    // The "late" result gets its chance to reach the main thread, where it must be dropped.
    settle(queue);

    auto after = std::make_unique<QObject>();
    platform::runThenOnMain(
        queue, after.get(), [&worksRun] { ++worksRun; }, [&] { ++callbacks; });
    queue.waitUntilIdle(); // the hand-back is posted, not yet run
    // Destroyed between the posting of the hand-back and its delivery.
    after.reset();
    settle(queue);

    platform::runThenOnMain(
        queue, nullptr, [&worksRun] { return ++worksRun; }, [&](int) { ++callbacks; });
    settle(queue);

    EXPECT_EQ(worksRun.load(), 3);
    EXPECT_EQ(callbacks, 0);

    // A context that lives is still called back afterwards.
    QObject alive;
    bool delivered = false;
    // A live context after the three drops shows the hand-back path still delivers.
    platform::runThenOnMain(
        queue, &alive, [] { return 1; }, [&](int) { delivered = true; });
    EXPECT_TRUE(testsupport::waitFor([&] { return delivered; }));
}

TEST(MainHandBack, WorkThatThrowsHandsNothingBackAndTheQueueGoesOn)
{
    // The same checks run on a fresh queue and on the shared global one; the fresh queue is
    // deleted at the end of its pass.
    for (DispatchQueue* queue :
        {new DispatchQueue(QStringLiteral("hand-back queue")), &DispatchQueue::global()}) {
        QObject context;
        int callbacks = 0;
        platform::runThenOnMain(
            *queue, &context, []() -> int { throw std::runtime_error("unreadable"); },
            [&](int) { ++callbacks; });
        platform::runThenOnMain(
            *queue, &context, [] { throw 42; }, [&] { ++callbacks; });
        // Submitted after both throwing works, so its arrival shows the queue went on past a
        // std::exception and a thrown int alike.
        bool next = false;
        platform::runThenOnMain(
            *queue, &context, [] { return true; }, [&](bool value) { next = value; });
        EXPECT_TRUE(testsupport::waitFor([&] { return next; })) << queue->label().toStdString();
        // settle runs before callbacks is checked, so any hand-back from the failed works would
        // have been counted.
        settle(*queue);
        EXPECT_EQ(callbacks, 0) << queue->label().toStdString();
        if (queue != &DispatchQueue::global())
            delete queue;
    }
}

TEST(MainHandBack, ACallbackTakingAnOutcomeHearsOfFailuresToo)
{
    DispatchQueue queue(QStringLiteral("hand-back queue"));
    QObject context;
    std::vector<QString> heard;
    // A generic lambda: passed directly for the int work, it is handed an Outcome, as the expected
    // "unreadable" entry shows; failure() carries the exception's text.
    const auto record
        = [&](auto outcome) { heard.push_back(outcome.ok() ? QStringLiteral("ok") : outcome.failure()); };
    platform::runThenOnMain(
        queue, &context, []() -> int { throw std::runtime_error("unreadable"); }, record);
    platform::runThenOnMain(
        queue, &context, [] { throw 42; }, [&](platform::Outcome<void> outcome) { record(outcome); });
    platform::runThenOnMain(
        queue, &context, [] { return 7; },
        [&](platform::Outcome<int> outcome) { heard.push_back(QString::number(outcome.value())); });
    platform::runThenOnMain(
        queue, &context, [] {}, [&](platform::Outcome<void> outcome) { record(outcome); });
    // The order checked below follows submission order: a std::exception's message, "an unknown
    // exception" for the thrown int, the value 7, then "ok" for the void work.
    ASSERT_TRUE(testsupport::waitFor([&] { return heard.size() == 4; }));
    EXPECT_EQ(heard,
        (std::vector<QString> {QStringLiteral("unreadable"), QStringLiteral("an unknown exception"),
            QStringLiteral("7"), QStringLiteral("ok")}));
}

TEST(MainHandBack, GuardedPostFromAnotherThreadRunsOnlyWhileItsContextLives)
{
    DispatchQueue queue(QStringLiteral("hand-back queue"));
    auto context = std::make_unique<QObject>();
    // guard turns null when context is destroyed, and the copies captured by the queue's lambdas
    // see that.
    QPointer<QObject> guard(context.get());
    std::atomic<int> runs {0};
    std::atomic<bool> onMain {false};
    queue.async([guard, &runs, &onMain] {
        platform::dispatchAsyncMain(guard, [&] {
            onMain = platform::isMainThread();
            ++runs;
        });
    });
    ASSERT_TRUE(testsupport::waitFor([&] { return runs.load() == 1; }));
    EXPECT_TRUE(onMain.load());

    queue.async([guard, &runs] { platform::dispatchAsyncMain(guard, [&] { ++runs; }); });
    // Once the queue is idle, the second guarded post is waiting on the main thread but has not
    // run.
    queue.waitUntilIdle();
    // The context dies before the main thread takes the post, so runs must stay at 1.
    context.reset();
    settle(queue);
    EXPECT_EQ(runs.load(), 1);
}
