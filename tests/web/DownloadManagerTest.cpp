#include <gtest/gtest.h>

#include <memory>

#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStorageInfo>
#include <QTimeZone>

#include "core/Directory.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"
#include "support/HttpFixtureServer.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "web/DownloadManager.h"

using testsupport::HttpFixtureServer;
using testsupport::waitFor;

namespace {

QByteArray bodyOf(qsizetype size, char seed = 'a')
{
    QByteArray body(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        body[i] = char(seed + (i * 7 + i / 251) % 26);
    return body;
}

// A server in Python on 127.0.0.1 that answers as it was written, framing
// errors included: each path names an answer of its own (see the script).
class RawHttpServer
{
public:
    RawHttpServer()
    {
        static const char script[] = R"(
import socket, sys, threading
BIG = (bytes(range(97, 123)) * (6 * 1024 * 1024 // 26 + 1))[:6 * 1024 * 1024]
def answer(path, headers):
    ranged = 'range' in headers
    if path == '/chunk-size.bin':
        return b'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nETag: "c1"\r\n\r\nzz\r\nhello\r\n0\r\n\r\n'
    if path == '/two-lengths.bin':
        return b'HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 500\r\nETag: "t1"\r\n\r\n' + b'x' * 500
    if path == '/negative-length.bin':
        return b'HTTP/1.1 200 OK\r\nContent-Length: -5\r\nETag: "n1"\r\n\r\nhello'
    if path == '/resumed-two-lengths.bin':
        if not ranged:
            return b'HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nETag: "r1"\r\n\r\n' + b'r' * 300
        return (b'HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 300-999/1000\r\nETag: "r1"\r\n'
                b'Content-Length: 700\r\nContent-Length: 7\r\n\r\n' + b'r' * 700)
    if path == '/ten-gigabytes.bin':
        return b'HTTP/1.1 200 OK\r\nContent-Length: 10737418240\r\nETag: "g1"\r\n\r\n' + BIG[:65536]
    if path == '/unknown-length.bin':
        return b'HTTP/1.1 200 OK\r\nETag: "u1"\r\nConnection: close\r\n\r\n' + BIG
    return b'HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n'
def serve(connection):
    with connection:
        data = b''
        while b'\r\n\r\n' not in data:
            more = connection.recv(65536)
            if not more:
                return
            data += more
        lines = data.split(b'\r\n\r\n')[0].decode('latin-1').split('\r\n')
        path = lines[0].split(' ')[1]
        headers = {l.split(':', 1)[0].strip().lower(): l.split(':', 1)[1].strip() for l in lines[1:] if ':' in l}
        with open(sys.argv[1], 'a') as log:
            log.write(path + ' ' + headers.get('range', '-') + '\n')
        try:
            connection.sendall(answer(path, headers))
            connection.shutdown(socket.SHUT_WR)
            while connection.recv(65536):
                pass
        except OSError:
            pass
listener = socket.socket()
listener.bind(('127.0.0.1', 0))
listener.listen(16)
print(listener.getsockname()[1], flush=True)
while True:
    connection, _ = listener.accept()
    threading.Thread(target=serve, args=(connection,), daemon=True).start()
)";
        m_log = testsupport::tempFolder() + QStringLiteral("/raw-server.log");
        m_process.start(QStringLiteral("python3"), {QStringLiteral("-c"), QLatin1String(script), m_log});
        if (m_process.waitForReadyRead(60000))
            m_port = m_process.readLine().trimmed().toUShort();
    }
    ~RawHttpServer()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    quint16 port() const { return m_port; }
    QString url(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
    }
    // "path range" for each request, in order.
    QStringList requests() const
    {
        QFile log(m_log);
        return log.open(QIODevice::ReadOnly)
            ? QString::fromLatin1(log.readAll()).split(u'\n', Qt::SkipEmptyParts)
            : QStringList();
    }

private:
    QProcess m_process;
    QString m_log;
    quint16 m_port = 0;
};

class DownloadManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_sessionFolder = testsupport::homeFolder() + QStringLiteral("/session");
        m_manager = makeManager();
    }
    void TearDown() override { m_manager.reset(); }

    std::unique_ptr<DownloadManager> makeManager()
    {
        auto manager = std::make_unique<DownloadManager>(m_sessionFolder);
        platform::NotificationCenter::defaultCenter().addObserver(&m_observer,
            DownloadManager::downloadsUpdatedNotification(), manager.get(),
            [this](const platform::Notification&) { ++m_updates; });
        return manager;
    }

    QString url(const QString& path) const { return m_server.url(path).toString(); }
    QString downloaded(const QString& name) const
    {
        return Directory::downloadsDirectory() + QLatin1Char('/') + name;
    }

    bool waitForFinished(int count = 1)
    {
        return waitFor([&] { return m_manager->downloadedList().size() >= count; });
    }
    bool waitForStatus(const QString& source, int status)
    {
        return waitFor([&] {
            for (const DownloadItem& item : m_manager->downloadList()) {
                if (item.sourceUrlString() == source && item.downloadItemStatus() == status)
                    return true;
            }
            return false;
        });
    }
    DownloadItem pending(int index = 0) const { return m_manager->downloadList().value(index); }
    QStringList partialFiles() const { return QDir(m_sessionFolder).entryList(QDir::Files); }

    HttpFixtureServer m_server;
    QString m_sessionFolder;
    QObject m_observer;
    int m_updates = 0;
    std::unique_ptr<DownloadManager> m_manager;
};

HttpFixtureServer::Response file(const QByteArray& body, const QByteArray& etag = "\"v1\"")
{
    HttpFixtureServer::Response response;
    response.body = body;
    response.etag = etag;
    response.lastModified = QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
    return response;
}

HttpFixtureServer::Response cut(const QByteArray& body, qint64 after, const QByteArray& etag = "\"v1\"")
{
    HttpFixtureServer::Response response = file(body, etag);
    response.cutAfter = after;
    return response;
}

TEST_F(DownloadManagerTest, QueuedAddressRunsAndFinishesInTheDownloadsFolder)
{
    const QByteArray body = bodyOf(300 * 1024);
    m_server.setResponse("/files/report.pdf", file(body));
    m_manager->queue(url("/files/report.pdf"));
    ASSERT_EQ(m_manager->downloadList().size(), 1);
    EXPECT_EQ(pending().downloadItemStatus(), DownloadItem::Running);
    EXPECT_GE(m_updates, 1);

    ASSERT_TRUE(waitForFinished());
    EXPECT_TRUE(m_manager->downloadList().isEmpty());
    const DownloadItem done = m_manager->downloadedList().first();
    EXPECT_EQ(done.filename(), "report.pdf");
    EXPECT_EQ(done.downloadItemStatus(), DownloadItem::Finished);
    EXPECT_EQ(done.bytesDownloaded(), body.size());
    EXPECT_EQ(done.destinationUrlString(), QUrl::fromLocalFile(downloaded("report.pdf")).toString());
    EXPECT_EQ(testfiles::readFile(downloaded("report.pdf")), body);
    EXPECT_TRUE(partialFiles().isEmpty());

    // The lists outlive the manager.
    m_manager.reset();
    m_manager = makeManager();
    EXPECT_EQ(m_manager->downloadedList().size(), 1);
}

TEST_F(DownloadManagerTest, OnlyWebAddressesAreQueued)
{
    for (const QString& address :
        {QString(), QStringLiteral("file:///etc/passwd"), QStringLiteral("ftp://h/x.txt")})
        m_manager->queue(address);
    EXPECT_TRUE(m_manager->downloadList().isEmpty());
    EXPECT_EQ(m_updates, 0);
}

TEST_F(DownloadManagerTest, FailureKeepsResumeDataAndANewManagerResumesToTheSameBytes)
{
    const QByteArray body = bodyOf(200 * 1024);
    m_server.setResponse("/big.bin", cut(body, 70 * 1024));
    m_manager->queue(url("/big.bin"));
    ASSERT_TRUE(waitForStatus(url("/big.bin"), DownloadItem::Failed));
    const DownloadItem failed = pending();
    EXPECT_FALSE(failed.resumeData().isEmpty());
    EXPECT_FALSE(failed.errorMessage().isEmpty());
    ASSERT_EQ(partialFiles().size(), 1);

    // A restart resumes the unfinished record where its partial file ends.
    // The network stack may still send the failed GET again after reporting
    // the short body; only what the new manager asks for is counted.
    m_server.setResponse("/big.bin", file(body));
    m_manager.reset();
    ASSERT_TRUE(waitFor([&] { return m_server.openConnections() == 0; }));
    m_server.clearRequests();
    m_manager = makeManager();
    ASSERT_TRUE(waitForFinished());
    const QList<HttpFixtureServer::Request> requests = m_server.requestsFor("/big.bin");
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].header("range"), "bytes=" + QByteArray::number(70 * 1024) + "-");
    EXPECT_EQ(requests[0].header("if-range"), "\"v1\"");
    EXPECT_EQ(testfiles::readFile(downloaded("big.bin")), body);
    EXPECT_TRUE(partialFiles().isEmpty());
}

