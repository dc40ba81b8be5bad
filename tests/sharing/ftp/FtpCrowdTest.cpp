// A peer that opens more sessions than the server has descriptors for, and
// sessions that say nothing.
#include <QThread>

#include "FtpFixture.h"
#include "support/Crowd.h"

using namespace ftptest;
using testsupport::Crowd;

using FtpCrowd = FtpFixture;

// Under a descriptor limit of 256, 300 silent sessions from one address: the
// server holds a few (a share of its descriptors, and not all of it for one
// address), tells the others 421 and closes them, keeps descriptors for its
// own work, and still serves another address and, once the crowd has gone,
// the first one again.
TEST_F(FtpCrowd, SessionsOverTheCapsAreToldBusy)
{
    ServerProcess limited;
    limited.setDescriptorLimit(256);
    ASSERT_TRUE(limited.start(m_root));
    Crowd crowd(limited.port(), 300);
    ASSERT_EQ(crowd.size(), 300);
    // Every session is answered: the greeting, or 421 and the end.
    EXPECT_TRUE(crowd.waitUntilClosed(300 - 64, 60000)) << crowd.closedCount();
    const int held = crowd.size() - crowd.closedCount();
    EXPECT_GE(held, 1);
    EXPECT_LE(held, 64); // a quarter of the descriptors, two or more per session
    for (const QString& line : crowd.firstLinesOfClosed())
        EXPECT_EQ(line, QStringLiteral("421 Too many connections; try again later.")) << line.toStdString();
    EXPECT_LT(testsupport::openDescriptors(limited.pid()), 256 / 2);

    Client other;
    ASSERT_TRUE(other.connectAndGreet(limited.port(), "127.0.0.2"));
    ASSERT_TRUE(other.login());
    Connection data;
    ASSERT_TRUE(data.connectTo(other.passive(), "127.0.0.2"));
    EXPECT_EQ(other.command("LIST").left(4), "125 ");
    data.readAll();
    EXPECT_EQ(other.reply(), "226 Transfer complete.\r\n");

    Client refused;
    ASSERT_TRUE(refused.connectTo(limited.port()));
    EXPECT_EQ(refused.reply(), "421 Too many connections; try again later.\r\n");
    EXPECT_TRUE(refused.waitClosed());

    crowd.closeAll();
    EXPECT_TRUE(testsupport::waitFor(
        [&] {
            Client again;
            return again.connectAndGreet(limited.port()) && again.login();
        },
        10000));
}

// A session that sends no command for the idle time is told 421 and closed;
// one that keeps talking stays.
TEST_F(FtpCrowd, IdleSessionsAreClosed)
{
    ServerProcess quick;
    ASSERT_TRUE(quick.start(m_root, {QStringLiteral("--idle-timeout-ms"), QStringLiteral("400")}));
    Client idle;
    ASSERT_TRUE(idle.connectAndGreet(quick.port()));
    ASSERT_TRUE(idle.login());
    Client busy;
    ASSERT_TRUE(busy.connectAndGreet(quick.port()));
    ASSERT_TRUE(busy.login());
    for (int i = 0; i < 8; ++i) {
        QThread::msleep(100);
        EXPECT_EQ(busy.command("NOOP"), "200 NOOP command successful\r\n");
    }
    EXPECT_EQ(idle.reply(), "421 Timeout.\r\n");
    EXPECT_TRUE(idle.waitClosed());
    EXPECT_EQ(busy.command("NOOP"), "200 NOOP command successful\r\n");
}

// Two or three addresses that fill their share cannot take every place:
// under a descriptor limit of 1024 a fourth address is still served.
TEST_F(FtpCrowd, FewAddressesCannotTakeEveryPlace)
{
    ServerProcess limited;
    limited.setDescriptorLimit(1024);
    ASSERT_TRUE(limited.start(m_root));
    Crowd first(limited.port(), 100, "127.0.0.1");
    Crowd second(limited.port(), 100, "127.0.0.2");
    Crowd third(limited.port(), 100, "127.0.0.3");
    EXPECT_TRUE(first.waitUntilClosed(1, 30000));
    EXPECT_TRUE(second.waitUntilClosed(1, 30000));
    EXPECT_TRUE(third.waitUntilClosed(1, 30000));
    Client other;
    ASSERT_TRUE(other.connectAndGreet(limited.port(), "127.0.0.4"));
    EXPECT_TRUE(other.login());
}

// Guests that open no data connection, read nothing or send nothing hold
// their session only for the deadlines: a passive data connection not opened
// in time ends the transfer with 425 (the session goes on); a transfer
// without progress closes the session with 421, an upload keeping the old
// file. The idle time is not held off by a stalled transfer either.
TEST_F(FtpCrowd, StalledTransfersMeetTheirDeadlines)
{
    const QByteArray old = randomBytes(64 * 1024, 51);
    writeFile(path(QStringLiteral("big.bin")), randomBytes(64 * 1024 * 1024, 52));
    writeFile(path(QStringLiteral("victim.bin")), old);
    ServerProcess quick;
    ASSERT_TRUE(quick.start(m_root,
        {QStringLiteral("--data-connect-timeout-ms"), QStringLiteral("500"),
            QStringLiteral("--stall-timeout-ms"), QStringLiteral("1000")}));

    // PASV and RETR, never connecting.
    Client unopened;
    ASSERT_TRUE(unopened.connectAndGreet(quick.port()));
    ASSERT_TRUE(unopened.login());
    ASSERT_NE(unopened.passive(), 0);
    EXPECT_EQ(unopened.command("RETR big.bin").left(4), "125 ");
    EXPECT_EQ(unopened.reply(5000), "425 Can't open data connection.\r\n");
    EXPECT_EQ(unopened.command("NOOP"), "200 NOOP command successful\r\n");

    // RETR never read, STOR sending nothing more; and with no stall
    // deadline the idle time still ends a stalled upload.
    const QStringList idleOnly = {QStringLiteral("--idle-timeout-ms"), QStringLiteral("800"),
        QStringLiteral("--stall-timeout-ms"), QStringLiteral("0")};
    const struct
    {
        const char* command;
        QByteArray sent;
        bool idleOnly;
        QByteArray reply;
    } stalls[] = {
        {"RETR big.bin", {}, false, "421 Data connection timed out; closing the session.\r\n"},
        {"STOR victim.bin", "partial", false, "421 Data connection timed out; closing the session.\r\n"},
        {"STOR victim.bin", "partial", true, "421 Timeout.\r\n"},
    };
    for (const auto& stall : stalls) {
        SCOPED_TRACE(stall.command);
        if (stall.idleOnly) {
            quick.stop();
            ASSERT_TRUE(quick.start(m_root, idleOnly));
        }
        Client client;
        ASSERT_TRUE(client.connectAndGreet(quick.port()));
        ASSERT_TRUE(client.login());
        Connection data;
        ASSERT_TRUE(data.connectTo(client.passive()));
        EXPECT_EQ(client.command(stall.command).left(4), "125 ");
        if (!stall.sent.isEmpty())
            data.send(stall.sent);
        EXPECT_EQ(client.reply(10000), stall.reply);
        EXPECT_TRUE(client.waitClosed());
        EXPECT_TRUE(readFile(path(QStringLiteral("victim.bin"))) == old);
        // What arrived of an upload stays hidden for a resume: at most one
        // file for the name, and nothing else.
        const QStringList kept = keptPartialUploads(m_root);
        EXPECT_TRUE(kept.isEmpty() || kept == QStringList {QStringLiteral("victim.bin")});
        EXPECT_EQ(temporaryUploads(m_root).size(), kept.size());
    }
}
