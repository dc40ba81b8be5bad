// The shared-folder service over the in-process kit, with a given interface list.
#include <vector>

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include "core/Configuration.h"
#include "core/Context.h"
#include "core/Directory.h"
#include "core/Localization.h"
#include "foundation/NotificationCenter.h"
#include "sharing/SMBManager.h"
#include "sharing/SharingManager.h"
#include "sharing/localhostAddresses.h"
#include "support/FakeSmbKit.h"
#include "support/TestEnvironment.h"

namespace {

// Fixture around the shared SMBManager singleton. Each test gets a fresh fake kit and a fixed
// address snapshot. Every notification the manager posts is recorded together with the prompt line
// and flags at the moment of posting.
class SmbManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The address look-up reads m_snapshot through this lambda, so a test changes the
        // interfaces it sees by assigning m_snapshot before a look-up. TearDown clears the source
        // again, so the lambda holding this is not kept.
        localhostAddresses::setSource([this] { return m_snapshot; });
        auto kit = std::make_unique<platform::FakeSmbKit>();
        // Ownership of the fake moves to the manager, so m_kit is a borrowed pointer that the
        // tests use to steer the fake and inspect it.
        m_kit = kit.get();
        manager().setKit(std::move(kit));
        // The manager is a process-wide singleton that outlives each test, and one test shortens
        // the start timeout. Setting it here puts the default back for every test.
        manager().setStartTimeout(SMBManager::kStartTimeoutMs);
        // Observers may run on whatever thread posts, so m_posted is guarded by m_mutex. Each
        // entry captures the prompt line and the enabled and busy flags as they are at posting
        // time, not as they are when the test reads them.
        auto record = [this](const platform::Notification& n) {
            std::lock_guard lock(m_mutex);
            m_posted.append(
                {n.name, Context::current()->promptMessage(), manager().sharingEnabled(), manager().busy()});
        };
        auto& center = platform::NotificationCenter::defaultCenter();
        // Heard at once on the posting thread, with the state of that moment.
        m_observations
            = {center.addObserver(nullptr, SharingManager::sharingUpdatedNotification(), &manager(), record),
                center.addObserver(nullptr, SharingManager::sharingErrorNotification(), &manager(), record)};
    }
    // The stop runs and the manager goes idle before the observers are removed. Otherwise queued
    // work could still post into a fixture that is being torn down.
    void TearDown() override
    {
        manager().stopSharing();
        manager().waitUntilIdle();
        for (const quint64 id : m_observations)
            platform::NotificationCenter::defaultCenter().removeObservation(id);
        localhostAddresses::setSource({});
    }
    static SMBManager& manager() { return SMBManager::shared(); }
    // Blocks until the manager's queued work is done, so posted() afterwards holds every
    // notification caused by the step before it.
    void settle() { manager().waitUntilIdle(); }

    // One recorded notification: its name, the prompt line shown at that moment, and
    // sharingEnabled() and busy() at that moment.
    struct Posted
    {
        QString name;
        QString line;
        bool enabled;
        bool busy;
    };
    // Returns a copy taken under the lock, so callers can iterate it while observers may still
    // append.
    QList<Posted> posted()
    {
        std::lock_guard lock(m_mutex);
        return m_posted;
    }

    // The default snapshot lists a single interface with address 10.0.0.7. Tests that need no
    // network assign an empty Snapshot instead.
    localhostAddresses::Snapshot m_snapshot {
        {{QStringLiteral("wlan0"), QStringLiteral("10.0.0.7"), true, false}}, QString()};
    platform::FakeSmbKit* m_kit = nullptr;
    std::vector<quint64> m_observations;
    std::mutex m_mutex;
    QList<Posted> m_posted;
};