TEST_F(DownloadManagerTest, AChangedFileStartsOverInsteadOfSplicing)
{
    const QByteArray oldBody = bodyOf(100 * 1024, 'a');
    const QByteArray newBody = bodyOf(120 * 1024, 'A');
    m_server.setResponse("/doc.txt", cut(oldBody, 40 * 1024, "\"old\""));
    m_manager->queue(url("/doc.txt"));
    ASSERT_TRUE(waitForStatus(url("/doc.txt"), DownloadItem::Failed));

    m_server.setResponse("/doc.txt", file(newBody, "\"new\""));
    m_server.clearRequests();
    m_manager->startDownloadingItem(pending()); // "Resume"
    ASSERT_TRUE(waitForFinished());
    EXPECT_EQ(m_server.requestsFor("/doc.txt").value(0).header("if-range"), "\"old\"");
    EXPECT_EQ(testfiles::readFile(downloaded("doc.txt")), newBody);
}

// A server that ignores If-Range and answers a resume with the bytes of a
// newer version: the 206's validator (ETag, else Last-Modified) is not the
// one sent, so the download starts over instead of joining the two.
TEST_F(DownloadManagerTest, AResumeAnsweredFromAnotherVersionStartsOver)
{
    const QByteArray oldBody = bodyOf(4 * 1024 * 1024, 'a');
    const QByteArray newBody = bodyOf(4 * 1024 * 1024, 'A');
    const QDateTime oldDate(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
    const QDateTime newDate(QDate(2024, 6, 1), QTime(12, 0), Qt::UTC);
    struct Case
    {
        const char* path;
        QByteArray oldEtag;
        QByteArray newEtag;
        QByteArray sentIfRange;
    } cases[] = {
        {"/etag.bin", "\"v1-abc\"", "\"v2-other\"", "\"v1-abc\""},
        {"/dated.bin", "", "", HttpFixtureServer::httpDate(oldDate)},
    };
    int finished = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        m_server.setResponse(c.path, cut(oldBody, 128000, c.oldEtag));
        m_manager->queue(url(c.path));
        ASSERT_TRUE(waitForStatus(url(c.path), DownloadItem::Failed));

        m_server.setHandler(
            c.path, [newBody, newDate, newEtag = c.newEtag](const HttpFixtureServer::Request& request) {
                HttpFixtureServer::Response response = file(newBody, newEtag);
                response.lastModified = newDate;
                const QByteArray range = request.header("range");
                if (range.startsWith("bytes=")) {
                    const qint64 first = range.mid(6, range.indexOf('-') - 6).toLongLong();
                    response.status = 206;
                    response.body = newBody.mid(first);
                    response.headers = {{"Content-Range",
                                            "bytes " + QByteArray::number(first) + '-'
                                                + QByteArray::number(newBody.size() - 1) + '/'
                                                + QByteArray::number(newBody.size())},
                        {"Last-Modified", HttpFixtureServer::httpDate(newDate)}};
                    if (!newEtag.isEmpty())
                        response.headers.append({"ETag", newEtag});
                }
                return response;
            });
        m_server.clearRequests();
        m_manager->startDownloadingItem(m_manager->downloadList().last()); // "Resume"
        ASSERT_TRUE(waitForFinished(++finished))
            << m_manager->downloadList().last().errorMessage().toStdString();
        const QList<HttpFixtureServer::Request> requests = m_server.requestsFor(c.path);
        ASSERT_EQ(requests.size(), 2);
        EXPECT_EQ(requests[0].header("if-range"), c.sentIfRange);
        EXPECT_TRUE(requests[1].header("range").isEmpty());
        EXPECT_EQ(testfiles::readFile(downloaded(QString::fromLatin1(c.path).mid(1))), newBody);
    }
}

