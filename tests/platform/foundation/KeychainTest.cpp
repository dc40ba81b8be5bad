/*
 * Tests the process-wide Keychain against interchangeable backends: an InMemoryKeychain whose
 * reads and writes can be made to fail, no backend at all, and the desktop secret service with no
 * reachable session bus. Every failure must show up as KeychainStatus::Error or a false return
 * with an Error, never as a missing item. Because Keychain::shared() is shared by all tests, each
 * test installs its own backend or default factory and clears the factory again afterwards.
 */
#include <memory>

#include <gtest/gtest.h>

#include "foundation/DispatchQueue.h"
#include "foundation/Keychain.h"
#include "keychain/SecretServiceKeychain.h"
#include "support/InMemoryKeychain.h"

using platform::Error;
using platform::InMemoryKeychain;
using platform::Keychain;
using platform::KeychainStatus;

TEST(Keychain, ReadWriteRemoveAndFailClosed)
{
    auto store = std::make_shared<InMemoryKeychain>();
    Keychain& keychain = Keychain::shared();
    // The shared keychain now uses this store; the test keeps its own pointer so it can switch
    // failures on and off.
    keychain.setBackend(store);

    EXPECT_EQ(keychain.readPassword("passcode").status, KeychainStatus::NotFound);
    ASSERT_TRUE(keychain.writePassword("passcode", "1234"));
    auto read = keychain.readPassword("passcode");
    EXPECT_EQ(read.status, KeychainStatus::Ok);
    EXPECT_EQ(read.value, "1234");

    // A store that cannot be read reports an error, not "no passcode".
    store->setFailReads(true);
    read = keychain.readPassword("passcode");
    EXPECT_EQ(read.status, KeychainStatus::Error);
    EXPECT_TRUE(read.value.isEmpty());
    EXPECT_EQ(read.error.domain, Keychain::errorDomain());
    store->setFailReads(false);

    store->setFailWrites(true);
    Error error;
    EXPECT_FALSE(keychain.writePassword("passcode", "9999", &error));
    EXPECT_FALSE(error.isNull());
    // While writes fail, removal fails too, and the stored value stays 1234.
    EXPECT_FALSE(keychain.removePassword("passcode"));
    store->setFailWrites(false);
    EXPECT_EQ(keychain.readPassword("passcode").value, "1234");

    EXPECT_TRUE(keychain.removePassword("passcode"));
    EXPECT_EQ(keychain.readPassword("passcode").status, KeychainStatus::NotFound);
    // Removing an item that does not exist still returns true.
    EXPECT_TRUE(keychain.removePassword("passcode")) << "removing a missing item is success";

    // Usable from a worker thread.
    platform::DispatchQueue queue("worker");
    // The write is made through the queue named worker; the main thread then reads the same value
    // back.
    queue.sync([&] { EXPECT_TRUE(keychain.writePassword("token", "t")); });
    EXPECT_EQ(keychain.readPassword("token").value, "t");
}

TEST(Keychain, EveryTestStartsWithAnEmptyInMemoryStore)
{
    // Passes only if each test starts with a fresh store, because the first test left a token in
    // the store it installed.
    EXPECT_EQ(Keychain::shared().readPassword("passcode").status, KeychainStatus::NotFound);
    EXPECT_EQ(Keychain::shared().readPassword("token").status, KeychainStatus::NotFound);
}

TEST(Keychain, SecretStoreWithoutAServiceReportsAnError)
{
    // No session bus: the desktop's store is unreachable, which must read as
    // an error (and never fall back to a plain-text file), told in words a
    // user can act on: a bus that is gone, or none named at all.
    const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    // First an address whose socket path does not exist, then no address at all, with the variable
    // unset.
    for (const char* address : {"unix:path=/nonexistent/bus", ""}) {
        if (*address)
            qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        else
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        platform::SecretServiceKeychain store;
        auto read = store.read("passcode");
        EXPECT_EQ(read.status, KeychainStatus::Error);
        Error error;
        EXPECT_FALSE(store.write("passcode", "1234", &error));
        EXPECT_TRUE(error.description.startsWith("No secret store is running."))
            << address << ": " << error.description.toStdString();
        EXPECT_TRUE(read.error.description.startsWith("No secret store is running."))
            << address << ": " << read.error.description.toStdString();
    }
    // Restores the saved address for later tests.
    qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
}

TEST(Keychain, DefaultStoreIsTheInstalledOneAndNoneFailsClosed)
{
    Keychain& keychain = Keychain::shared();
    // With no default factory set, a null backend leaves the keychain with no store, so reads and
    // writes must fail.
    keychain.setBackend(nullptr);
    const auto read = keychain.readPassword("passcode");
    EXPECT_EQ(read.status, KeychainStatus::Error);
    EXPECT_EQ(read.error.domain, Keychain::errorDomain());
    Error error;
    EXPECT_FALSE(keychain.writePassword("passcode", "1234", &error));
    EXPECT_FALSE(error.isNull());

    auto store = std::make_shared<InMemoryKeychain>();
    keychain.setDefaultBackendFactory([store] { return store; });
    // Once a factory is set, installing a null backend again makes the keychain use the store that
    // the factory returns.
    keychain.setBackend(nullptr);
    EXPECT_TRUE(keychain.writePassword("passcode", "1234"));
    EXPECT_EQ(store->read("passcode").value, "1234");
    // Cleared so that later tests do not inherit the factory.
    keychain.setDefaultBackendFactory(nullptr);
}
