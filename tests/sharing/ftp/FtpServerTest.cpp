/*
 * Tests BISFtpServer inside the test process: start and stop, the port chosen for 0, the
 * delegate's view of a session, and logins through a user table. The server works on this thread's
 * event loop, so blocking client work goes through beside(), which runs it on a helper thread
 * while the server answers. Each server listens on loopback. The delegate records every callback
 * as one text line, so a test compares the whole sequence at once.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QStringList>

#include "FtpTestSupport.h"
#include "ftp/BISFtpServer.h"
#include "ftp/BISFtpServerDelegate.h"
#include "support/LoopbackClient.h"
#include "support/TestEnvironment.h"

using namespace ftptest;

namespace {

// Runs blocking client work on a helper thread while the server, on this
// thread's event loop, answers it.
template <typename Work> auto beside(Work work)
{
    // The result must be default-constructible, such as bool or QStringList; the lambda captures
    // it by reference and assigns it on the helper thread.
    decltype(work()) result {};
    testsupport::LoopbackClient::runBeside([&] { result = work(); });
    return result;
}

// Each callback appends one line to events, so the order of callbacks can be compared as a single
// QStringList. The two port fields hold the client port of the latest accept and close.
class RecordingDelegate : public BISFtpServerDelegate
{
public:
    void ftpServerStarted(BISFtpServer*) override { events << QStringLiteral("started"); }
    void ftpServerStopped(BISFtpServer*) override { events << QStringLiteral("stopped"); }
    void ftpServerDidChangedDirectoryStructure(BISFtpServer*, const QString& path) override
    {
        events << QStringLiteral("changed ") + path;
    }
    void ftpServerDidAcceptConnection(BISFtpServer*, const QString& host, quint16 port) override
    {
        events << QStringLiteral("accept ") + host;
        acceptedPort = port;
    }
    void ftpServerDidCloseConnection(BISFtpServer*, const QString& host, quint16 port) override
    {
        events << QStringLiteral("close ") + host;
        closedPort = port;
    }
    void ftpServerDidUserLogin(BISFtpServer*, const QString& user, const QString& host, quint16) override
    {
        events << QStringLiteral("login %1 %2").arg(user, host);
    }
    void ftpServerDidUserUploadStarted(BISFtpServer*, const QString& user, const QString& path) override
    {
        events << QStringLiteral("upload %1 %2").arg(user, path);
    }
    void ftpServerDidUserUploadFinished(
        BISFtpServer*, const QString&, const QString& path, bool failed) override
    {
        // Finished events record the path and the failed flag as 0 or 1, leaving the user out.
        events << QStringLiteral("uploaded %1 %2").arg(path).arg(failed);
    }
    void ftpServerDidUserDownloadStarted(BISFtpServer*, const QString& user, const QString& path) override
    {
        events << QStringLiteral("download %1 %2").arg(user, path);
    }
    void ftpServerDidUserDownloadFinished(
        BISFtpServer*, const QString&, const QString& path, bool failed) override
    {
        events << QStringLiteral("downloaded %1 %2").arg(path).arg(failed);
    }

    QStringList events;
    quint16 acceptedPort = 0;
    quint16 closedPort = 0;
};

class FtpServer : public ::testing::Test
{
protected:
    // Each test gets a fresh root under the test temp folder. The server is bound to loopback and
    // given the recording delegate before any start.
    void SetUp() override
    {
        m_root = testsupport::tempFolder() + QStringLiteral("/root");
        QDir().mkpath(m_root);
        m_server.setInterfaceAddress(QHostAddress::LocalHost);
        // With this flag, start(0, ...) takes a port the system picks. The server in
        // PortZeroIsTheFtpPort does not set it, so there 0 means 21 or 2121.
        m_server.setSystemChoosesPortForZero(true);
        m_server.setFtpDelegate(&m_delegate);
    }

    QString m_root;
    // Declared before m_server so it is destroyed after the server, which receives its address in
    // SetUp.
    RecordingDelegate m_delegate;
    BISFtpServer m_server;
};

} // namespace

TEST_F(FtpServer, StartsAndStops)
{
    platform::Error error;
    // An empty root makes start fail, and the server stays stopped.
    EXPECT_FALSE(m_server.start(0, QString(), std::nullopt, &error));
    EXPECT_FALSE(m_server.isRunning());

    ASSERT_TRUE(m_server.start(0, m_root, std::nullopt));
    EXPECT_TRUE(m_server.isRunning());
    EXPECT_NE(m_server.listenPort(), 0u);
    EXPECT_EQ(m_server.rootDir(), m_root);

    // A taken port: false, and the reason for the caller to show.
    BISFtpServer second;
    second.setInterfaceAddress(QHostAddress::LocalHost);
    // A second server on the taken port must fail, with a description that says the port is in
    // use.
    EXPECT_FALSE(second.start(quint16(m_server.listenPort()), m_root, std::nullopt, &error));
    EXPECT_TRUE(error.description.contains(QStringLiteral("in use"))) << error.description.toStdString();
    EXPECT_FALSE(second.isRunning());

    // A second stop must do nothing more. The delegate then holds one started and one stopped, and
    // the failed start added nothing.
    m_server.stop();
    m_server.stop();
    EXPECT_FALSE(m_server.isRunning());
    EXPECT_EQ(m_delegate.events, (QStringList {QStringLiteral("started"), QStringLiteral("stopped")}));
}

// Port 0 is the FTP port, 21; without the privilege for it, 2121.
TEST_F(FtpServer, PortZeroIsTheFtpPort)
{
    BISFtpServer server;
    server.setInterfaceAddress(QHostAddress::LocalHost);
    platform::Error error;
    // Skipped rather than failed when neither port can be bound here.
    if (!server.start(0, m_root, std::nullopt, &error))
        GTEST_SKIP() << "ports 21 and 2121 are taken here: " << error.description.toStdString();
    EXPECT_TRUE(server.listenPort() == 21 || server.listenPort() == 2121) << server.listenPort();
}

// The delegate hears of a session's events, in order, with the client's end.
TEST_F(FtpServer, TellsTheDelegateOfSessionEvents)
{
    writeFile(m_root + QStringLiteral("/down.txt"), "down");
    ASSERT_TRUE(m_server.start(0, m_root, std::nullopt));
    const quint16 port = quint16(m_server.listenPort());
    // Cleared after start so only the session's events are compared.
    m_delegate.events.clear();
    // The whole session runs in beside and returns false at the first unexpected reply, so ok
    // alone tells whether the script ran through.
    const bool ok = beside([port] {
        Client client;
        if (!client.connectAndGreet(port) || !client.login())
            return false;
        Connection upload;
        if (!upload.connectTo(client.passive()) || !client.command("STOR up.txt").startsWith("125 "))
            return false;
        upload.send("up");
        // Closing the upload connection marks the end of the data, after which the 226 on the
        // control connection is awaited.
        upload.close();
        if (client.reply() != "226 Transfer complete.\r\n")
            return false;
        Connection download;
        if (!download.connectTo(client.passive()) || !client.command("RETR down.txt").startsWith("125 "))
            return false;
        if (download.readAll() != "down" || client.reply() != "226 Transfer complete.\r\n")
            return false;
        if (!client.command("MKD made").startsWith("257 ") || !client.command("QUIT").startsWith("221"))
            return false;
        return client.waitClosed();
    });
    ASSERT_TRUE(ok);
    // The close callback can come after the client has seen the socket end, so the test waits
    // until the server has no connections left.
    ASSERT_TRUE(testsupport::waitFor([&] { return m_server.connectionCount() == 0; }));
    const QString up = m_root + QStringLiteral("/up.txt");
    const QString down = m_root + QStringLiteral("/down.txt");
    // Expected order: accept, then an anonymous login, since no user table is set. Next come each
    // transfer's start and finish, a change of the root after the upload and after MKD, and the
    // close last.
    EXPECT_EQ(m_delegate.events,
        (QStringList {QStringLiteral("accept 127.0.0.1"), QStringLiteral("login anonymous 127.0.0.1"),
            QStringLiteral("upload anonymous ") + up, QStringLiteral("uploaded %1 0").arg(up),
            QStringLiteral("changed ") + m_root, QStringLiteral("download anonymous ") + down,
            QStringLiteral("downloaded %1 0").arg(down), QStringLiteral("changed ") + m_root,
            QStringLiteral("close 127.0.0.1")}));
    EXPECT_NE(m_delegate.acceptedPort, 0);
    // Accept and close both report the client port of the control connection.
    EXPECT_EQ(m_delegate.acceptedPort, m_delegate.closedPort);
}

// A user table: names match ignoring case, the password must match, each
// user has its root; without a server root, unknown names are refused.
TEST_F(FtpServer, UserTable)
{
    const QString bobsRoot = testsupport::tempFolder() + QStringLiteral("/bob");
    QDir().mkpath(bobsRoot);
    writeFile(bobsRoot + QStringLiteral("/bobs.txt"), "bob's");
    // The first entry has no root and never matches; Bob's entry has a password and its own root.
    const BISFtpServer::UserTable users {
        {{QStringLiteral("user"), QStringLiteral("nobody")}}, // no root: never matches
        {{QStringLiteral("user"), QStringLiteral("Bob")}, {QStringLiteral("pass"), QStringLiteral("pw")},
            {QStringLiteral("root"), bobsRoot}},
    };
    // Started with an empty root, so a name without a usable entry gets 530 at USER.
    ASSERT_TRUE(m_server.start(0, QString(), users));
    const quint16 port = quint16(m_server.listenPort());
    const QStringList replies = beside([port] {
        Client client;
        client.connectAndGreet(port);
        QStringList texts;
        // In order: an unusable name, the right name in another case, a wrong password, PWD while
        // logged out, then the name in upper case with the right password. SIZE of Bob's file
        // shows the session is rooted in his folder, and RETR ../root/x, which reaches for m_root
        // next to it, gets 550.
        for (const char* line : {"USER nobody", "USER bob", "PASS wrong", "PWD", "USER BOB", "PASS pw",
                 "SIZE bobs.txt", "RETR ../root/x"})
            texts << QString::fromUtf8(client.command(line)).trimmed();
        return texts;
    });
    EXPECT_EQ(replies,
        (QStringList {QStringLiteral("530 Not logged in."),
            QStringLiteral("331 User name okay, need password."), QStringLiteral("530 Not logged in."),
            QStringLiteral("530 Not logged in."), QStringLiteral("331 User name okay, need password."),
            QStringLiteral("230 User logged in, proceed."), QStringLiteral("213 5"),
            QStringLiteral(
                "550 Requested action not taken. File unavailable (e.g., file not found, no access).")}));
}
