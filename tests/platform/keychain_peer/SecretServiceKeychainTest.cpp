/*
 * Tests platform::SecretServiceKeychain against a private session bus and gnome-keyring-daemon,
 * started once for the suite from a scratch home and stopped at its end. If a program is missing
 * or a daemon does not come up, the reason is stored and SetUp skips every test. Each test
 * installs a new SecretServiceKeychain in the shared Keychain, then checks that storing, reading
 * and removing neither run the caller's queued main-thread work nor need the main thread when used
 * from a worker.
 */
#include <chrono>
#include <future>
#include <memory>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "foundation/DispatchQueue.h"
#include "foundation/Keychain.h"
#include "keychain/SecretServiceKeychain.h"
#include "support/TestEnvironment.h"

using platform::Keychain;
using platform::KeychainRead;
using platform::KeychainStatus;

namespace {

// A session bus and a secret store of the tests' own: dbus-daemon and
// gnome-keyring-daemon with an unlocked login keyring in a scratch home. The
// process keeps its first bus connection, so both live for the whole suite.
class SecretServiceKeychainTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The first missing program sets the skip reason and ends the setup.
        for (const char* program : {"dbus-daemon", "gnome-keyring-daemon", "dbus-send"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty()) {
                s_skipReason = QStringLiteral("%1 is not installed").arg(QLatin1String(program));
                return;
            }
        }
        s_home = new QTemporaryDir;
        s_bus = new QProcess;
        // --print-address=1 writes the bus address to standard output; the first line is read
        // after a wait of up to 20 seconds.
        s_bus->start(QStringLiteral("dbus-daemon"),
            {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!s_bus->waitForStarted() || !s_bus->waitForReadyRead(20000)) {
            s_skipReason = QStringLiteral("no session bus could be started");
            return;
        }
        const QByteArray address = s_bus->readLine().trimmed();
        // Set in this process too, so the keychain under test connects to this bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);

        const QString runtime = s_home->filePath(QStringLiteral("run"));
        QDir().mkpath(runtime);
        ::chmod(QFile::encodeName(runtime).constData(), 0700);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), s_home->path());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        environment.insert(QStringLiteral("XDG_DATA_HOME"), s_home->filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromLatin1(address));
        s_store = new QProcess;
        s_store->setProcessEnvironment(environment);
        // --unlock takes the login password from standard input; closing the write channel ends
        // that input.
        s_store->start(QStringLiteral("gnome-keyring-daemon"),
            {QStringLiteral("--unlock"), QStringLiteral("--foreground"),
                QStringLiteral("--components=secrets")});
        // The login keyring's password on standard input, which unlocks it.
        s_store->write("test keyring");
        s_store->closeWriteChannel();
        // Polls NameHasOwner until org.freedesktop.secrets has an owner on the bus.
        const bool onBus = testsupport::waitFor([] {
            QProcess ask;
            ask.start(QStringLiteral("dbus-send"),
                {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                    QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                    QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                    QStringLiteral("string:org.freedesktop.secrets")});
            ask.waitForFinished();
            return ask.readAllStandardOutput().contains("boolean true");
        });
        if (!onBus)
            s_skipReason = QStringLiteral("gnome-keyring-daemon did not come onto the bus");
    }

    static void TearDownTestSuite()
    {
        // The store stops before the bus; null entries are skipped because the setup may have
        // returned before starting them.
        for (QProcess* process : {s_store, s_bus}) {
            if (!process)
                continue;
            process->terminate();
            process->waitForFinished();
            delete process;
        }
        delete s_home;
    }

    void SetUp() override
    {
        if (!s_skipReason.isEmpty())
            GTEST_SKIP() << s_skipReason.toStdString();
        // Every test gets a new backend in the shared Keychain.
        Keychain::shared().setBackend(std::make_shared<platform::SecretServiceKeychain>());
    }

    // Shared by every test in the suite; an empty reason means the daemons are up.
    static inline QString s_skipReason;
    static inline QTemporaryDir* s_home = nullptr;
    static inline QProcess* s_bus = nullptr;
    static inline QProcess* s_store = nullptr;
};

TEST_F(SecretServiceKeychainTest, StoresFindsAndRemovesWithoutRunningTheCallersEvents)
{
    Keychain& keychain = Keychain::shared();
    // Work posted to the main thread runs only when its loop next turns,
    // never inside a keychain call made there.
    bool posted = false;
    // The flag must stay false through each keychain call below and turn true only once waitFor
    // lets the loop run.
    platform::dispatchAsyncMain([&] { posted = true; });

    EXPECT_EQ(keychain.readPassword("token").status, KeychainStatus::NotFound);
    platform::Error error;
    // A password with a non-ASCII character checks the text round trip.
    ASSERT_TRUE(keychain.writePassword("token", "s3cret ✓", &error)) << error.description.toStdString();
    EXPECT_FALSE(posted);
    const KeychainRead read = keychain.readPassword("token");
    EXPECT_EQ(read.status, KeychainStatus::Ok) << read.error.description.toStdString();
    EXPECT_EQ(read.value, "s3cret ✓");
    EXPECT_FALSE(posted);
    EXPECT_TRUE(keychain.removePassword("token", &error)) << error.description.toStdString();
    EXPECT_EQ(keychain.readPassword("token").status, KeychainStatus::NotFound);
    EXPECT_FALSE(posted) << "a keychain call ran the main thread's events";
    EXPECT_TRUE(testsupport::waitFor([&] { return posted; }));
}

TEST_F(SecretServiceKeychainTest, AWorkerUsesItWhileTheMainThreadWaitsForTheWorker)
{
    Keychain& keychain = Keychain::shared();
    platform::DispatchQueue queue(QStringLiteral("worker"));
    std::promise<KeychainRead> answer;
    std::future<KeychainRead> future = answer.get_future();
    // The job captures locals by reference, so the test waits for it further below before it may
    // return.
    queue.async([&] {
        keychain.writePassword("passcode", "1234");
        answer.set_value(keychain.readPassword("passcode"));
    });
    // The main thread blocks, its loop still: the store must not need it.
    const bool answered = future.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    EXPECT_TRUE(answered) << "the keychain waited for the main thread";
    // Even after a timeout the test waits for the answer, so the job never touches the promise or
    // keychain after they are gone.
    if (!answered)
        testsupport::waitFor(
            [&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    const KeychainRead read = future.get();
    EXPECT_EQ(read.status, KeychainStatus::Ok);
    EXPECT_EQ(read.value, "1234");
    EXPECT_TRUE(keychain.removePassword("passcode"));
}

} // namespace
