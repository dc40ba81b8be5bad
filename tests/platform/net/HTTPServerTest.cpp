#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTcpServer>
#include <QTimer>

#include "net/HTTPConnection.h"
#include "net/HTTPDataResponse.h"
#include "net/HTTPServer.h"
#include "support/LoopbackClient.h"
#include "support/NullBonjourPublisher.h"
#include "support/TestEnvironment.h"

using platform::HTTPConnection;
using platform::HTTPServer;
using platform::NullBonjourPublisher;
using testsupport::LoopbackClient;

namespace {

// Serves files of the root; POST bodies are recorded and answered "posted".
class RecordingConnection : public HTTPConnection
{
public:
    static inline QList<QByteArray> chunks;
    static inline QList<qint64> admittedLengths;
    static inline QList<QByteArray> hosts;
    // Takes each body chunk only after a turn of the event loop, and answers
    // a POST after another.
    static inline bool paced = false;

    using HTTPConnection::HTTPConnection;

protected:
    bool supportsMethod(const QByteArray& method, const QString& path) const override
    {
        return method == "POST" || HTTPConnection::supportsMethod(method, path);
    }
    bool admitsBody(const QString&, qint64 length) override
    {
        admittedLengths.append(length);
        return true;
    }
    void processBodyData(const QByteArray& chunk) override
    {
        chunks.append(chunk);
        if (paced) {
            pauseBody();
            QTimer::singleShot(0, this, [this] { resumeBody(); });
        }
    }
    std::unique_ptr<platform::HTTPResponse> httpResponse(
        const QByteArray& method, const QString& path) override
    {
        hosts.append(requestHost());
        if (method == "POST" && paced) {
            deferResponse();
            QTimer::singleShot(0, this,
                [this] { respondLater(std::make_unique<platform::HTTPDataResponse>("posted later")); });
            return nullptr;
        }
        if (method == "POST")
            return std::make_unique<platform::HTTPDataResponse>("posted");
        return HTTPConnection::httpResponse(method, path);
    }
};

class HTTPServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RecordingConnection::chunks.clear();
        RecordingConnection::admittedLengths.clear();
        RecordingConnection::hosts.clear();
        RecordingConnection::paced = false;
        m_root = testsupport::tempFolder();
        QFile file(m_root + QStringLiteral("/data.bin"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        for (int i = 0; i < 1000; ++i)
            m_data += char('a' + i % 26);
        file.write(m_data);
        file.close();

        m_server.setPublisher(std::make_unique<NullBonjourPublisher>(m_record));
        m_server.setType(QStringLiteral("_http._tcp."));
        m_server.setConnectionClass<RecordingConnection>();
        m_server.setDocumentRoot(m_root);
        m_server.setInterfaceAddress(QHostAddress::LocalHost);
        m_server.setPort(0);
        ASSERT_TRUE(m_server.start());
    }

    quint16 port() const { return m_server.listeningPort(); }

    // One request on a new connection; the whole answer (the connection is closed after it).
    QByteArray exchange(const QByteArray& request)
    {
        LoopbackClient client(port());
        client.send(request);
        return client.receive(
            [](const QByteArray& bytes) { return testsupport::hasCompleteResponses(bytes, 1); });
    }

    std::shared_ptr<NullBonjourPublisher::Record> m_record = std::make_shared<NullBonjourPublisher::Record>();
    HTTPServer m_server;
    QString m_root;
    QByteArray m_data;
};

QByteArray statusLine(const QByteArray& response)
{
    return response.left(response.indexOf("\r\n"));
}

QByteArray bodyOf(const QByteArray& response)
{
    return response.mid(response.indexOf("\r\n\r\n") + 4);
}

} // namespace

TEST_F(HTTPServerTest, PublishesOnlyOnceListeningAndWithdrawsOnStop)
{
    EXPECT_TRUE(m_record->published);
    EXPECT_EQ(m_record->type, "_http._tcp.");
    EXPECT_EQ(m_record->domain, "local.");
    EXPECT_EQ(m_record->name, "");
    EXPECT_EQ(m_record->port, port());
    m_server.stop();
    EXPECT_FALSE(m_record->published);
    EXPECT_EQ(m_server.listeningPort(), 0);

    // A port that is taken: no server, no announcement, a readable reason.
    QTcpServer occupant;
    ASSERT_TRUE(occupant.listen(QHostAddress::LocalHost, 0));
    auto other = std::make_shared<NullBonjourPublisher::Record>();
    HTTPServer second;
    second.setPublisher(std::make_unique<NullBonjourPublisher>(other));
    second.setType(QStringLiteral("_http._tcp."));
    second.setInterfaceAddress(QHostAddress::LocalHost);
    second.setPort(occupant.serverPort());
    platform::Error error;
    EXPECT_FALSE(second.start(&error));
    EXPECT_FALSE(error.description.isEmpty());
    EXPECT_EQ(other->publishCount, 0);
    EXPECT_FALSE(second.isRunning());
}