// A start posts exactly two notifications: the initializing prompt while busy, then the address
// line once idle. A repeated start is ignored, a stop clears the prompt, and a later start finds
// the daemon running and starts only the server again.
TEST_F(SmbManagerTest, WalksThroughTheStatesOfAStartAndAStop)
{
    manager().startSharing();
    // On at once; busy until the look-up and the start are done (seen in the first post below).
    EXPECT_TRUE(manager().sharingEnabled());
    settle();
    const QList<Posted> start = posted();
    ASSERT_EQ(start.size(), 2);
    EXPECT_EQ(start[0].line, Localization::localizedString("Initializing Share. Please wait..."));
    EXPECT_TRUE(start[0].enabled && start[0].busy);
    EXPECT_EQ(start[1].name, "SharingUpdated");
    EXPECT_EQ(start[1].line, "Sharing @ \\\\10.0.0.7"); // exactly two backslashes
    EXPECT_EQ(start[1].line.count(u'\\'), 2);
    EXPECT_TRUE(start[1].enabled);
    EXPECT_FALSE(start[1].busy);
    EXPECT_TRUE(manager().isDaemonRunning());
    EXPECT_TRUE(manager().isServerRunning());
    EXPECT_EQ(manager().localAddress(), "10.0.0.7");
    // Without iCloud a single share exists: the home directory, named and commented "Documents".
    ASSERT_EQ(m_kit->shares().size(), 1);
    EXPECT_EQ(m_kit->shares()[0].name, "Documents");
    EXPECT_EQ(m_kit->shares()[0].path, Directory::homeDirectory());
    EXPECT_EQ(m_kit->shares()[0].comment, "Documents");

    // A second start while on does nothing.
    manager().startSharing();
    settle();
    // Still two: the redundant start posted nothing.
    EXPECT_EQ(posted().size(), 2);

    manager().stopSharing();
    EXPECT_FALSE(manager().sharingEnabled());
    // Busy while the stop runs on a background queue (too brief with this kit to look at).
    settle();
    EXPECT_FALSE(manager().busy());
    EXPECT_FALSE(manager().isServerRunning());
    EXPECT_FALSE(m_kit->isServing());
    // Null, not merely empty: the stop removes the prompt altogether.
    EXPECT_TRUE(Context::current()->promptMessage().isNull());
    EXPECT_TRUE(manager().isDaemonRunning()); // the daemon keeps running

    // Again: the daemon is found running, the server starts anew.
    manager().startSharing();
    settle();
    // The fake counts starts over its lifetime, so the first start and this one make 2.
    EXPECT_EQ(m_kit->serverStarts(), 2);
    EXPECT_EQ(posted().last().line, "Sharing @ \\\\10.0.0.7");
}

// With an iCloud container set up and useICloud on, two shares are made, iCloud first and the
// local home second. The Configuration settings are put back at the end because
// Configuration::current() is shared.
TEST_F(SmbManagerTest, ICloudSharesBothHomesOtherwiseOne)
{
    const QString container = testsupport::tempFolder() + QStringLiteral("/cloud");
    QDir().mkpath(container + QStringLiteral("/Documents"));
    Configuration::current().setICloudContainerUrl(container);
    Configuration::current().setUseICloud(true);
    manager().startSharing();
    settle();
    const auto shares = m_kit->shares();
    ASSERT_EQ(shares.size(), 2);
    EXPECT_EQ(shares[0].name, "iCloud Documents");
    EXPECT_EQ(shares[0].path, Directory::iCloudHomeDirectory());
    EXPECT_EQ(shares[1].name, "Local Documents");
    EXPECT_EQ(shares[1].path, Directory::localHomeDirectory());
    Configuration::current().setUseICloud(false);
    Configuration::current().setICloudContainerUrl(QString());
}

// A documents folder the kit refuses to share (Samba would read its name
// otherwise, or another folder): the line is an error, and nothing runs.
TEST_F(SmbManagerTest, RefusedFolderIsAnErrorNotSharing)
{
    // The real value is saved so it can be restored after the loop. Each round points the
    // documents folder at one of the refused names.
    const QByteArray documents = qgetenv("FOLIVANT_DOCUMENTS_DIR");
    for (const QString name : {QStringLiteral("100% mine"), QStringLiteral("[bracket]"),
             QStringLiteral("trail "), QStringLiteral("line\\")}) {
        const QString folder = testsupport::tempFolder() + u'/' + name;
        QDir().mkpath(folder);
        qputenv("FOLIVANT_DOCUMENTS_DIR", QFile::encodeName(folder));
        {
            std::lock_guard lock(m_mutex);
            // Emptied per round, so posted().last() belongs to this round's start.
            m_posted.clear();
        }
        manager().startSharing();
        settle();
        ASSERT_FALSE(posted().isEmpty()) << name.toStdString();
        EXPECT_EQ(posted().last().name, "SharingError") << name.toStdString();
        // QString::arg inserts the whole path, e.g. "<temp>/100% mine", as it stands; the "%"
        // inside the name is not read as a marker.
        EXPECT_EQ(posted().last().line,
            QStringLiteral("Error starting SMB Server: The folder %1 cannot be shared.").arg(folder));
        EXPECT_FALSE(manager().sharingEnabled());
        EXPECT_FALSE(m_kit->isServing());
        // The refusal comes before any share is registered with the kit.
        EXPECT_TRUE(m_kit->shares().isEmpty());
    }
    qputenv("FOLIVANT_DOCUMENTS_DIR", documents);
}

