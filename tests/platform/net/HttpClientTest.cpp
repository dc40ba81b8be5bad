#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <QThread>
#include <QTimer>

#include <atomic>
#include <thread>

#include "net/DownloadTarget.h"
#include "net/HttpClient.h"
#include "support/FakeCloudServer.h"
#include "support/TestEnvironment.h"

using platform::DownloadTarget;
using platform::Error;
using platform::HttpClient;
using platform::HttpReply;
using platform::HttpRequest;
using platform::HttpStatus;
using testsupport::FakeCloudServer;

namespace {

struct Outcome
{
    bool done = false;
    bool success = false;
    int status = 0;
    Error error;
    QByteArray body;
};

// Sends the request and waits for its end; `uploaded` gets the last upload progress.
Outcome run(HttpClient& client, HttpRequest request, qint64* uploaded = nullptr)
{
    Outcome outcome;
    HttpReply* reply = client.send(std::move(request));
    if (uploaded)
        QObject::connect(
            reply, &HttpReply::uploadProgress, reply, [uploaded](qint64 sent, qint64) { *uploaded = sent; });
    QObject::connect(reply, &HttpReply::finished, reply, [&outcome, reply] {
        outcome.done = true;
        outcome.success = reply->isSuccess();
        outcome.status = reply->status();
        outcome.error = reply->error();
        outcome.body = reply->body();
    });
    EXPECT_TRUE(testsupport::waitFor([&] { return outcome.done; }));
    return outcome;
}

class HttpClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = testsupport::tempFolder() + QStringLiteral("/box");
        QDir().mkpath(root);
        server = std::make_unique<FakeCloudServer>(FakeCloudServer::Service::Box, root);
        server->addAccessToken(QStringLiteral("token"));
    }

    HttpRequest get(const QString& path) const
    {
        HttpRequest request;
        request.url = QUrl(server->baseUrl() + path);
        request.setHeader("Authorization", "Bearer token");
        return request;
    }

    QString root;
    std::unique_ptr<FakeCloudServer> server;
    HttpClient client;
};