TEST_F(HTTPServerTest, RefusesWhatItDoesNotServe)
{
    QByteArray hundredLines = "GET /data.bin HTTP/1.1\r\n";
    for (int i = 0; i < 99; ++i)
        hundredLines += "X-Filler: " + QByteArray::number(i) + "\r\n";
    const QByteArray hundredOneLines = hundredLines + "X-Last: 1\r\n";
    const QByteArray line8190 = "X-Long: " + QByteArray(8190 - 8, 'a');

    struct Case
    {
        const char* what;
        QByteArray request;
        QByteArray status;
        bool closes;
    };
    const Case cases[] = {
        // HTTP/1.0 is answered, and the connection closed after the answer
        // even when the client asks to keep it.
        {"HTTP/1.0", "GET /data.bin HTTP/1.0\r\n\r\n", "HTTP/1.1 200", true},
        {"HTTP/1.0 keep-alive", "GET /data.bin HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", "HTTP/1.1 200",
            true},
        {"HTTP/0.9", "GET /data.bin HTTP/0.9\r\n\r\n", "HTTP/1.1 505", true},
        {"HTTP/2 in text", "GET /data.bin HTTP/2.0\r\n\r\n", "HTTP/1.1 505", true},
        {"PUT", "PUT /data.bin HTTP/1.1\r\nHost: h\r\n\r\n", "HTTP/1.1 405", false},
        {"DELETE", "DELETE /data.bin HTTP/1.1\r\nHost: h\r\n\r\n", "HTTP/1.1 405", false},
        {"unknown method", "BREW /pot HTTP/1.1\r\nHost: h\r\n\r\n", "HTTP/1.1 405", true},
        {"not HTTP", "\x16\x03\x01\x02\r\n\r\n", "HTTP/1.1 400", true},
        {"POST without length", "POST /x HTTP/1.1\r\nHost: h\r\n\r\n", "HTTP/1.1 400", true},
        {"chunked POST",
            "POST /x HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
            "HTTP/1.1 400", true},
        {"two lengths", "POST /x HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
            "HTTP/1.1 400", true},
        {"unknown expectation", "POST /x HTTP/1.1\r\nContent-Length: 1\r\nExpect: magic\r\n\r\nx",
            "HTTP/1.1 417", true},
        {"100 head lines", hundredLines + "\r\n", "HTTP/1.1 200", false},
        {"101 head lines", hundredOneLines + "\r\n", "HTTP/1.1 431", true},
        {"8190-byte line", "GET /data.bin HTTP/1.1\r\n" + line8190 + "\r\n\r\n", "HTTP/1.1 200", false},
        {"8191-byte line", "GET /data.bin HTTP/1.1\r\n" + line8190 + "a\r\n\r\n", "HTTP/1.1 431", true},
        {"missing file", "GET /nothing HTTP/1.1\r\n\r\n", "HTTP/1.1 404", false},
        {"outside the root", "GET /%2e%2e/%2e%2e/etc/passwd HTTP/1.1\r\n\r\n", "HTTP/1.1 404", false},
    };
    for (const Case& c : cases) {
        LoopbackClient client(port());
        client.send(c.request);
        const QByteArray response = client.receive(
            [](const QByteArray& bytes) { return testsupport::hasCompleteResponses(bytes, 1); });
        EXPECT_EQ(statusLine(response).left(12), c.status) << c.what;
        if (c.closes) {
            client.receiveUntilClosed();
            EXPECT_TRUE(client.peerClosed()) << c.what;
        }
    }
    EXPECT_TRUE(RecordingConnection::chunks.isEmpty());
}

