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