TEST(HttpClientAddresses, OnlyHttpsOrLoopbackHttpIsReached)
{
    const struct
    {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://api.example.com/1/x", true},
        {"https://10.0.0.1/", true},
        {"http://127.0.0.1:8080/x", true},
        {"http://[::1]:8080/x", true},
        {"http://api.example.com/x", false},
        {"http://localhost/x", false}, // a name, which could resolve anywhere
        {"http://127.0.0.2/x", false},
        {"http://10.0.0.1/x", false},
        {"ftp://127.0.0.1/x", false},
        {"file:///etc/passwd", false},
        {"https://user:secret@api.example.com/", false},
        {"https:///nohost", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HttpClient::isAllowedUrl(QUrl(QString::fromLatin1(c.url))), c.allowed) << c.url;

    HttpClient client;
    HttpRequest request;
    request.url = QUrl(QStringLiteral("http://example.com/"));
    const Outcome refused = run(client, request);
    EXPECT_FALSE(refused.success);
    EXPECT_TRUE(refused.error.is(HttpReply::RefusedAddress));
}

TEST_F(HttpClientTest, FollowsRedirectsWithoutCarryingTheAuthorizationElsewhere)
{
    QFile file(root + QStringLiteral("/a.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("hello");
    file.close();
    // The content address answers with a redirect to the second port.
    const Outcome outcome = run(
        client, get(QStringLiteral("/2.0/files/%1/content").arg(server->idForPath(QStringLiteral("a.txt")))));
    EXPECT_TRUE(outcome.success);
    EXPECT_EQ(outcome.body, QByteArray("hello"));
    const auto requests = server->requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].authorization, QByteArray("Bearer token"));
    EXPECT_EQ(requests[1].port, server->secondPort());
    EXPECT_TRUE(requests[1].authorization.isEmpty());
}

TEST_F(HttpClientTest, RedirectLimitsAndSchemes)
{
    // A loop ends after ten redirects.
    server->addFault({QStringLiteral("/loop"), {}, 302, "/loop", -1, 0, 100});
    Outcome loop = run(client, get(QStringLiteral("/loop")));
    EXPECT_TRUE(loop.error.is(HttpReply::TooManyRedirects));
    EXPECT_EQ(server->requests().size(), HttpClient::kMaxRedirects + 1);

    // Redirects to addresses that may not be reached are refused, unsent.
    for (const char* location : {"http://example.com/x", "file:///etc/passwd", "http://localhost/x"}) {
        server->clearRequests();
        server->addFault({QStringLiteral("/away"), {}, 307, location});
        const Outcome away = run(client, get(QStringLiteral("/away")));
        EXPECT_TRUE(away.error.is(HttpReply::RefusedAddress)) << location;
        EXPECT_EQ(server->requests().size(), 1);
    }

    // A 303 after a POST becomes a GET without the body.
    server->clearRequests();
    server->addFault({QStringLiteral("/post"), "POST", 303, "/2.0/folders/0/items"});
    HttpRequest post = get(QStringLiteral("/post"));
    post.method = "POST";
    post.body = "form=1";
    const Outcome seeOther = run(client, post);
    EXPECT_TRUE(seeOther.success);
    ASSERT_EQ(server->requests().size(), 2);
    EXPECT_EQ(server->requests()[1].method, QByteArray("GET"));
}

TEST_F(HttpClientTest, KeptBodiesAreCappedAndStatusesAreFailures)
{
    QFile big(root + QStringLiteral("/big.bin"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    big.resize(HttpClient::kMaxBufferedBody + 1);
    big.close();
    const QString id = server->idForPath(QStringLiteral("big.bin"));
    const Outcome capped = run(client, get(QStringLiteral("/2.0/files/%1/content").arg(id)));
    EXPECT_TRUE(capped.error.is(HttpReply::BodyTooLarge));

    // The same file streams into a sink.
    qint64 streamed = 0;
    HttpRequest request = get(QStringLiteral("/2.0/files/%1/content").arg(id));
    request.sink = [&streamed](const QByteArray& data) {
        streamed += data.size();
        return true;
    };
    EXPECT_TRUE(run(client, request).success);
    EXPECT_EQ(streamed, HttpClient::kMaxBufferedBody + 1);

    const Outcome missing = run(client, get(QStringLiteral("/2.0/folders/nothing/items")));
    EXPECT_FALSE(missing.success);
    EXPECT_EQ(missing.status, 404);
    EXPECT_TRUE(missing.error.is(HttpStatus(404)));

    // A body cut short is a failure, not a short success.
    server->addFault({QStringLiteral("/download/"), {}, 0, {}, 1000});
    const Outcome cut = run(client, get(QStringLiteral("/2.0/files/%1/content").arg(id)));
    EXPECT_FALSE(cut.success);
    EXPECT_TRUE(cut.error.is(HttpReply::NetworkError));

    // Cut on a connection kept alive from an earlier answer: Qt sends the GET
    // again by itself; the short body must still fail.
    for (int round = 0; round < 3; ++round) {
        HttpRequest whole = get(QStringLiteral("/download/%1").arg(id));
        whole.sink = [](const QByteArray&) { return true; };
        ASSERT_TRUE(run(client, whole).success);
        server->addFault({QStringLiteral("/download/"), {}, 0, {}, 1000});
        const Outcome again = run(client, whole);
        EXPECT_FALSE(again.success);
    }
}

// The disk is written off the main thread, a slow one too, and the file comes
// out whole; a failed write leaves nothing.
TEST_F(HttpClientTest, DownloadsWriteOffTheMainThreadAndWaitForASlowDisk)
{
    QByteArray contents(32 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < contents.size(); ++i)
        contents[i] = char(i * 7 / 4096);
    QFile source(root + QStringLiteral("/big.bin"));
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.write(contents);
    source.close();
    const QString id = server->idForPath(QStringLiteral("big.bin"));
    const QString folder = testsupport::tempFolder() + QStringLiteral("/downloads");
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/big.bin");

    for (const bool diskFails : {false, true}) {
        SCOPED_TRACE(diskFails);
        {
            DownloadTarget target(path, DownloadTarget::Mode::Replace);
            std::atomic<qint64> onDisk = 0;
            std::atomic<bool> onMainThread = false;
            QThread* mainThread = QThread::currentThread();
            // About 64 MiB/s, far slower than the loopback connection.
            target.setWriteHook([&](qint64 size) {
                onMainThread = onMainThread || QThread::currentThread() == mainThread;
                std::this_thread::sleep_for(std::chrono::microseconds(size / 64));
                if (diskFails && onDisk > 4 * 1024 * 1024)
                    return false;
                onDisk += size;
                return true;
            });
            HttpRequest request = get(QStringLiteral("/2.0/files/%1/content").arg(id));
            ASSERT_TRUE(target.openAsSink(request));
            const Outcome outcome = run(client, request);
            const bool committed = outcome.success && target.commit();
            EXPECT_FALSE(onMainThread);
            EXPECT_EQ(committed, !diskFails);
            if (!diskFails) {
                QFile result(path);
                ASSERT_TRUE(result.open(QIODevice::ReadOnly));
                EXPECT_TRUE(result.readAll() == contents);
            }
        }
        if (diskFails)
            EXPECT_TRUE(
                QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
        QFile::remove(path);
    }
}

} // namespace

// A long download that slows to a trickle is still read as it comes, not
// once enough of it has gathered, and ends as soon as the server cuts it.
TEST(HttpClientDownloads, ATrickleIsReadAsItComes)
{
    const QByteArray piece(64 * 1024, 'x');
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QPointer<QTcpSocket> peer;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        QTcpSocket* socket = server.nextPendingConnection();
        peer = socket;
        auto received = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [&, socket, received] {
            received->append(socket->readAll());
            if (!received->contains("\r\n\r\n"))
                return;
            // One piece at once, one a little later, then nothing of the rest.
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 8388608\r\n\r\n" + piece);
            QTimer::singleShot(100, socket, [&, socket] { socket->write(piece); });
        });
    });
    HttpClient client;
    HttpRequest request;
    request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/big").arg(server.serverPort()));
    std::atomic<qint64> sunk = 0;
    request.sink = [&](const QByteArray& data) {
        sunk += data.size();
        return true;
    };
    request.sinkOnAnyThread = true;
    HttpReply* reply = client.send(std::move(request));
    std::optional<Error> ended;
    QObject::connect(reply, &HttpReply::finished, reply, [&ended, reply] { ended = reply->error(); });
    EXPECT_TRUE(testsupport::waitFor([&] { return sunk == 2 * piece.size(); }));
    ASSERT_TRUE(peer);
    peer->disconnectFromHost();
    ASSERT_TRUE(testsupport::waitFor([&] { return ended.has_value(); }));
    EXPECT_TRUE(ended->is(HttpReply::NetworkError));
}

