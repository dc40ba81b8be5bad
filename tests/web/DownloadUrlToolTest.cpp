#include <csignal>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QThread>

#include <gtest/gtest.h>

#include "support/TestFiles.h"

#include "support/HttpFixtureServer.h"
#include "support/TestEnvironment.h"

using testsupport::HttpFixtureServer;

namespace {

HttpFixtureServer::Response smallFile(const QByteArray& body)
{
    HttpFixtureServer::Response response;
    response.body = body;
    response.etag = "\"v1\"";
    return response;
}

// The command-line driver of the download manager ends on a server that
// stops sending, naming the reason, instead of waiting for ever.
TEST(DownloadUrlToolTest, AStalledServerEndsTheRunWithAFailure)
{
    HttpFixtureServer server;
    HttpFixtureServer::Response stalled = smallFile(QByteArray(32 * 1024, 'x'));
    stalled.stallAfter = 1000;
    server.setResponse("/stalls.bin", stalled);
    const QString address = server.url("/stalls.bin").toString();
    const testsupport::ProgramRun run = testsupport::runProgram(QStringLiteral(DOWNLOAD_URL_TOOL),
        {QStringLiteral("--idle-timeout-ms"), QStringLiteral("300"), address}, 20000);
    EXPECT_EQ(run.exitCode, 1) << run.errors.toStdString();
    EXPECT_EQ(run.output,
        QStringLiteral("failed\t%1\tThe server stopped sending: nothing arrived for 0.3 seconds.\n")
            .arg(address));
}

// A finished download whose flush to the disk fails is not given its name
// in Downloads: it is reported failed, with the system's reason, rather than
// left to be found empty after a power cut.
TEST(DownloadUrlToolTest, AFinishedDownloadIsOnTheDiskBeforeItTakesItsName)
{
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty())
        GTEST_SKIP() << "strace is not installed";
    HttpFixtureServer server;
    server.setResponse("/report.txt", smallFile("the report\n"));
    const QString address = server.url("/report.txt").toString();
    const testsupport::ProgramRun run = testsupport::runProgram(strace,
        {QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
            QStringLiteral("-e"), QStringLiteral("trace=fsync,fdatasync"), QStringLiteral("-e"),
            QStringLiteral("inject=fsync,fdatasync:error=EIO"), QStringLiteral("--"),
            QStringLiteral(DOWNLOAD_URL_TOOL), address},
        30000);
    if (run.errors.contains(QStringLiteral("ptrace")))
        GTEST_SKIP() << "strace may not trace here";
    EXPECT_EQ(run.exitCode, 1) << run.output.toStdString() << run.errors.toStdString();
    EXPECT_TRUE(run.output.startsWith(QStringLiteral("failed\t%1\t").arg(address))
        && run.output.contains(QStringLiteral("Input/output error")))
        << run.output.toStdString();
}

// Many small downloads finishing while the driver reads the lists: each is
// reported once as finished and the run succeeds.
TEST(DownloadUrlToolTest, EveryFinishedDownloadIsReportedOnce)
{
    HttpFixtureServer server;
    QStringList addresses;
    for (int i = 0; i < 80; ++i) {
        const QString path = QStringLiteral("/f%1.txt").arg(i);
        server.setResponse(path, smallFile(QByteArray::number(i)));
        addresses.append(server.url(path).toString());
    }
    const testsupport::ProgramRun run
        = testsupport::runProgram(QStringLiteral(DOWNLOAD_URL_TOOL), addresses, 30000);
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    const QStringList lines = run.output.split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines.size(), addresses.size()) << run.output.toStdString();
    for (const QString& line : lines)
        EXPECT_TRUE(line.startsWith(u"finished\t")) << line.toStdString();
}

// The partial files in the download session's folder.
QStringList partialFiles(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden, QDir::Name);
}

// A download killed in its first moments (a tenth of a megabyte in) is
// continued at the next start, from where it stopped, and no partial file
// stays: neither its own nor one an earlier kill left that no stored
// download names.
TEST(DownloadUrlToolTest, ADownloadKilledInItsFirstMomentsContinuesAtTheNextStart)
{
    HttpFixtureServer server;
    QByteArray body;
    for (int i = 0; body.size() < (4 << 20); ++i)
        body += QByteArray::number(i) + '\n';
    HttpFixtureServer::Response response = smallFile(body);
    constexpr qint64 kFirstMoments = 100 * 1024;
    response.stallAfter = kFirstMoments;
    server.setResponse(QStringLiteral("/big.bin"), response);
    const QString address = server.url(QStringLiteral("/big.bin")).toString();
    // Settings and data of their own: no other test's stored downloads.
    const QString own = testfiles::makeFolder(QStringLiteral("killed download"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), own + QStringLiteral("/config"));
    environment.insert(QStringLiteral("FOLIVANT_DATA_DIR"), own + QStringLiteral("/data"));
    const QString session = own + QStringLiteral("/data/backgroundSession");

    QProcess tool;
    tool.setProcessEnvironment(environment);
    tool.start(QStringLiteral(DOWNLOAD_URL_TOOL), {address});
    ASSERT_TRUE(tool.waitForStarted());
    QElapsedTimer waited;
    waited.start();
    bool reached = false;
    while (!reached && waited.elapsed() < 20000 && tool.state() == QProcess::Running) {
        for (const QString& name : partialFiles(session))
            reached = reached || QFileInfo(session + QLatin1Char('/') + name).size() >= kFirstMoments;
        if (!reached)
            QThread::msleep(5);
    }
    ASSERT_TRUE(reached) << "the download never reached its first moments";
    ::kill(pid_t(tool.processId()), SIGKILL);
    tool.waitForFinished();

    const QString stray = session + QStringLiteral("/00000000-0000-0000-0000-000000000000.part");
    testfiles::writeFile(stray, "left by a kill before its download was stored");
    response.stallAfter = -1;
    server.setResponse(QStringLiteral("/big.bin"), response);
    server.clearRequests();
    QProcess next;
    next.setProcessEnvironment(environment);
    next.start(QStringLiteral(DOWNLOAD_URL_TOOL), QStringList());
    ASSERT_TRUE(next.waitForFinished(60000));
    const QString output = QString::fromUtf8(next.readAllStandardOutput());
    EXPECT_EQ(next.exitCode(), 0) << output.toStdString() << next.readAllStandardError().toStdString();
    const QStringList line = output.trimmed().split(QLatin1Char('\t'));
    ASSERT_EQ(line.size(), 3) << output.toStdString();
    EXPECT_EQ(line[0], QStringLiteral("finished"));
    EXPECT_TRUE(testfiles::readFile(line[1]) == body);
    // Continued, not begun again.
    const QList<HttpFixtureServer::Request> requests = server.requestsFor(QStringLiteral("/big.bin"));
    ASSERT_EQ(requests.size(), 1);
    EXPECT_TRUE(requests.first().headers.value("range").startsWith("bytes="))
        << requests.first().headers.value("range").toStdString();
    EXPECT_EQ(partialFiles(session), QStringList())
        << partialFiles(session).join(QLatin1Char(' ')).toStdString();
}

} // namespace
