#include <gtest/gtest.h>

#include <QStringList>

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

} // namespace
