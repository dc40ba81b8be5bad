// Resuming a download from nginx: a transfer stopped by the end of the
// process continues in the next one with Range and If-Range, and a changed
// file starts over.
#include <gtest/gtest.h>

#include <memory>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include "core/Directory.h"
#include "support/TestEnvironment.h"
#include "web/DownloadManager.h"

using testsupport::waitFor;

namespace {

quint16 freePort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

class NginxResumeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString nginx = QStandardPaths::findExecutable("nginx", {"/usr/sbin", "/usr/bin"});
        if (nginx.isEmpty())
            GTEST_SKIP() << "nginx is not installed";
        m_work = testsupport::tempFolder() + "/nginx";
        m_root = m_work + "/root";
        QDir().mkpath(m_root);
        for (const char* sub : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
            QDir().mkpath(m_work + "/temp-" + sub);
        // A free port may be taken again before nginx binds it: try a few.
        for (int attempt = 0; attempt < 5 && m_nginx.state() != QProcess::Running; ++attempt)
            startNginx(nginx);
        ASSERT_EQ(m_nginx.state(), QProcess::Running) << "nginx did not start";
    }
    void startNginx(const QString& nginx)
    {
        m_port = freePort();
        QFile conf(m_work + "/nginx.conf");
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write(QStringLiteral(R"(daemon off;
master_process off;
worker_processes 1;
pid %1/nginx.pid;
error_log %1/error.log warn;
events { worker_connections 64; }
http {
    log_format ranges "$status $http_range $http_if_range";
    access_log %1/access.log ranges;
    client_body_temp_path %1/temp-client_body;
    proxy_temp_path %1/temp-proxy;
    fastcgi_temp_path %1/temp-fastcgi;
    uwsgi_temp_path %1/temp-uwsgi;
    scgi_temp_path %1/temp-scgi;
    server {
        listen 127.0.0.1:%2;
        root %3;
        limit_rate_after 256k;
        limit_rate 512k;
    }
}
)")
                       .arg(m_work)
                       .arg(m_port)
                       .arg(m_root)
                       .toUtf8());
        conf.close();
        m_nginx.start(nginx, {"-c", m_work + "/nginx.conf", "-p", m_work});
        if (!m_nginx.waitForStarted())
            return;
        // Until it listens or quits (its port taken meanwhile).
        const bool listening = waitFor([&] {
            if (m_nginx.state() != QProcess::Running)
                return true;
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, m_port);
            return probe.waitForConnected(100);
        }) && m_nginx.state() == QProcess::Running;
        if (!listening || m_nginx.waitForFinished(200)) {
            m_nginx.kill();
            m_nginx.waitForFinished(2000);
        }
    }
    void TearDown() override
    {
        m_manager.reset();
        if (m_nginx.state() != QProcess::NotRunning) {
            m_nginx.terminate();
            m_nginx.waitForFinished(5000);
        }
    }

    void writeFile(const QByteArray& body)
    {
        QFile file(m_root + "/movie.bin");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(body);
    }
    QStringList accessLog() const
    {
        QFile log(m_work + "/access.log");
        if (!log.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    // The logged request that asked for a range, once nginx logged both the
    // stopped transfer and the one after it. nginx writes a line when it
    // finishes a request, which may be after the client has all the bytes,
    // and notices the stopped transfer only when it next writes to it: the
    // lines come in either order.
    QString rangeRequest() const
    {
        QStringList log;
        waitFor([&] {
            log = accessLog();
            return log.size() >= 2;
        });
        const QStringList ranged = log.filter(" bytes=");
        return ranged.size() == 1 ? ranged.first() : log.join(" | ");
    }
    QString address() const { return QStringLiteral("http://127.0.0.1:%1/movie.bin").arg(m_port); }
    std::unique_ptr<DownloadManager> makeManager()
    {
        return std::make_unique<DownloadManager>(testsupport::homeFolder() + "/session");
    }
    // Starts the download and ends the "process" once part of it arrived.
    void downloadPartly()
    {
        m_manager = makeManager();
        m_manager->queue(address());
        ASSERT_TRUE(
            waitFor([&] { return m_manager->downloadList().value(0).bytesDownloaded() > 300 * 1024; }));
        m_manager.reset();
    }
    QByteArray downloaded() const
    {
        QFile file(Directory::downloadsDirectory() + "/movie.bin");
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QString m_work;
    QString m_root;
    quint16 m_port = 0;
    QProcess m_nginx;
    std::unique_ptr<DownloadManager> m_manager;
};

QByteArray content(char seed, int size)
{
    QByteArray body(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        body[i] = char(seed + i % 97);
    return body;
}

TEST_F(NginxResumeTest, ANewProcessResumesToTheSameBytes)
{
    const QByteArray body = content('a', 1536 * 1024);
    writeFile(body);
    downloadPartly();
    m_manager = makeManager(); // restarts the unfinished record
    ASSERT_TRUE(waitFor([&] { return m_manager->downloadedList().size() == 1; }));
    EXPECT_EQ(downloaded(), body);
    const QString resumed = rangeRequest();
    EXPECT_TRUE(resumed.startsWith("206 bytes=")) << resumed.toStdString();
    const QString ifRange = resumed.section(' ', 2);
    EXPECT_TRUE(ifRange.startsWith("\\x22")) << "an ETag as If-Range: " << resumed.toStdString();
}

TEST_F(NginxResumeTest, AChangedFileStartsOver)
{
    writeFile(content('a', 1536 * 1024));
    downloadPartly();
    QThread::sleep(1); // a new modification time and so a new ETag
    const QByteArray changed = content('A', 1200 * 1024);
    writeFile(changed);
    m_manager = makeManager();
    ASSERT_TRUE(waitFor([&] { return m_manager->downloadedList().size() == 1; }));
    EXPECT_EQ(downloaded(), changed);
    const QString restarted = rangeRequest();
    EXPECT_TRUE(restarted.startsWith("200 bytes=")) << restarted.toStdString();
}

} // namespace
