#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTcpServer>

#include <unistd.h>

#include "support/TestEnvironment.h"

// Without the privilege to bind port 80 the page is served on 8080 instead.
TEST(WifiPagePort, PrivilegedPortFallsBackTo8080)
{
    QFile start(QStringLiteral("/proc/sys/net/ipv4/ip_unprivileged_port_start"));
    if (start.open(QIODevice::ReadOnly) && start.readAll().trimmed().toInt() <= 80)
        GTEST_SKIP() << "port 80 needs no privilege here";
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 8080))
        GTEST_SKIP() << "port 8080 is taken";
    probe.close();

    QStringList command {QStringLiteral(FOLIVANT_SERVE_TOOL), QStringLiteral("--address"),
        QStringLiteral("127.0.0.1"), QStringLiteral("--port"), QStringLiteral("80"),
        QStringLiteral("--stdin"), testsupport::tempFolder()};
    if (::geteuid() == 0) {
        // Drop root's privilege the way an ordinary user runs the application.
        command = QStringList {QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"),
                      QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups")}
            + command;
    }
    QProcess server;
    server.start(command.takeFirst(), command);
    ASSERT_TRUE(server.waitForStarted());
    ASSERT_TRUE(
        testsupport::waitFor([&] { return server.canReadLine() || server.state() == QProcess::NotRunning; }));
    const QByteArray line = server.readLine().trimmed();
    server.closeWriteChannel();
    server.waitForFinished();
    EXPECT_EQ(line, "listening on 8080") << server.readAllStandardError().constData();
}
