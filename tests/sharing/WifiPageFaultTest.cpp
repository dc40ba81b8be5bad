// The Wi-Fi page run as the tool under libfiu, whose failures reach it as a
// failing system would.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include "PageTool.h"
#include "foundation/HiddenTemporary.h"
#include "spreadsheet/Cell.h"
#include "spreadsheet/Spreadsheet.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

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

// Starts posting the file to the folder's page as its upload form does; the
// status code is curl's output.
void startUpload(QProcess& curl, quint16 port, const QString& folder, const QString& local)
{
    curl.start(QStringLiteral("curl"),
        {QStringLiteral("-sS"), QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-w"),
            QStringLiteral("%{http_code}"), QStringLiteral("-F"),
            QStringLiteral("token=") + QString::fromLatin1(PageTool::token(port)), QStringLiteral("-F"),
            QStringLiteral("file=@") + local, QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(folder)});
}

QByteArray upload(quint16 port, const QString& folder, const QString& local)
{
    QProcess curl;
    startUpload(curl, port, folder, local);
    curl.waitForFinished(120000);
    return curl.readAllStandardOutput();
}

// strace running the tool with its options; empty when strace is missing.
QStringList straced(const QStringList& options)
{
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty())
        return {};
    return QStringList {strace, QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"),
               QStringLiteral("/dev/null")}
    + options + QStringList {QStringLiteral("--")};
}

// A folder to share, made afresh.
QString sharedFolder()
{
    const QString root = testsupport::tempFolder() + QStringLiteral("/shared");
    QDir().mkpath(root);
    return root;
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
            EXPECT_EQ(answer.body.count("\">X</button>]"), 40) << c.probability;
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
    EXPECT_EQ(upload(tool.port(), QStringLiteral("/"), local), "500");
    QFile stored(target);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), "old report");
    EXPECT_EQ(
        QDir(root).entryList(QDir::Hidden | QDir::Files | QDir::NoDotAndDotDot), QStringList {"report.txt"});
}

// The folder's flush after the upload took its name fails: the client is told
// (500), not only the log.
TEST(WifiPageFaults, AFailedFolderFlushAfterAnUploadIsAnError)
{
    const QStringList wrapper = straced({QStringLiteral("-e"), QStringLiteral("trace=fsync"),
        QStringLiteral("-e"), QStringLiteral("inject=fsync:error=EIO:when=2")});
    if (wrapper.isEmpty())
        GTEST_SKIP() << "strace is not installed";
    const QString root = sharedFolder();
    const QString local = testsupport::tempFolder() + QStringLiteral("/report.txt");
    testfiles::writeFile(local, "new report");
    PageTool tool(root, 1024, {}, wrapper);
    if (tool.port() == 0)
        GTEST_SKIP() << "strace may not trace here";
    EXPECT_EQ(upload(tool.port(), QStringLiteral("/"), local), "500");
}

// The upload's flush takes seconds (a slow disk): a GET meanwhile is answered
// at once, since the upload's file work is not done on the serving thread.
TEST(WifiPageFaults, AGetIsAnsweredWhileAnUploadIsFlushed)
{
    const QStringList wrapper = straced({QStringLiteral("-e"), QStringLiteral("trace=fsync"),
        QStringLiteral("-e"), QStringLiteral("inject=fsync:delay_enter=4000000")});
    if (wrapper.isEmpty())
        GTEST_SKIP() << "strace is not installed";
    const QString root = sharedFolder();
    testfiles::writeFile(root + QStringLiteral("/small.txt"), "small");
    const QByteArray contents(300000, 'u');
    const QString local = testsupport::tempFolder() + QStringLiteral("/big.bin");
    testfiles::writeFile(local, contents);
    PageTool tool(root, 1024, {}, wrapper);
    if (tool.port() == 0)
        GTEST_SKIP() << "strace may not trace here";
    QProcess posting;
    startUpload(posting, tool.port(), QStringLiteral("/"), local);
    // Once every byte is in the hidden file, its flush is under way.
    const bool written = testsupport::waitFor([&] {
        for (const QString& name : QDir(root).entryList(QDir::Hidden | QDir::Files)) {
            if (name.startsWith(QLatin1Char('.'))
                && QFileInfo(root + QLatin1Char('/') + name).size() == contents.size())
                return true;
        }
        return false;
    });
    ASSERT_TRUE(written);
    const Answer answer = fetch(tool.port(), QStringLiteral("/small.txt"));
    EXPECT_EQ(answer.body, "small");
    EXPECT_EQ(posting.state(), QProcess::Running) << "the GET waited for the upload";
    ASSERT_TRUE(posting.waitForFinished(120000));
    EXPECT_EQ(posting.readAllStandardOutput(), "200");
    EXPECT_EQ(testfiles::readFile(root + QStringLiteral("/big.bin")), contents);
}