TEST_F(HTTPServerTest, KeepAliveAnswersRequestsOneAfterAnotherInOrder)
{
    LoopbackClient client(port());
    // Two pipelined requests, then a third after the answers.
    client.send("GET /data.bin?ignored=1 HTTP/1.1\r\nHost: h\r\nRange: bytes=0-2\r\n\r\n"
                "GET /data.bin HTTP/1.1\r\nHost: h\r\nRange: bytes=-3\r\n\r\n");
    QByteArray both
        = client.receive([](const QByteArray& bytes) { return testsupport::hasCompleteResponses(bytes, 2); });
    ASSERT_TRUE(testsupport::hasCompleteResponses(both, 2));
    const qsizetype second = both.indexOf("HTTP/1.1", 10);
    EXPECT_EQ(bodyOf(both.left(second)), "abc");
    EXPECT_TRUE(both.left(second).contains("Content-Range: bytes 0-2/1000"));
    EXPECT_EQ(bodyOf(both.mid(second)), m_data.right(3));

    client.send("HEAD /data.bin HTTP/1.1\r\nHost: h\r\n\r\n");
    const QByteArray head
        = client.receive([](const QByteArray& bytes) { return bytes.contains("\r\n\r\n"); });
    EXPECT_TRUE(head.contains("Content-Length: 1000\r\n"));
    EXPECT_TRUE(bodyOf(head).isEmpty());

    // More requests sent ahead than are answered in one go: every one is
    // answered, in order, without a further byte from the client.
    constexpr int kAhead = 40;
    QByteArray ahead;
    for (int i = 0; i < kAhead; ++i)
        ahead += "GET /data.bin HTTP/1.1\r\nHost: h\r\nRange: bytes=" + QByteArray::number(i) + '-'
            + QByteArray::number(i) + "\r\n\r\n";
    client.send(ahead);
    const QByteArray answers = client.receive(
        [](const QByteArray& bytes) { return testsupport::hasCompleteResponses(bytes, kAhead); });
    ASSERT_TRUE(testsupport::hasCompleteResponses(answers, kAhead));
    QByteArray bodies;
    for (qsizetype at = answers.indexOf("\r\n\r\n"); at >= 0; at = answers.indexOf("\r\n\r\n", at + 5))
        bodies += answers.at(at + 4);
    EXPECT_EQ(bodies, m_data.left(kAhead));
    EXPECT_FALSE(client.peerClosed());
    EXPECT_EQ(m_server.connectionCount(), 1);
}

