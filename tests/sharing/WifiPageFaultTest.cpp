// The Wi-Fi page run as the tool under libfiu, whose failures reach it as a
// failing system would.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include "PageTool.h"
#include "support/TestEnvironment.h"

namespace {

struct Answer
{
    QByteArray statusLine;
    QByteArray body;
};

Answer fetch(quint16 port, const QString& path)
{
    QProcess curl;
    curl.start(QStringLiteral("curl"),
        {QStringLiteral("-sS"), QStringLiteral("-i"), QStringLiteral("--max-time"), QStringLiteral("30"),
            QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)});
    curl.waitForFinished(60000);
    const QByteArray out = curl.readAllStandardOutput();
    return {out.left(out.indexOf("\r\n")), out.mid(out.indexOf("\r\n\r\n") + 4)};
}

} // namespace

// readdir failing now and then (as a failing disk or a network file system
// makes it): every listing is either the whole folder or a 500 with the
// page's error, never a part of the folder passed off as all of it.
TEST(WifiPageFaults, AListingThatFailsPartWayIsAnError)
{
    if (QStandardPaths::findExecutable(QStringLiteral("fiu-run")).isEmpty())
        GTEST_SKIP() << "fiu-run (libfiu) is not installed";
    const QString root = testsupport::tempFolder();
    for (int i = 0; i < 40; ++i) {
        QFile file(root + QStringLiteral("/file%1.txt").arg(i, 2, 10, QLatin1Char('0')));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const struct
    {
        const char* probability;
        bool alwaysFails;
    } cases[] = {{"1", true}, {"0.05", false}};
    for (const auto& c : cases) {
        PageTool tool(root, 1024, {},
            {QStringLiteral("fiu-run"), QStringLiteral("-x"), QStringLiteral("-c"),
                QStringLiteral("enable_random name=posix/io/dir/readdir,probability=%1").arg(c.probability)});
        ASSERT_NE(tool.port(), 0) << c.probability;
        int failed = 0;
        for (int i = 0; i < 20; ++i) {
            const Answer answer = fetch(tool.port(), QStringLiteral("/"));
            if (answer.statusLine == "HTTP/1.1 500 Internal Server Error") {
                ++failed;
                EXPECT_TRUE(answer.body.contains("Directory Could Not Be Read")) << answer.body.constData();
                continue;
            }
            ASSERT_EQ(answer.statusLine, "HTTP/1.1 200 OK") << c.probability;
            EXPECT_EQ(answer.body.count("\">X</a>]"), 40) << c.probability;
        }
        if (c.alwaysFails)
            EXPECT_EQ(failed, 20);
        else
            EXPECT_GT(failed, 0);
    }
}

// An upload that cannot be flushed to the disk (fsync failing) is refused
// and never takes the name: the old file stays whole.
TEST(WifiPageFaults, AnUploadThatCannotReachTheDiskKeepsTheOldFile)
{
    if (QStandardPaths::findExecutable(QStringLiteral("fiu-run")).isEmpty())
        GTEST_SKIP() << "fiu-run (libfiu) is not installed";
    const QString root = testsupport::tempFolder() + QStringLiteral("/shared");
    ASSERT_TRUE(QDir().mkpath(root));
    const QString target = root + QStringLiteral("/report.txt");
    const QString local = testsupport::tempFolder() + QStringLiteral("/report.txt");
    for (const auto& [path, contents] : {std::pair {target, "old report"}, std::pair {local, "new report"}}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }
    PageTool tool(root, 1024, {},
        {QStringLiteral("fiu-run"), QStringLiteral("-x"), QStringLiteral("-c"),
            QStringLiteral("enable name=posix/io/sync/fsync"), QStringLiteral("-c"),
            QStringLiteral("enable name=posix/io/sync/fdatasync")});
    ASSERT_NE(tool.port(), 0);
    QProcess curl;
    curl.start(QStringLiteral("curl"),
        {QStringLiteral("-sS"), QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-w"),
            QStringLiteral("%{http_code}"), QStringLiteral("-F"), QStringLiteral("file=@") + local,
            QStringLiteral("http://127.0.0.1:%1/").arg(tool.port())});
    ASSERT_TRUE(curl.waitForFinished(60000));
    EXPECT_EQ(curl.readAllStandardOutput(), "500");
    QFile stored(target);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), "old report");
    EXPECT_EQ(
        QDir(root).entryList(QDir::Hidden | QDir::Files | QDir::NoDotAndDotDot), QStringList {"report.txt"});
}
