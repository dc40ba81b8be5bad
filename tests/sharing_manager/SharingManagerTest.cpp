// The Wi-Fi and FTP sharing service against real servers on 127.0.0.1, with a
// given interface list.
#include <vector>

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include "core/Configuration.h"
#include "core/Context.h"
#include "foundation/NotificationCenter.h"
#include "ftp/BISFtpServer.h"
#include "net/HTTPServer.h"
#include "sharing/SharingManager.h"
#include "sharing/localhostAddresses.h"
#include "support/FakeIdleTimer.h"
#include "support/NullBonjourPublisher.h"
#include "support/TestEnvironment.h"

namespace {

// Gets a port by listening on port 0 so the system picks one, then frees it when the probe goes
// out of scope. Another process may take the port before it is used, and if listen fails,
// serverPort gives 0.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The four fields are name, address, up and loopback. Here wlan0 is up and is the default route,
// so every expected sharing line in these tests reads 10.0.0.7.
localhostAddresses::Snapshot wifiSnapshot()
{
    return {{{QStringLiteral("lo"), QStringLiteral("127.0.0.1"), true, true},
                {QStringLiteral("wlan0"), QStringLiteral("10.0.0.7"), true, false}},
        QStringLiteral("wlan0")};
}

class SharingManagerTest : public ::testing::Test
{
protected:
    // The fake idle timer and the snapshot source are installed before the manager is touched, so
    // any look-up the manager starts reads m_snapshot. The observers only collect notification
    // names into m_posted, which tests compare in order.
    void SetUp() override
    {
        platform::IdleTimer::setShared(&m_idle);
        // The lambda captures this, so a test that assigns m_snapshot changes what the next
        // look-up returns. TearDown must therefore reset the source before the fixture is
        // destroyed.
        localhostAddresses::setSource([this] { return m_snapshot; });
        SharingManager& manager = SharingManager::shared();
        manager.httpServer().setPublisher(std::make_unique<platform::NullBonjourPublisher>());
        manager.httpServer().setInterfaceAddress(QHostAddress::LocalHost);
        manager.ftpServer().setInterfaceAddress(QHostAddress::LocalHost);
        auto record = [this](const platform::Notification& n) { m_posted.append(n.name); };
        auto& center = platform::NotificationCenter::defaultCenter();
        // Heard at once on the posting thread, with the state of that moment.
        m_observations
            = {center.addObserver(nullptr, SharingManager::sharingUpdatedNotification(), &manager, record),
                center.addObserver(nullptr, SharingManager::sharingErrorNotification(), &manager, record)};
    }
    // Both servers are stopped first, and only then does it wait for look-ups. This is because
    // stopping may start look-ups, and a look-up still running after the source reset would read a
    // dead fixture.
    void TearDown() override
    {
        SharingManager::shared().stopWifiSharing();
        SharingManager::shared().stopFtpSharing();
        localhostAddresses::waitUntilIdle();
        for (const quint64 id : m_observations)
            platform::NotificationCenter::defaultCenter().removeObservation(id);
        localhostAddresses::setSource({});
        platform::IdleTimer::setShared(nullptr);
    }
    // Starts Wi-Fi (HTTP) or FTP sharing on a free port and returns it. The
    // tests run beside others, which may take the port between the probe and
    // the start: then it tries the next one.
    static quint16 startOnFreePort(bool wifi)
    {
        SharingManager& manager = SharingManager::shared();
        quint16 port = 0;
        // After five failed attempts it returns the last probed port, even though no server runs
        // on it.
        for (int attempt = 0; attempt < 5; ++attempt) {
            port = freePort();
            if (wifi) {
                Configuration::current().setPortNumber(port);
                manager.startWifiSharing();
                if (manager.httpServer().isRunning())
                    break;
                // A failed start leaves the switch on, as
                // StartFailuresShowTheErrorAndKeepTheSwitchOn checks, so it is turned off before
                // the next port is tried.
                manager.stopWifiSharing();
            } else {
                Configuration::current().setFtpPortNumber(port);
                manager.startFtpSharing();
                if (manager.ftpServer().isRunning())
                    break;
                manager.stopFtpSharing();
            }
        }
        return port;
    }
    // Waits for the look-ups the last step started, then for the line.
    QString settledLine()
    {
        // Look-ups run on another thread and rewrite the prompt when they finish, so reading it
        // earlier could return an older line.
        localhostAddresses::waitUntilIdle();
        return Context::current()->promptMessage();
    }

