/*
 * Tests AsyncSocket against raw POSIX client sockets on the loopback. A listener on a free port
 * hands each accepted connection to a Recorder, which becomes that connection's delegate and
 * collects what it reads and why it disconnected. Each test connects a client with
 * connectAndAccept, then drives the server side through queued reads, sending a file or receiving
 * into one, and checks how the client's orderly close or reset is reported. testsupport::waitFor
 * gives the delegate callbacks time to run before each check.
 */
#include <gtest/gtest.h>

#include <memory>

#include <QFile>
#include <QTemporaryFile>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/AsyncSocket.h"
#include "support/TestEnvironment.h"

using platform::AsyncSocket;

namespace {

// Keeps what a listener accepts and what its connections report.
class Recorder : public platform::AsyncSocketDelegate
{
public:
    void socketDidAccept(AsyncSocket*, std::unique_ptr<AsyncSocket> socket) override
    {
        // Only the latest accepted socket is kept; a second accept would replace and destroy the
        // first.
        accepted = std::move(socket);
        // The accepted socket reports to this same Recorder, so received, disconnected and error
        // describe the connection, not the listener.
        accepted->setDelegate(this);
    }
    // Data is appended, so several reports join up, e.g. "hel" then "lo" give "hello"; the third
    // argument is ignored.
    void socketDidRead(AsyncSocket*, const QByteArray& data, long) override { received += data; }
    void socketDidDisconnect(AsyncSocket*, const QString& why) override
    {
        disconnected = true;
        // The tests take an empty reason as an orderly close and a non-empty one as an error.
        error = why;
    }

    std::unique_ptr<AsyncSocket> accepted;
    QByteArray received;
    bool disconnected = false;
    QString error;
};

// A plain client socket connected to 127.0.0.1:port.
int connectClient(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A blocking connect; -1 means it failed, and callers only check fd >= 0.
    return ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? fd : -1;
}

void resetClose(int fd)
{
    // SO_LINGER on with a zero timeout makes close() send a RST instead of a FIN, so the peer sees
    // a reset rather than an orderly end.
    const linger abortive {1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    ::close(fd);
}

class AsyncSocketTest : public ::testing::Test
{
protected:
    // Port 0 lets the system pick a free port, read back later with localPort().
    void SetUp() override { ASSERT_TRUE(m_listener.listen(QHostAddress::LocalHost, 0)); }

    int connectAndAccept()
    {
        const int fd = connectClient(m_listener.localPort());
        EXPECT_GE(fd, 0);
        EXPECT_TRUE(testsupport::waitFor([&] { return m_recorder.accepted != nullptr; }));
        return fd;
    }

    Recorder m_recorder;
    // Declared after m_recorder, so the delegate is built first and destroyed after the listener
    // that reports to it.
    AsyncSocket m_listener {&m_recorder};
};

} // namespace

TEST(AsyncSocketAddress, NormalisesMappedAddresses)
{
    // An IPv4-mapped IPv6 address becomes plain IPv4, while a real IPv6 address such as ::1 stays
    // as it is.
    EXPECT_EQ(AsyncSocket::normalized(QHostAddress(QStringLiteral("::ffff:10.1.2.3"))),
        QHostAddress(QStringLiteral("10.1.2.3")));
    EXPECT_EQ(
        AsyncSocket::normalized(QHostAddress(QStringLiteral("::1"))), QHostAddress(QStringLiteral("::1")));
}

// Reads are answered in order, at most ten wait; an orderly close by the
// peer ends the connection without an error.
TEST_F(AsyncSocketTest, ReadsThenOrderlyClose)
{
    const int client = connectAndAccept();
    AsyncSocket& socket = *m_recorder.accepted;
    EXPECT_EQ(socket.peerAddress(), QHostAddress(QHostAddress::LocalHost));
    for (int i = 0; i < AsyncSocket::kMaxPendingReads; ++i)
        EXPECT_TRUE(socket.readData(i));
    // The queue already holds kMaxPendingReads requests, so this one is refused.
    EXPECT_FALSE(socket.readData(10));
    ASSERT_EQ(::send(client, "hello", 5, 0), 5);
    EXPECT_TRUE(testsupport::waitFor([&] { return m_recorder.received == "hello"; }));
    // The five bytes used up one waiting read, so one fewer is left.
    EXPECT_EQ(socket.pendingReads(), AsyncSocket::kMaxPendingReads - 1);
    ::close(client);
    EXPECT_TRUE(testsupport::waitFor([&] { return m_recorder.disconnected; }));
    EXPECT_EQ(m_recorder.error, QString());
}

// A reset is an error, also while the bytes go into a file off this thread.
TEST_F(AsyncSocketTest, ResetIsAnError)
{
    for (const bool toFile : {false, true}) {
        // A fresh Recorder drops the previous round's accepted socket and disconnected flag, so
        // they cannot satisfy this round's waits.
        m_recorder = Recorder();
        const int client = connectAndAccept();
        QTemporaryFile file(testsupport::tempFolder() + QStringLiteral("/received-XXXXXX"));
        ASSERT_TRUE(file.open());
        if (toFile)
            m_recorder.accepted->receiveToFile(file.handle());
        else
            EXPECT_TRUE(m_recorder.accepted->readData(0) && m_recorder.accepted->readData(1));
        ASSERT_EQ(::send(client, "partial", 7, 0), 7);
        resetClose(client);
        EXPECT_TRUE(testsupport::waitFor([&] { return m_recorder.disconnected; })) << toFile;
        EXPECT_FALSE(m_recorder.error.isEmpty()) << toFile;
    }
}

// A file is sent whole from its offset, then the connection closes in order;
// bytes received into a file end with the peer's orderly close.
TEST_F(AsyncSocketTest, FileTransfersBothWays)
{
    QByteArray content(60000, Qt::Uninitialized);
    for (int i = 0; i < content.size(); ++i)
        content[i] = char(i * 7);
    QTemporaryFile source(testsupport::tempFolder() + QStringLiteral("/source-XXXXXX"));
    ASSERT_TRUE(source.open());
    source.write(content);
    source.flush();

    int client = connectAndAccept();
    // Sending starts at offset 1000, so 59000 of the 60000 bytes are expected, followed by the
    // socket's own orderly close.
    m_recorder.accepted->sendFile(source.handle(), 1000);
    EXPECT_TRUE(testsupport::waitFor([&] { return m_recorder.disconnected; }));
    EXPECT_EQ(m_recorder.error, QString());
    EXPECT_EQ(m_recorder.accepted->fileBytesTransferred(), content.size() - 1000);
    QByteArray arrived;
    char buffer[65536];
    // recv returns 0 after the server's FIN, so the loop drains every byte already delivered.
    for (ssize_t n; (n = ::recv(client, buffer, sizeof buffer, 0)) > 0;)
        arrived.append(buffer, n);
    ::close(client);
    EXPECT_EQ(arrived, content.mid(1000));

    m_recorder = Recorder();
    client = connectAndAccept();
    QTemporaryFile target(testsupport::tempFolder() + QStringLiteral("/target-XXXXXX"));
    ASSERT_TRUE(target.open());
    m_recorder.accepted->receiveToFile(target.handle());
    // The client closes right after sending; all 60000 bytes must still reach the file before the
    // orderly close is reported.
    ASSERT_EQ(::send(client, content.constData(), size_t(content.size()), 0), content.size());
    ::close(client);
    EXPECT_TRUE(testsupport::waitFor([&] { return m_recorder.disconnected; }));
    EXPECT_EQ(m_recorder.error, QString());
    QFile written(target.fileName());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), content);
}
