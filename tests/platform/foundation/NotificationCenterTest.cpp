#include <atomic>
#include <memory>
#include <vector>

#include <QCoreApplication>
#include <QObject>
#include <QStringList>

#include <gtest/gtest.h>

#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"
#include "support/TestEnvironment.h"

using platform::Notification;
using platform::NotificationCenter;

TEST(NotificationCenter, SenderAndNameFilters)
{
    NotificationCenter center;
    int senderA = 0, senderB = 0;
    QObject observer;
    QStringList fromA, fromAny, allNames;
    center.addObserver(&observer, "changed", &senderA,
        [&](const Notification& n) { fromA << n.userInfo.value("v").toString(); });
    center.addObserver(&observer, "changed", nullptr,
        [&](const Notification& n) { fromAny << n.userInfo.value("v").toString(); });
    center.addObserver(&observer, QString(), &senderB, [&](const Notification& n) { allNames << n.name; });

    center.post("changed", &senderA, {{"v", "1"}});
    center.post("changed", &senderB, {{"v", "2"}});
    center.post("changed", nullptr, {{"v", "3"}});
    center.post("other", &senderB);

    EXPECT_EQ(fromA, QStringList {"1"});
    EXPECT_EQ(fromAny, (QStringList {"1", "2", "3"}));
    EXPECT_EQ(allNames, (QStringList {"changed", "other"}));

    center.removeObserver(&observer, "changed", &senderA);
    center.post("changed", &senderA, {{"v", "4"}});
    EXPECT_EQ(fromA, QStringList {"1"});
    EXPECT_EQ(fromAny.last(), "4");
}

TEST(NotificationCenter, ObservationsEndWithTheObserver)
{
    NotificationCenter center;
    int calls = 0;
    {
        QObject observer;
        for (int round = 0; round < 3; ++round) {
            center.removeObserver(&observer);
            center.addObserver(&observer, "n", nullptr, [&](const Notification&) { ++calls; });
        }
        center.post("n");
        EXPECT_EQ(calls, 1);
    }
    center.post("n");
    EXPECT_EQ(calls, 1) << "the destroyed observer's handler must not run";

    // A handler that destroys a later observer during the same post.
    auto* later = new QObject;
    bool laterRan = false;
    QObject first;
    center.addObserver(&first, "n", nullptr, [&](const Notification&) { delete later; });
    center.addObserver(later, "n", nullptr, [&](const Notification&) { laterRan = true; });
    center.post("n");
    EXPECT_FALSE(laterRan);
}

namespace {

// An observer that tells what is still connected to its destruction.
class CountedObserver : public QObject
{
public:
    int destroyedReceivers() const { return receivers(SIGNAL(destroyed(QObject*))); }
};

} // namespace

TEST(NotificationCenter, AnObserverMayOutliveItsCenter)
{
    CountedObserver observer;
    const int before = observer.destroyedReceivers();
    {
        NotificationCenter center;
        center.addObserver(&observer, "n", nullptr, [](const Notification&) {});
        center.addObserver(&observer, "m", nullptr, [](const Notification&) {});
        ASSERT_GT(observer.destroyedReceivers(), before);
    }
    // Destroying the observer now must not reach the destroyed center: a
    // connection left behind would run the center's clean-up on freed memory.
    EXPECT_EQ(observer.destroyedReceivers(), before);
}

TEST(NotificationCenter, HandlersRunOnTheirObserversThreadWhileItLives)
{
    // Posted from a queue's thread: the main thread's observer hears it on
    // the main thread, one destroyed before its turn never; one observing
    // for no object hears it at once, on the queue's thread.
    NotificationCenter center;
    platform::DispatchQueue queue(QStringLiteral("poster"));
    QObject observer;
    auto gone = std::make_unique<QObject>();
    std::atomic<int> goneRuns {0};
    std::vector<bool> heardOnMain;
    std::atomic<bool> unboundOnQueue {false};
    center.addObserver(&observer, "n", nullptr, [&](const Notification& n) {
        heardOnMain.push_back(platform::isMainThread() && n.userInfo.value("v") == 1);
    });
    center.addObserver(gone.get(), "n", nullptr, [&](const Notification&) { ++goneRuns; });
    center.addObserver(
        nullptr, "n", nullptr, [&](const Notification&) { unboundOnQueue = queue.isCurrent(); });

    queue.sync([&] { center.post("n", nullptr, {{"v", 1}}); });
    EXPECT_TRUE(unboundOnQueue.load());
    EXPECT_TRUE(heardOnMain.empty()) << "heard before the main thread took it";
    gone.reset();
    ASSERT_TRUE(testsupport::waitFor([&] { return !heardOnMain.empty(); }));
    EXPECT_EQ(heardOnMain, std::vector<bool> {true});
    QCoreApplication::processEvents();
    EXPECT_EQ(goneRuns.load(), 0);

    // Stopping observing between the post and the delivery stops it too.
    queue.sync([&] { center.post("n", nullptr, {{"v", 1}}); });
    center.removeObserver(&observer);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(heardOnMain.size(), 1u);
}