// A body larger than the socket takes at once, to a client that reads only
// a while later: it arrives whole and in order, and the ranges asked next on
// the same connection come after it.
TEST_F(HTTPServerTest, LargeBodiesToALateReaderArriveWholeOnAKeptConnection)
{
    QByteArray big(9 * 1024 * 1024 + 7, Qt::Uninitialized);
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char((i * 7919) >> 5);
    QFile file(m_root + QStringLiteral("/big.bin"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(big);
    file.close();

    LoopbackClient client(port());
    client.send("GET /big.bin HTTP/1.1\r\nHost: h\r\n\r\n"
                "GET /big.bin HTTP/1.1\r\nHost: h\r\nRange: bytes=4000000-4000099,9000000-\r\n\r\n");
    // The server fills the socket while nobody reads.
    QEventLoop idle;
    QTimer::singleShot(300, &idle, &QEventLoop::quit);
    idle.exec();
    const QByteArray both
        = client.receive([](const QByteArray& bytes) { return testsupport::hasCompleteResponses(bytes, 2); });
    ASSERT_TRUE(testsupport::hasCompleteResponses(both, 2));
    const qsizetype headEnd = both.indexOf("\r\n\r\n") + 4;
    EXPECT_EQ(statusLine(both), "HTTP/1.1 200 OK");
    EXPECT_TRUE(both.left(headEnd).contains("Content-Length: " + QByteArray::number(big.size())));
    EXPECT_TRUE(both.mid(headEnd, big.size()) == big);
    const QByteArray parts = both.mid(headEnd + big.size());
    EXPECT_EQ(statusLine(parts), "HTTP/1.1 206 Partial Content");
    EXPECT_TRUE(parts.contains("Content-Range: bytes 4000000-4000099/" + QByteArray::number(big.size())
        + "\r\n\r\n" + big.mid(4000000, 100) + "\r\n--"));
    EXPECT_TRUE(parts.contains("\r\n\r\n" + big.mid(9000000) + "\r\n--"));
    EXPECT_FALSE(client.peerClosed());
}

// A reader that goes away in the middle of a file (a browser's stop, a
// benchmark's end) costs its connection only: the server sends on into the
// closed socket and must take the error, not the signal that ends a process.
TEST_F(HTTPServerTest, AReaderThatLeavesInTheMiddleOfAFileLeavesTheServerServing)
{
    QFile file(m_root + QStringLiteral("/big.bin"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(16 * 1024 * 1024, 'x'));
    file.close();

    for (int reader = 0; reader < 5; ++reader) {
        // The reader's end comes first (the server goes on answering a
        // request sent before it), then bytes the reader no longer takes
        // bring a reset: the server's next send fails as a broken pipe.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        const QByteArray request = "GET /big.bin HTTP/1.1\r\nHost: h\r\n\r\n";
        ASSERT_EQ(::send(fd, request.constData(), size_t(request.size()), 0), request.size());
        ::shutdown(fd, SHUT_WR);
        LoopbackClient::runBeside([fd] {
            char some[65536];
            (void)::recv(fd, some, sizeof some, MSG_WAITALL);
        });
        ::close(fd);
        QEventLoop idle;
        QTimer::singleShot(100, &idle, &QEventLoop::quit);
        idle.exec();
    }
    EXPECT_EQ(bodyOf(exchange("GET /data.bin HTTP/1.1\r\n\r\n")), m_data);
}

TEST_F(HTTPServerTest, RangesBeyondTheBodyAreUnsatisfiable)
{
    const QByteArray response = exchange("GET /data.bin HTTP/1.1\r\nRange: bytes=1000-\r\n\r\n");
    EXPECT_EQ(statusLine(response), "HTTP/1.1 416 Range Not Satisfiable");
    EXPECT_TRUE(response.contains("Content-Range: bytes */1000"));
    // A range set we do not understand is ignored: the whole file.
    const QByteArray whole = exchange("GET /data.bin HTTP/1.1\r\nRange: lines=1-2\r\n\r\n");
    EXPECT_EQ(statusLine(whole), "HTTP/1.1 200 OK");
    EXPECT_EQ(bodyOf(whole), m_data);
}

// Overlapping ranges never send the same bytes twice: those that ask for more
// than the body holds get the whole body once; overlapping and adjacent ones
// are merged into one part, in ascending order.
TEST_F(HTTPServerTest, OverlappingRangesAreMergedOrAnsweredWhole)
{
    QByteArray manyWhole = "bytes=0-";
    for (int i = 1; i < 64; ++i)
        manyWhole += ",0-";
    struct Case
    {
        QByteArray range;
        QByteArray status;
        QByteArray contentRange; // of a single part; empty: none, or several parts
        QByteArray body; // the whole answer's body for a single part
    };
    const Case cases[] = {
        {manyWhole, "HTTP/1.1 200 OK", "", m_data},
        {"bytes=0-,0-", "HTTP/1.1 200 OK", "", m_data},
        {"bytes=0-599,-500", "HTTP/1.1 200 OK", "", m_data},
        {"bytes=0-99,50-149", "HTTP/1.1 206 Partial Content", "bytes 0-149/1000", m_data.left(150)},
        {"bytes=10-19,0-9", "HTTP/1.1 206 Partial Content", "bytes 0-19/1000", m_data.left(20)},
        {"bytes=5-5,5-5", "HTTP/1.1 206 Partial Content", "bytes 5-5/1000", m_data.mid(5, 1)},
    };
    for (const Case& c : cases) {
        const QByteArray response = exchange("GET /data.bin HTTP/1.1\r\nRange: " + c.range + "\r\n\r\n");
        EXPECT_EQ(statusLine(response), c.status) << c.range.left(40).constData();
        if (!c.contentRange.isEmpty())
            EXPECT_TRUE(response.contains("Content-Range: " + c.contentRange + "\r\n"))
                << c.range.constData();
        EXPECT_EQ(bodyOf(response), c.body) << c.range.left(40).constData();
    }
    // Apart, out of order: two parts, in ascending order.
    const QByteArray parts = exchange("GET /data.bin HTTP/1.1\r\nRange: bytes=500-509,0-9\r\n\r\n");
    EXPECT_EQ(statusLine(parts), "HTTP/1.1 206 Partial Content");
    const qsizetype first = parts.indexOf("Content-Range: bytes 0-9/1000");
    const qsizetype second = parts.indexOf("Content-Range: bytes 500-509/1000");
    EXPECT_GT(first, 0);
    EXPECT_GT(second, first);
}

// A connection whose request head does not come within the head timeout is
// closed; one that sends its request in time is answered.
TEST_F(HTTPServerTest, ConnectionsWithoutARequestInTimeAreClosed)
{
    m_server.setRequestHeadTimeout(300);
    LoopbackClient silent(port());
    LoopbackClient partial(port());
    partial.send("GET /data.bin HTTP/1.1\r\nHost: h\r\n");
    EXPECT_TRUE(silent.receiveUntilClosed(10000).isEmpty());
    EXPECT_TRUE(silent.peerClosed());
    EXPECT_TRUE(partial.receiveUntilClosed(10000).isEmpty());
    EXPECT_TRUE(partial.peerClosed());
    EXPECT_TRUE(testsupport::waitFor([&] { return m_server.connectionCount() == 0; }, 10000));
    // After an answer the next head has its own time; a prompt one is served.
    LoopbackClient prompt(port());
    prompt.send("GET /data.bin HTTP/1.1\r\nHost: h\r\n\r\n");
    EXPECT_TRUE(testsupport::hasCompleteResponses(
        prompt.receive([](const QByteArray& bytes) { return testsupport::hasCompleteResponses(bytes, 1); }),
        1));
    EXPECT_TRUE(prompt.receiveUntilClosed(10000).isEmpty());
    EXPECT_TRUE(prompt.peerClosed());
}

TEST_F(HTTPServerTest, BodyArrivesInBoundedChunksAfterContinue)
{
    QByteArray body;
    for (int i = 0; i < 100000; ++i)
        body += char(i % 251);
    LoopbackClient client(port());
    client.send("POST /up HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n");
    const QByteArray interim
        = client.receive([](const QByteArray& bytes) { return bytes.contains("\r\n\r\n"); });
    EXPECT_EQ(interim, "HTTP/1.1 100 Continue\r\n\r\n");
    ASSERT_EQ(RecordingConnection::admittedLengths, QList<qint64> {body.size()});

    client.send(body);
    const QByteArray response
        = client.receive([](const QByteArray& bytes) { return testsupport::hasCompleteResponses(bytes, 1); });
    EXPECT_EQ(bodyOf(response), "posted");
    QByteArray received;
    for (const QByteArray& chunk : RecordingConnection::chunks) {
        EXPECT_LE(chunk.size(), HTTPConnection::kBodyChunkSize);
        received += chunk;
    }
    EXPECT_EQ(received, body);
}

// A connection that takes its body at its own pace and answers later: the
// body arrives whole and in order, and a request sent right behind it is
// answered after it.
TEST_F(HTTPServerTest, ABodyTakenAtItsOwnPaceAndAnAnswerGivenLaterKeepTheirOrder)
{
    RecordingConnection::paced = true;
    QByteArray body;
    for (int i = 0; i < 300000; ++i)
        body += char(i % 253);
    LoopbackClient client(port());
    client.send("POST /up HTTP/1.1\r\nHost: h\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\n\r\n" + body + "GET /data.bin HTTP/1.1\r\nHost: h\r\n\r\n");
    const QByteArray responses
        = client.receive([](const QByteArray& bytes) { return testsupport::hasCompleteResponses(bytes, 2); });
    const qsizetype second = responses.indexOf("HTTP/1.1 200", 1);
    ASSERT_GT(second, 0) << responses.constData();
    EXPECT_EQ(bodyOf(responses.left(second)), "posted later");
    EXPECT_EQ(bodyOf(responses.mid(second)), m_data);
    EXPECT_GT(RecordingConnection::chunks.size(), 1);
    EXPECT_EQ(RecordingConnection::chunks.join(), body);
}

// An absolute-form target names the host the request is for, whatever the
// Host header says.
TEST_F(HTTPServerTest, AnAbsoluteFormTargetNamesTheHost)
{
    EXPECT_EQ(statusLine(exchange(
                  "GET http://example.org:81/data.bin HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n")),
        "HTTP/1.1 200 OK");
    EXPECT_EQ(statusLine(exchange("GET /data.bin HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n")),
        "HTTP/1.1 200 OK");
    EXPECT_EQ(RecordingConnection::hosts, (QList<QByteArray> {"example.org:81", "h"}));
    EXPECT_EQ(statusLine(exchange("GET ftp://example.org/data.bin HTTP/1.1\r\nHost: h\r\n\r\n")),
        "HTTP/1.1 400 Bad Request");
}