// An empty snapshot means the look-up finds no interface, so the start ends after a single WiFi
// error post and the server is never started.
TEST_F(SmbManagerTest, WithoutWifiTheStartIsAbandoned)
{
    m_snapshot = {};
    manager().startSharing();
    settle();
    ASSERT_EQ(posted().size(), 1);
    // The posted line includes the trailing newline.
    EXPECT_EQ(posted()[0].line, "WiFi: No Connection !\n");
    EXPECT_FALSE(manager().sharingEnabled());
    EXPECT_FALSE(manager().busy());
    EXPECT_EQ(m_kit->serverStarts(), 0);
}

TEST_F(SmbManagerTest, FailedStartsReportAndLeaveNothingRunning)
{
    // Each case steers the fake. A server that never becomes ready must end in the timeout
    // message. A start error must appear in the line after the "Error starting SMB Server: "
    // prefix.
    struct Case
    {
        bool neverReady;
        QString startError;
        QString line;
    } cases[] = {
        {true, {}, "Error starting SMB Server: The server did not accept connections within 1 s."},
        {false, "Cannot listen on port 445: Address already in use",
            "Error starting SMB Server: Cannot listen on port 445: Address already in use"},
    };
    // 1000 ms is the timeout that the first case's expected text ("within 1 s") corresponds to.
    manager().setStartTimeout(1000);
    for (const Case& c : cases) {
        m_kit->setNeverReady(c.neverReady);
        m_kit->setStartError(c.startError);
        {
            std::lock_guard lock(m_mutex);
            m_posted.clear();
        }
        // Timed so that the never-ready case shows the shortened timeout took effect.
        QElapsedTimer timer;
        timer.start();
        manager().startSharing();
        settle();
        EXPECT_LT(timer.elapsed(), SMBManager::kStartTimeoutMs); // the set timeout, not the default
        ASSERT_FALSE(posted().isEmpty());
        EXPECT_EQ(posted().last().name, "SharingError");
        EXPECT_EQ(posted().last().line, c.line);
        EXPECT_FALSE(manager().sharingEnabled());
        EXPECT_FALSE(manager().busy());
        EXPECT_FALSE(m_kit->isServing());
        EXPECT_FALSE(manager().isServerRunning());
    }
}

TEST_F(SmbManagerTest, OtherPortsShowAnAddressWithThePort)
{
    m_kit->setActivePort(platform::SmbKit::kFallbackPort);
    manager().startSharing();
    settle();
    EXPECT_EQ(posted().last().line, "Sharing @ smb://10.0.0.7:4445");
}

TEST_F(SmbManagerTest, LaterLookupsUpdateTheAddressAndLoseWifi)
{
    manager().startSharing();
    settle();
    m_snapshot = {};
    // A fresh look-up runs against the now empty snapshot; settle() then waits for the manager's
    // reaction to it.
    localhostAddresses::listInBackground();
    settle();
    EXPECT_EQ(posted().last().line, "WiFi: No Connection !\n");
    EXPECT_FALSE(manager().sharingEnabled());
    EXPECT_TRUE(m_kit->isServing()); // the server keeps running, as the flags say otherwise
    EXPECT_TRUE(manager().localAddress().isEmpty());
    // Switching off now does nothing; switching on again restarts through the look-up.
    m_snapshot
        = {{{QStringLiteral("eth0"), QStringLiteral("192.168.4.4"), true, false}}, QStringLiteral("eth0")};
    manager().startSharing();
    settle();
    EXPECT_EQ(posted().last().line, "Sharing @ \\\\192.168.4.4");
}

} // namespace
