/*
 * Tests for the shared UserDefaults::standard() store: typed reads with defaults for missing keys,
 * values that survive a synchronize and a reload from the storage file, writes from two threads at
 * once, and changes that reach the file from a worker thread with the main thread never running an
 * event loop. All three tests use the one shared instance.
 */
#include <thread>

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>

#include <gtest/gtest.h>

#include "foundation/UserDefaults.h"
#include "support/TestEnvironment.h"

using platform::UserDefaults;

TEST(UserDefaults, TypedReadsSurviveTheStore)
{
    UserDefaults& defaults = UserDefaults::standard();
    // Before any set, missing keys read as false, 0, "" and an empty list.
    EXPECT_FALSE(defaults.contains("flag"));
    EXPECT_FALSE(defaults.boolForKey("flag"));
    EXPECT_EQ(defaults.integerForKey("port"), 0);
    EXPECT_EQ(defaults.stringForKey("name"), "");
    EXPECT_TRUE(defaults.arrayForKey("list").isEmpty());

    defaults.setValue("flag", true);
    defaults.setValue("off", false);
    defaults.setValue("port", 8080);
    defaults.setValue("big", qlonglong(1) << 40);
    defaults.setValue("ratio", 0.25);
    defaults.setValue("name", "a, b");
    defaults.setValue("data", QByteArray("\0\xFF", 2));
    // One-element lists, a one-element QStringList among them, have to read back as lists and not
    // as a single string.
    defaults.setValue("one", QVariantList {"only"});
    defaults.setValue("strings", QStringList {"a", "b"});
    defaults.setValue("oneString", QStringList {"only"});
    defaults.setValue("empty", QVariantList {});
    defaults.setValue("numbers", QVariantList {1, 2});
    defaults.setValue("map", QVariantMap {{"k", "v"}, {"n", 3}});
    defaults.setValue("when", QDateTime::fromSecsSinceEpoch(1'000'000'000, Qt::UTC));
    // A text that is not a number reads as 0 through integerForKey.
    defaults.setValue("portText", "not a number");

    // Read back both from memory and after a round trip through the file.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "in memory" : "from the file");
        EXPECT_TRUE(defaults.boolForKey("flag"));
        EXPECT_FALSE(defaults.boolForKey("off"));
        EXPECT_TRUE(defaults.contains("off"));
        EXPECT_EQ(defaults.integerForKey("port"), 8080);
        EXPECT_EQ(defaults.integerForKey("big"), qlonglong(1) << 40);
        EXPECT_DOUBLE_EQ(defaults.doubleForKey("ratio"), 0.25);
        EXPECT_EQ(defaults.stringForKey("name"), "a, b");
        EXPECT_EQ(defaults.dataForKey("data"), QByteArray("\0\xFF", 2));
        EXPECT_EQ(defaults.arrayForKey("one"), (QVariantList {"only"}));
        EXPECT_EQ(defaults.arrayForKey("strings"), (QVariantList {"a", "b"}));
        EXPECT_EQ(defaults.arrayForKey("oneString"), (QVariantList {"only"}));
        EXPECT_EQ(defaults.arrayForKey("empty"), QVariantList {});
        EXPECT_EQ(defaults.arrayForKey("numbers").size(), 2);
        EXPECT_EQ(defaults.arrayForKey("numbers").value(1).toInt(), 2);
        EXPECT_EQ(defaults.dictionaryForKey("map").value("k").toString(), "v");
        EXPECT_EQ(defaults.dictionaryForKey("map").value("n").toInt(), 3);
        EXPECT_EQ(defaults.value("when").toDateTime(), QDateTime::fromSecsSinceEpoch(1'000'000'000, Qt::UTC));
        EXPECT_EQ(defaults.integerForKey("portText"), 0);
        // synchronize writes the values out, and setting the same storage file again reloads it,
        // so the second pass reads what the file holds.
        defaults.synchronize();
        defaults.setStorageFile(defaults.storageFile()); // reopen: values now come from the file
    }

    // Setting an invalid QVariant removes the key.
    defaults.setValue("flag", QVariant());
    EXPECT_FALSE(defaults.contains("flag"));
}

TEST(UserDefaults, WritesFromTwoThreadsAreNotLost)
{
    UserDefaults& defaults = UserDefaults::standard();
    constexpr int kCount = 500;
    auto writer = [&](const QString& prefix) {
        for (int i = 0; i < kCount; ++i) {
            // The read of an earlier key between writes makes reads and writes from both threads
            // overlap.
            defaults.setValue(prefix + QString::number(i), i);
            (void)defaults.integerForKey(prefix + QString::number(i / 2));
        }
    };
    std::thread a(writer, QStringLiteral("a"));
    std::thread b(writer, QStringLiteral("b"));
    a.join();
    b.join();
    defaults.synchronize();
    // All 1000 keys must come back from the reloaded file, so none was lost to a race between the
    // threads.
    defaults.setStorageFile(defaults.storageFile());
    for (int i = 0; i < kCount; ++i) {
        ASSERT_EQ(defaults.integerForKey("a" + QString::number(i)), i);
        ASSERT_EQ(defaults.integerForKey("b" + QString::number(i)), i);
    }
}

// Changes reach the file on the store's own writer: neither the thread that
// made them nor the main thread's event loop has to run for it.
TEST(UserDefaults, ChangesReachTheFileWithoutTheMainThread)
{
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setValue("kept", 1);
    defaults.synchronize();
    // The worker is joined before the polling starts; the main thread only sleeps and reads the
    // file, so the write needs neither thread.
    std::thread([&] {
        defaults.remove("kept");
        defaults.setValue("fromWorker", 42);
    }).join();
    const auto fileText = [&] {
        QFile file(defaults.storageFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    QDeadlineTimer deadline(testsupport::kWaitTimeoutMs);
    while (!fileText().contains("fromWorker=42") && !deadline.hasExpired())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const QByteArray text = fileText();
    EXPECT_TRUE(text.contains("fromWorker=42"));
    // "kept=" missing shows the removal reached the file as well as the new value.
    EXPECT_FALSE(text.contains("kept="));
}