// Bodies that do not end as their headers say: a chunk size that is no
// number, a length given twice, a negative length. Each fails with a reason
// and leaves nothing in the Downloads folder; one that broke off after a
// resumable start keeps what it had for "Resume".
TEST_F(DownloadManagerTest, ABodyWithBrokenFramingFailsWithAReason)
{
    RawHttpServer raw;
    ASSERT_NE(raw.port(), 0);
    const struct
    {
        const char* path;
        const char* reason;
        bool resumable;
    } cases[] = {
        {"/chunk-size.bin", "chunk size", false},
        {"/two-lengths.bin", "content-length", false},
        {"/negative-length.bin", "content-length", false},
        {"/resumed-two-lengths.bin", "content-length", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const QString address = raw.url(QString::fromLatin1(c.path));
        m_manager->queue(address);
        ASSERT_TRUE(waitForStatus(address, DownloadItem::Failed));
        if (c.resumable) {
            // The first answer broke off after 300 of 1000 bytes; "Resume" gets the broken one.
            m_manager->startDownloadingItem(m_manager->downloadList().last());
            ASSERT_TRUE(waitForStatus(address, DownloadItem::Failed));
            EXPECT_EQ(raw.requests().last(), QStringLiteral("/resumed-two-lengths.bin bytes=300-"));
        }
        const DownloadItem failed = m_manager->downloadList().last();
        EXPECT_EQ(failed.downloadItemStatus(), DownloadItem::Failed);
        EXPECT_TRUE(failed.errorMessage().contains(QLatin1String(c.reason)))
            << failed.errorMessage().toStdString();
        EXPECT_EQ(failed.resumeData().isEmpty(), !c.resumable);
    }
    EXPECT_TRUE(m_manager->downloadedList().isEmpty());
    EXPECT_TRUE(QDir(Directory::downloadsDirectory()).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(partialFiles().size(), 1); // the resumable one's 300 bytes
}

TEST_F(DownloadManagerTest, RetryStartsFromTheFirstByte)
{
    const QByteArray body = bodyOf(100 * 1024);
    m_server.setResponse("/r.bin", cut(body, 30 * 1024));
    m_manager->queue(url("/r.bin"));
    ASSERT_TRUE(waitForStatus(url("/r.bin"), DownloadItem::Failed));
    ASSERT_FALSE(pending().resumeData().isEmpty());

    m_server.setResponse("/r.bin", file(body));
    m_server.clearRequests();
    m_manager->retryDownloadItem(pending());
    ASSERT_TRUE(waitForFinished());
    EXPECT_TRUE(m_server.requestsFor("/r.bin").value(0).header("range").isEmpty());
    EXPECT_EQ(testfiles::readFile(downloaded("r.bin")), body);
    EXPECT_TRUE(partialFiles().isEmpty());
}

TEST_F(DownloadManagerTest, ARedirectedDownloadKeepsItsRecord)
{
    const QByteArray body = bodyOf(10 * 1024);
    m_server.setResponse("/real/data.csv", file(body));
    m_server.setRedirect("/go/data.csv", url("/real/data.csv"));
    m_manager->queue(url("/go/data.csv"));
    ASSERT_TRUE(waitForFinished()) << pending().errorMessage().toStdString();
    EXPECT_EQ(m_manager->downloadedList().first().sourceUrlString(), url("/go/data.csv"));
    EXPECT_EQ(testfiles::readFile(downloaded("data.csv")), body);

    m_server.setRedirect("/loop", url("/loop"));
    m_manager->queue(url("/loop"));
    ASSERT_TRUE(waitForStatus(url("/loop"), DownloadItem::Failed));
    EXPECT_EQ(pending().errorMessage(), "The server redirected the download wrongly.");
}

TEST_F(DownloadManagerTest, CancelStopsTheTransferAndDropsTheRecord)
{
    HttpFixtureServer::Response slow = file(bodyOf(64 * 1024));
    slow.paceBytes = 1024;
    slow.paceMs = 50;
    m_server.setResponse("/slow.bin", slow);
    m_manager->queue(url("/slow.bin"));
    ASSERT_TRUE(waitFor([&] { return pending().bytesDownloaded() > 0; }));
    m_manager->cancelDownloadItem(pending());
    EXPECT_TRUE(m_manager->downloadList().isEmpty());
    ASSERT_TRUE(waitFor([&] { return m_manager->runningTaskCount() == 0 && partialFiles().isEmpty(); }));
    testsupport::waitFor([] { return false; }, 300);
    EXPECT_TRUE(m_manager->downloadedList().isEmpty());
    EXPECT_FALSE(QFile::exists(downloaded("slow.bin")));
}

TEST_F(DownloadManagerTest, TwoRecordsOfOneAddressFinishAsOne)
{
    m_server.setResponse("/twice.txt", file("same"));
    m_manager->queue(url("/twice.txt"));
    m_manager->queue(url("/twice.txt"));
    ASSERT_TRUE(waitForFinished());
    testsupport::waitFor([] { return false; }, 200);
    EXPECT_TRUE(m_manager->downloadList().isEmpty());
    EXPECT_EQ(m_manager->downloadedList().size(), 1);
}

TEST_F(DownloadManagerTest, ATakenNameIsReplacedWhenTheFileArrives)
{
    HttpFixtureServer::Response slow = file(bodyOf(8 * 1024));
    slow.paceBytes = 4096;
    slow.paceMs = 100;
    m_server.setResponse("/clip.mp4", slow);
    m_manager->queue(url("/clip.mp4"));
    EXPECT_EQ(pending().filename(), "Video.mp4");
    QFile taken(downloaded("Video.mp4"));
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.write("mine");
    taken.close();
    ASSERT_TRUE(waitForFinished());
    EXPECT_EQ(m_manager->downloadedList().first().filename(), "Video 1.mp4");
    EXPECT_EQ(testfiles::readFile(downloaded("Video.mp4")), "mine");
    EXPECT_EQ(testfiles::readFile(downloaded("Video 1.mp4")).size(), 8 * 1024);
}

TEST_F(DownloadManagerTest, AFailedMoveKeepsTheBodyForResume)
{
    const QByteArray body = bodyOf(20 * 1024);
    m_server.setResponse("/kept.bin", file(body));
    const QString folder = Directory::downloadsDirectory();
    QDir().mkpath(QFileInfo(folder).path());
    QFile blocker(folder); // a file where the Downloads folder belongs
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const DownloadItem item(url("/kept.bin"), "kept.bin");
    m_manager->setDownloadList({item});
    m_manager->startDownloadingItem(item);
    ASSERT_TRUE(waitForStatus(url("/kept.bin"), DownloadItem::Failed));
    EXPECT_TRUE(pending().errorMessage().startsWith("The Downloads folder can't be made"));
    ASSERT_TRUE(waitFor([&] { return !pending().resumeData().isEmpty(); }));
    EXPECT_EQ(partialFiles().size(), 1);

    ASSERT_TRUE(QFile::remove(folder));
    m_server.clearRequests();
    m_manager->startDownloadingItem(pending()); // "Resume" moves the kept body
    ASSERT_TRUE(waitForFinished());
    EXPECT_TRUE(m_server.requests().isEmpty());
    EXPECT_EQ(testfiles::readFile(downloaded("kept.bin")), body);
    EXPECT_TRUE(partialFiles().isEmpty());
}

TEST_F(DownloadManagerTest, ServerErrorsFailWithTheStatus)
{
    m_manager->queue(url("/missing.pdf"));
    ASSERT_TRUE(waitForStatus(url("/missing.pdf"), DownloadItem::Failed));
    EXPECT_EQ(pending().errorMessage(), "The server answered 404 Not Found.");
    EXPECT_TRUE(partialFiles().isEmpty());
    EXPECT_FALSE(QFile::exists(downloaded("missing.pdf")));
}

// A server that goes quiet, before its answer or in the middle of the body,
// fails the download once the idle time has passed; the bytes already
// received stay for "Resume".
TEST_F(DownloadManagerTest, AStalledServerFailsTheDownloadAndResumeContinuesIt)
{
    const QByteArray body = bodyOf(64 * 1024);
    struct Case
    {
        const char* path;
        bool beforeHead;
        qint64 sentBeforeStall;
    };
    m_manager->setIdleTimeout(300);
    for (const Case& c : {Case {"/quiet.bin", true, 0}, Case {"/stops.bin", false, 20 * 1024}}) {
        SCOPED_TRACE(c.path);
        HttpFixtureServer::Response stalled = file(body);
        stalled.stallBeforeHead = c.beforeHead;
        stalled.stallAfter = c.beforeHead ? -1 : c.sentBeforeStall;
        m_server.setResponse(c.path, stalled);
        m_manager->queue(url(c.path));
        ASSERT_TRUE(waitForStatus(url(c.path), DownloadItem::Failed));
        const DownloadItem failed = m_manager->downloadList().last();
        EXPECT_EQ(failed.errorMessage(), "The server stopped sending: nothing arrived for 0.3 seconds.");
        EXPECT_EQ(m_manager->runningTaskCount(), 0);
        EXPECT_EQ(failed.resumeData().isEmpty(), c.sentBeforeStall == 0);

        m_server.setResponse(c.path, file(body));
        m_server.clearRequests();
        m_manager->startDownloadingItem(failed); // "Resume"
        ASSERT_TRUE(waitFor([&] { return m_manager->downloadList().isEmpty(); }));
        const QByteArray range = m_server.requestsFor(c.path).value(0).header("range");
        EXPECT_EQ(range, c.sentBeforeStall ? "bytes=" + QByteArray::number(c.sentBeforeStall) + "-" : "");
        EXPECT_EQ(testfiles::readFile(downloaded(QString::fromLatin1(c.path).mid(1))), body);
    }
}

// A body that no longer fits (here a file size limit, as a full disk or a
// quota stops a write half way) fails with the system's reason and keeps
// what was written for "Resume".
TEST_F(DownloadManagerTest, AWriteThatNoLongerFitsFailsWithTheSystemsReason)
{
    const QByteArray body = bodyOf(300 * 1024);
    m_server.setResponse("/large.bin", file(body));
    rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto previousHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit limited = before;
    limited.rlim_cur = 100 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    m_manager->queue(url("/large.bin"));
    const bool failed = waitForStatus(url("/large.bin"), DownloadItem::Failed);
    setrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, previousHandler);
    ASSERT_TRUE(failed);
    EXPECT_EQ(pending().errorMessage(),
        "The download can't be written: " + QString::fromLocal8Bit(strerror(EFBIG)));
    EXPECT_FALSE(pending().resumeData().isEmpty());

    m_server.clearRequests();
    m_manager->startDownloadingItem(pending()); // "Resume"
    ASSERT_TRUE(waitForFinished());
    EXPECT_EQ(m_server.requestsFor("/large.bin").value(0).header("range"), "bytes=102400-");
    EXPECT_EQ(testfiles::readFile(downloaded("large.bin")), body);
}

// The session's folder on a small file system of its own (a tmpfs mounted
// for the test, which needs root). A server announcing more than it holds
// fails the download at once; a body of unknown length that fills it fails
// with the system's reason and keeps its partial file only for the user to
// resume or remove: a later start leaves it waiting.
TEST_F(DownloadManagerTest, ADiskTooSmallFailsAtOnceAndAFullOneWaitsForTheUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small file system needs root";
    m_manager.reset();
    const QString disk = testsupport::homeFolder() + QStringLiteral("/small");
    ASSERT_TRUE(QDir().mkpath(disk));
    ASSERT_EQ(
        ::mount("tmpfs", QFile::encodeName(disk).constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4m"), 0)
        << strerror(errno);
    const auto unmount = qScopeGuard([&] {
        m_manager.reset();
        ::umount2(QFile::encodeName(disk).constData(), MNT_DETACH);
    });
    m_sessionFolder = disk + QStringLiteral("/session");
    m_manager = makeManager();
    RawHttpServer raw;
    ASSERT_NE(raw.port(), 0);
    const qint64 free = QStorageInfo(disk).bytesAvailable();

    const QString huge = raw.url(QStringLiteral("/ten-gigabytes.bin"));
    m_manager->queue(huge);
    ASSERT_TRUE(waitForStatus(huge, DownloadItem::Failed));
    EXPECT_EQ(
        pending().errorMessage(), platform::DownloadSession::notEnoughSpaceDescription(10737418240LL, free));
    EXPECT_TRUE(pending().failedForSpace());
    EXPECT_TRUE(partialFiles().isEmpty());
    m_manager->cancelDownloadItem(pending());

    const QString unknown = raw.url(QStringLiteral("/unknown-length.bin"));
    m_manager->queue(unknown);
    ASSERT_TRUE(waitForStatus(unknown, DownloadItem::Failed));
    EXPECT_EQ(pending().errorMessage(),
        "The download can't be written: " + QString::fromLocal8Bit(strerror(ENOSPC)));
    EXPECT_TRUE(pending().failedForSpace());
    EXPECT_FALSE(pending().resumeData().isEmpty());
    ASSERT_EQ(partialFiles().size(), 1);
    EXPECT_LT(QStorageInfo(disk).bytesAvailable(), 64 * 1024);

    // A later start does not fetch it again by itself.
    const int asked = raw.requests().size();
    m_manager.reset();
    m_manager = makeManager();
    testsupport::waitFor([] { return false; }, 300);
    EXPECT_EQ(raw.requests().size(), asked);
    EXPECT_EQ(pending().downloadItemStatus(), DownloadItem::Failed);
    EXPECT_EQ(m_manager->runningTaskCount(), 0);
    ASSERT_EQ(partialFiles().size(), 1);

    // Removing it (offered beside "Resume") frees the disk, once the failed
    // transfer's thread has let go of the file.
    m_manager->cancelDownloadItem(pending());
    ASSERT_TRUE(waitFor([&] { return partialFiles().isEmpty(); }));
    EXPECT_TRUE(waitFor([&] { return QStorageInfo(disk).bytesAvailable() > free - 64 * 1024; }))
        << QStorageInfo(disk).bytesAvailable() << " of " << free << " bytes free";
}

// The page a download was found on goes as Referer the way a browser sends
// it by default: whole to its own origin, as its origin to another, not at
// all from https to http; never with credentials or fragment.
TEST_F(DownloadManagerTest, ThePageGoesAsRefererAsABrowserSendsIt)
{
    const QString own = m_server.url("/").toString();
    const struct
    {
        QString page;
        QByteArray referer;
    } cases[] = {
        {own + "dir/page.html?q=1#part", (own + "dir/page.html?q=1").toUtf8()},
        {"http://user:secret@example.org:8080/a/b?c=d#e", "http://example.org:8080/"},
        {"https://example.org/a", ""},
        {"", ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        const QString path = QStringLiteral("/r%1.txt").arg(++n);
        m_server.setResponse(path, file("x"));
        m_manager->queue(url(path), QUrl(c.page));
        ASSERT_TRUE(waitForFinished(n));
        EXPECT_EQ(m_server.requestsFor(path).value(0).header("referer"), c.referer) << c.page.toStdString();
    }
}

TEST_F(DownloadManagerTest, AnUnreadableStoredListReadsAsEmpty)
{
    m_manager.reset();
    platform::UserDefaults::standard().setValue("DownloadList", QByteArray("garbage"));
    m_manager = makeManager();
    EXPECT_TRUE(m_manager->downloadList().isEmpty());
}

} // namespace