    localhostAddresses::Snapshot m_snapshot = wifiSnapshot();
    platform::FakeIdleTimer m_idle;
    std::vector<quint64> m_observations;
    QStringList m_posted;
};

// Checks the en0 choice. It is the default route's address, or else the first interface that is up
// and not loopback, or else empty. Case 2 skips eth1 because it is down, and the last two cases
// have no usable interface.
TEST(LocalhostAddressesTest, BuildsTheDictionaryAndChoosesTheDefaultRouteAsEn0)
{
    using I = localhostAddresses::Interface;
    struct Case
    {
        localhostAddresses::Snapshot snapshot;
        QString en0;
    } cases[] = {
        {{{I {"lo", "127.0.0.1", true, true}, I {"eth0", "192.168.1.2", true, false},
              I {"wlan0", "10.0.0.7", true, false}},
             "wlan0"},
            "10.0.0.7"},
        // No default route: the first up, non-loopback one.
        {{{I {"lo", "127.0.0.1", true, true}, I {"eth1", "172.16.0.1", false, false},
              I {"eth0", "192.168.1.2", true, false}},
             ""},
            "192.168.1.2"},
        {{{I {"lo", "127.0.0.1", true, true}}, ""}, ""},
        {{}, ""},
    };
    for (const Case& c : cases) {
        const QVariantMap addresses = localhostAddresses::addressesFrom(c.snapshot);
        EXPECT_EQ(addresses.value("en0").toString(), c.en0);
        // Every listed interface must also appear under its own name, besides en0.
        for (const I& item : c.snapshot.interfaces)
            EXPECT_EQ(addresses.value(item.name).toString(), item.address);
    }
    // Several addresses on one interface: the last one listed.
    const auto twice = localhostAddresses::addressesFrom(
        {{I {"eth0", "192.168.1.2", true, false}, I {"eth0", "192.168.1.3", true, false}}, "eth0"});
    // With a repeated name, the later entry overwrites the earlier one, and en0 follows that final
    // value.
    EXPECT_EQ(twice.value("eth0").toString(), "192.168.1.3");
    EXPECT_EQ(twice.value("en0").toString(), "192.168.1.3");
}

// Waiting for idle before removing the observer makes sure the callback has run. It also keeps the
// callback from touching these locals after the test returns.
TEST(LocalhostAddressesTest, SystemLookupListsLoopbackAndPostsOnItsOwnThread)
{
    // Observed for no object: heard on the thread that posts.
    QVariantMap seen;
    Qt::HANDLE poster = nullptr;
    const quint64 observation = platform::NotificationCenter::defaultCenter().addObserver(
        nullptr, localhostAddresses::resolvedNotification(), nullptr, [&](const platform::Notification& n) {
            seen = n.userInfo;
            poster = QThread::currentThreadId();
        });
    localhostAddresses::listInBackground();
    localhostAddresses::waitUntilIdle();
    platform::NotificationCenter::defaultCenter().removeObservation(observation);
    EXPECT_EQ(seen.value("lo").toString(), "127.0.0.1");
    // The post came from a worker thread, not the test thread.
    EXPECT_NE(poster, QThread::currentThreadId());
}

TEST_F(SharingManagerTest, WifiLineShowsThePortUnlessItIs80AndDisablesTheIdleTimer)
{
    const quint16 port = startOnFreePort(true);
    EXPECT_TRUE(SharingManager::shared().isWifiOn());
    EXPECT_EQ(settledLine(), QStringLiteral("WiFi Sharing @ http://10.0.0.7:%1\n").arg(port));
    EXPECT_TRUE(m_idle.isIdleTimerDisabled());
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    // Shows the server accepts connections on the LocalHost interface set in SetUp at the returned
    // port.
    EXPECT_TRUE(client.waitForConnected(testsupport::kWaitTimeoutMs));

    SharingManager::shared().stopWifiSharing();
    // Stopping Wi-Fi turns the idle timer back on. It also sets the prompt to a null string rather
    // than an empty one, and SharingUpdated is the last notice.
    EXPECT_FALSE(m_idle.isIdleTimerDisabled());
    EXPECT_TRUE(Context::current()->promptMessage().isNull());
    EXPECT_EQ(m_posted.last(), "SharingUpdated");
}

TEST_F(SharingManagerTest, FtpLineFollowsTheServersStartAndShowsThePort)
{
    const quint16 port = startOnFreePort(false);
    EXPECT_EQ(settledLine(), QStringLiteral("Ftp Sharing @ ftp://10.0.0.7:%1\n").arg(port));
    EXPECT_FALSE(m_idle.isIdleTimerDisabled()); // FTP leaves the idle timer alone
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    // The server answers from this thread's event loop.
    ASSERT_TRUE(testsupport::waitFor([&] { return client.bytesAvailable() > 0; }));
    // 220 is the standard FTP greeting reply code.
    EXPECT_TRUE(client.readAll().startsWith("220"));
}

TEST_F(SharingManagerTest, StartingOneServerStopsTheOther)
{
    SharingManager& manager = SharingManager::shared();
    startOnFreePort(false);
    settledLine();
    // Cleared so m_posted holds only the notices from the switch to Wi-Fi.
    m_posted.clear();
    startOnFreePort(true);
    EXPECT_FALSE(manager.isFtpOn());
    EXPECT_FALSE(manager.ftpServer().isRunning());
    EXPECT_TRUE(manager.httpServer().isRunning());
    // The FTP stop's cleared line and notice come before the HTTP server's.
    ASSERT_GE(m_posted.size(), 2);
    EXPECT_EQ(m_posted.first(), "SharingUpdated");
    EXPECT_TRUE(settledLine().startsWith("WiFi Sharing @ http://10.0.0.7:"));

    // The reverse switch must also stop the HTTP server and clear its switch.
    startOnFreePort(false);
    EXPECT_FALSE(manager.isWifiOn());
    EXPECT_FALSE(manager.httpServer().isRunning());
    EXPECT_TRUE(settledLine().startsWith("Ftp Sharing @ ftp://10.0.0.7:"));
}

TEST_F(SharingManagerTest, StartFailuresShowTheErrorAndKeepTheSwitchOn)
{
    // Kept listening for the whole test so the start on this port fails every time. The system's
    // message for it varies, so those cases check only the prefix.
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    struct Case
    {
        bool wifi;
        int port;
        QString line;
    } cases[] = {
        {true, taken.serverPort(), "Error starting HTTP Server: "},
        {true, 70000, "Error starting HTTP Server: The port 70000 is not between 1 and 65535."},
        {true, 0, "Error starting HTTP Server: The port 0 is not between 1 and 65535."},
        {false, taken.serverPort(), "Error starting FTP Server: "},
        {false, 65536 + 21, "Error starting FTP Server: The port 65557 is not between 1 and 65535."},
    };
    SharingManager& manager = SharingManager::shared();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        m_posted.clear();
        if (c.wifi) {
            Configuration::current().setPortNumber(c.port);
            manager.startWifiSharing();
            // A failed start still leaves the switch on, and Wi-Fi leaves the idle timer enabled.
            EXPECT_TRUE(manager.isWifiOn());
            EXPECT_FALSE(manager.httpServer().isRunning());
            EXPECT_FALSE(m_idle.isIdleTimerDisabled());
        } else {
            Configuration::current().setFtpPortNumber(c.port);
            manager.startFtpSharing();
            EXPECT_TRUE(manager.isFtpOn());
            EXPECT_FALSE(manager.ftpServer().isRunning());
        }
        EXPECT_TRUE(m_posted.contains("SharingError"));
        // A look-up running meanwhile may only leave the line alone.
        EXPECT_TRUE(settledLine().startsWith(c.line)) << Context::current()->promptMessage().toStdString();
        // Both are stopped so each case starts from the off state.
        manager.stopWifiSharing();
        manager.stopFtpSharing();
    }
}