// Each write to the disk takes 20 ms (a slow disk): the body is read no
// faster than it is written, and the file arrives whole.
TEST(WifiPageFaults, AnUploadToASlowDiskIsHeldBackAndArrivesWhole)
{
    const QStringList wrapper = straced({QStringLiteral("-e"), QStringLiteral("trace=write"),
        QStringLiteral("-e"), QStringLiteral("inject=write:delay_enter=20000")});
    if (wrapper.isEmpty())
        GTEST_SKIP() << "strace is not installed";
    const QString root = sharedFolder();
    QByteArray contents(48 << 20, Qt::Uninitialized);
    for (qsizetype i = 0; i < contents.size(); ++i)
        contents[i] = char((i * 7 + i / 4093) & 0xff);
    const QString local = testsupport::tempFolder() + QStringLiteral("/slow.bin");
    testfiles::writeFile(local, contents);
    PageTool tool(root, 1024, {}, wrapper);
    if (tool.port() == 0)
        GTEST_SKIP() << "strace may not trace here";
    EXPECT_EQ(upload(tool.port(), QStringLiteral("/"), local), "200");
    EXPECT_TRUE(testfiles::readFile(root + QStringLiteral("/slow.bin")) == contents);
}

// A sheet replaced by an upload, killed at each step of the replacement: the
// file at the sheet's name opens with the formatting that belongs to it, the
// old sheet with its own and the new one with none (the old kept aside and
// told of), never the old formatting over the new cells.
TEST(WifiPageFaults, AReplacedSheetNeverOpensWithTheOldFormattingWhereverItIsKilled)
{
    int kills = 0;
    for (const char* point : {"utimensat:when=1", "rename:when=1", "fsync:when=1", "fsync:when=2"}) {
        const QString call = QString::fromLatin1(point).section(QLatin1Char(':'), 0, 0);
        const QStringList wrapper = straced({QStringLiteral("-e"), QStringLiteral("trace=") + call,
            QStringLiteral("-e"), QStringLiteral("inject=%1:signal=KILL").arg(QLatin1String(point))});
        if (wrapper.isEmpty())
            GTEST_SKIP() << "strace is not installed";
        const QString root = sharedFolder();
        const QString path = root + QStringLiteral("/Budget.csv");
        testfiles::writeFile(path, "a,b\nc,d\n");
        {
            auto sheet = std::make_shared<Spreadsheet>(QUrl::fromLocalFile(path));
            ASSERT_TRUE(sheet->open());
            sheet->cellWithinSheet(0, 0)->setBoldFont(true);
            ASSERT_TRUE(
                sheet->save(sheet->fileURL(), platform::PlatformDocument::SaveOperation::ForOverwriting));
        }
        const QString local = testsupport::tempFolder() + QStringLiteral("/Budget.csv");
        testfiles::writeFile(local, "new,cells\n");
        {
            PageTool tool(root, 1024, {}, wrapper);
            if (tool.port() == 0)
                GTEST_SKIP() << "strace may not trace here";
            if (upload(tool.port(), QStringLiteral("/"), local) != "200")
                ++kills;
        }
        platform::HiddenTemporary::removeStale(root);
        auto reopened = std::make_shared<Spreadsheet>(QUrl::fromLocalFile(path));
        ASSERT_TRUE(reopened->open()) << point;
        const bool replaced = reopened->cellWithinSheet(0, 0)->value() == QLatin1String("new");
        EXPECT_EQ(reopened->cellWithinSheet(0, 0)->isBoldFont(), !replaced) << point;
        EXPECT_EQ(reopened->takeOpenNotice().isEmpty(), !replaced) << point;
        QDir(root).removeRecursively();
    }
    EXPECT_GE(kills, 3);
}