// Streamed bodies go out on a connection of the client's own: whole, again
// after a redirect that keeps the body, with the answer's status and body.
TEST(HttpClientUploads, StreamedBodiesArriveWholeAndFollowRedirects)
{
    const QString root = testsupport::tempFolder() + QStringLiteral("/dropbox");
    QDir().mkpath(root);
    FakeCloudServer server(FakeCloudServer::Service::Dropbox, root);
    server.addAccessToken(QStringLiteral("token"));
    // Larger than what the connection queues at once, and not a whole number of pieces.
    QByteArray content(5 * 1024 * 1024 + 17, Qt::Uninitialized);
    for (qsizetype i = 0; i < content.size(); ++i)
        content[i] = char((i * 131) >> 7);
    const QString source = testsupport::tempFolder() + QStringLiteral("/source.bin");
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();

    HttpClient client;
    const auto upload = [&](const QString& name, QList<QPair<QByteArray, QByteArray>> headers = {}) {
        HttpRequest request;
        request.method = "PUT";
        request.url
            = QUrl(server.baseUrl() + QStringLiteral("/1/files_put/dropbox/%1?overwrite=false").arg(name));
        request.headers = headers;
        request.setHeader("Authorization", "Bearer token");
        auto body = std::make_shared<QFile>(source);
        body->open(QIODevice::ReadOnly);
        request.bodyDevice = body;
        return request;
    };
    const auto stored = [&](const QString& name) {
        QFile file(root + u'/' + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };

    qint64 lastProgress = 0;
    const Outcome outcome = run(client, upload(QStringLiteral("a.bin")), &lastProgress);
    EXPECT_TRUE(outcome.success);
    EXPECT_TRUE(outcome.body.contains("\"path\""));
    EXPECT_EQ(lastProgress, content.size());
    EXPECT_TRUE(stored(QStringLiteral("a.bin")) == content);

    // A 307 sends the body again to the new address.
    server.addFault({QStringLiteral("/b.bin"), "PUT", 307, "/1/files_put/dropbox/c.bin?overwrite=false"});
    EXPECT_TRUE(run(client, upload(QStringLiteral("b.bin"))).success);
    EXPECT_TRUE(stored(QStringLiteral("c.bin")) == content);

    // A refusal is the answer's status, with its body.
    server.addFault({QStringLiteral("/d.bin"), "PUT", 507});
    const Outcome refused = run(client, upload(QStringLiteral("d.bin")));
    EXPECT_TRUE(refused.error.is(HttpStatus(507)));
    EXPECT_TRUE(refused.body.contains("fault"));

    // A header that would split the request is never sent.
    server.clearRequests();
    const Outcome split = run(client, upload(QStringLiteral("e.bin"), {{"X-Name", "a\r\nX-Other: b"}}));
    EXPECT_TRUE(split.error.is(HttpReply::NetworkError));
    EXPECT_TRUE(server.requests().isEmpty());

    // Cancelled at once: reported as such, and nothing stored.
    HttpReply* cancelled = client.send(upload(QStringLiteral("f.bin")));
    std::optional<Error> ended;
    QObject::connect(
        cancelled, &HttpReply::finished, cancelled, [&ended, cancelled] { ended = cancelled->error(); });
    cancelled->abort();
    ASSERT_TRUE(testsupport::waitFor([&] { return ended.has_value(); }));
    EXPECT_TRUE(ended->is(HttpReply::Cancelled));
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/f.bin")));
}

// The answer to a streamed body is read however the server frames it.
TEST(HttpClientUploads, AnswersEndByLengthChunksOrClose)
{
    const struct
    {
        const char* answer;
        bool success;
        const char* body;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}", true, "{}"},
        {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nto the close", true, "to the close"},
        {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nTransfer-Encoding: "
         "chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n",
            true, "abcde"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9\r\nabc\r\n0\r\n\r\n", false, ""},
        {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort", false, ""},
        {"not an answer\r\n\r\n", false, ""},
    };
    const QByteArray sent = "0123456789";
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const char* answer = nullptr;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        QTcpSocket* socket = server.nextPendingConnection();
        auto received = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [&, socket, received] {
            received->append(socket->readAll());
            const qsizetype head = received->indexOf("\r\n\r\n");
            if (head < 0 || received->size() < head + 4 + sent.size())
                return;
            socket->write(answer);
            socket->disconnectFromHost();
        });
    });
    HttpClient client;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        answer = c.answer;
        auto body = std::make_shared<QBuffer>();
        body->setData(sent);
        body->open(QIODevice::ReadOnly);
        HttpRequest request;
        request.method = "PUT";
        request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(server.serverPort()));
        request.bodyDevice = body;
        const Outcome outcome = run(client, request);
        EXPECT_EQ(outcome.success, c.success);
        if (c.success)
            EXPECT_EQ(outcome.body, QByteArray(c.body));
    }
}