TEST_F(SharingManagerTest, LookupsFromAnyoneRewriteTheLine)
{
    startOnFreePort(true);
    const QString line = settledLine();
    ASSERT_TRUE(line.startsWith("WiFi Sharing @"));

    // No Wi-Fi address: the line says so though the server keeps running.
    m_snapshot = {{{QStringLiteral("lo"), QStringLiteral("127.0.0.1"), true, true}}, QString()};
    m_posted.clear();
    // The test starts this look-up itself, not the manager, yet the manager still rewrites its
    // line from the result.
    localhostAddresses::listInBackground();
    EXPECT_EQ(settledLine(), "WiFi: No Connection !\n");
    EXPECT_TRUE(SharingManager::shared().httpServer().isRunning());
    // A single look-up posts exactly one SharingUpdated and no error.
    EXPECT_EQ(m_posted, QStringList {"SharingUpdated"});

    m_snapshot = wifiSnapshot();
    localhostAddresses::listInBackground();
    // Restoring the snapshot brings back the exact earlier line, and the manager's address map is
    // refreshed too.
    EXPECT_EQ(settledLine(), line);
    EXPECT_EQ(SharingManager::shared().addresses().value("wlan0").toString(), "10.0.0.7");
}

TEST_F(SharingManagerTest, StoppingWhatDoesNotRunStillClearsTheLine)
{
    // FTP is not running here, so the stop has nothing to shut down.
    Context::current()->setPromptMessage(QStringLiteral("left over"));
    SharingManager::shared().stopFtpSharing();
    EXPECT_TRUE(Context::current()->promptMessage().isNull());
    EXPECT_EQ(m_posted, QStringList {"SharingUpdated"});
}

} // namespace
