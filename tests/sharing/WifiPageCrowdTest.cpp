// The Wi-Fi page under a crowd of connections that send nothing, run as the
// tool with a lowered descriptor limit.
#include <algorithm>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>

#include "PageTool.h"
#include "support/Crowd.h"
#include "support/TestEnvironment.h"

namespace {

// A folder to serve, holding "note.txt".
QString folderWithNote()
{
    const QString root = testsupport::tempFolder();
    QFile file(root + QStringLiteral("/note.txt"));
    if (file.open(QIODevice::WriteOnly))
        file.write("note");
    return root;
}

} // namespace

// Under a descriptor limit of 256, 300 silent connections from one address:
// the page holds a few (a share of its descriptors, and not all of it for one
// address), answers the others 503 and closes them, and still serves another
// address; once the crowd has gone, the first one again.
TEST(WifiPageCrowd, ConnectionsOverTheCapsAreAnsweredBusy)
{
    const QString root = folderWithNote();
    PageTool tool(root, 256);
    ASSERT_NE(tool.port(), 0);
    testsupport::Crowd crowd(tool.port(), 300);
    ASSERT_EQ(crowd.size(), 300);
    EXPECT_TRUE(crowd.waitUntilClosed(300 - 64, 60000)) << crowd.closedCount();
    const int held = crowd.size() - crowd.closedCount();
    EXPECT_GE(held, 1);
    EXPECT_LE(held, 64); // a quarter of the descriptors, two per connection
    EXPECT_EQ(crowd.silentOpenCount(), held);
    for (const QString& line : crowd.firstLinesOfClosed())
        EXPECT_EQ(line, QStringLiteral("HTTP/1.1 503 Service Unavailable")) << line.toStdString();
    EXPECT_LT(testsupport::openDescriptors(tool.pid()), 256 / 2);

    EXPECT_EQ(PageTool::get(tool.port(), "127.0.0.2", QStringLiteral("/note.txt")), "HTTP/1.1 200 OK");
    EXPECT_EQ(PageTool::get(tool.port(), "127.0.0.1", QStringLiteral("/note.txt")),
        "HTTP/1.1 503 Service Unavailable");
    crowd.closeAll();
    EXPECT_TRUE(testsupport::waitFor(
        [&] {
            return PageTool::get(tool.port(), "127.0.0.1", QStringLiteral("/note.txt")) == "HTTP/1.1 200 OK";
        },
        20000));
}

// A connection that sends no complete request head in time is closed.
TEST(WifiPageCrowd, SilentConnectionsAreClosed)
{
    PageTool tool(
        testsupport::tempFolder(), 256, {QStringLiteral("--head-timeout-ms"), QStringLiteral("300")});
    ASSERT_NE(tool.port(), 0);
    testsupport::Crowd crowd(tool.port(), 5);
    EXPECT_TRUE(crowd.waitUntilClosed(5, 20000)) << crowd.closedCount();
    for (const QString& line : crowd.firstLinesOfClosed())
        EXPECT_TRUE(line.isEmpty()) << line.toStdString();
}

// Under a descriptor limit of 256, four addresses fill every place with
// transfers that stall: uploads whose body stops after its first bytes, and
// downloads never read. Each is closed once it has made no progress for the
// transfer timeout; a normal client is served again, and the file an aborted
// upload would have replaced keeps its old content.
TEST(WifiPageCrowd, StalledTransfersAreClosedAndFreeTheirPlaces)
{
    const QString root = testsupport::tempFolder();
    QFile note(root + QStringLiteral("/note.txt"));
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.write("old note");
    note.close();
    QFile big(root + QStringLiteral("/big.bin"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.resize(256 << 20));
    big.close();
    // Long enough for a loaded machine to accept all of them before the
    // first is timed out.
    PageTool tool(root, 256, {QStringLiteral("--transfer-timeout-ms"), QStringLiteral("6000")});
    ASSERT_NE(tool.port(), 0);
    const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(tool.port()) + "\r\n";
    const QByteArray upload = "POST / HTTP/1.1\r\n" + host
        + "Content-Type: multipart/form-data; boundary=b\r\nContent-Length: 10000000\r\n\r\n"
          "--b\r\nContent-Disposition: form-data; name=\"token\"\r\n\r\n"
        + PageTool::token(tool.port())
        + "\r\n--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"note.txt\"\r\n\r\nnew";
    const QByteArray download = "GET /big.bin HTTP/1.1\r\n" + host + "\r\n";
    // Four addresses, each with its share of the 32 places: 4 uploads and 4
    // downloads.
    std::vector<std::unique_ptr<testsupport::Crowd>> crowds;
    for (const char* from : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"}) {
        crowds.push_back(std::make_unique<testsupport::Crowd>(tool.port(), 4, from));
        crowds.back()->sendFromEach(upload);
        crowds.push_back(std::make_unique<testsupport::Crowd>(tool.port(), 4, from));
        crowds.back()->sendFromEach(download);
    }
    // Every place is taken, once the server has accepted them all.
    EXPECT_TRUE(testsupport::waitFor([&] {
        return PageTool::get(tool.port(), "127.0.0.1", QStringLiteral("/note.txt"))
            == "HTTP/1.1 503 Service Unavailable";
    }));
    EXPECT_TRUE(testsupport::waitFor([&] {
        return PageTool::get(tool.port(), "127.0.0.1", QStringLiteral("/note.txt")) == "HTTP/1.1 200 OK";
    }));
    EXPECT_TRUE(testsupport::waitFor([&] { return testsupport::openDescriptors(tool.pid()) < 40; }, 10000))
        << testsupport::openDescriptors(tool.pid());
    QFile kept(root + QStringLiteral("/note.txt"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "old note");
    EXPECT_EQ(QDir(root).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

// Under a descriptor limit of 256 (32 places), three addresses each open 20
// silent connections: each holds at most a quarter of the places, and a
// fourth still gets its answers.
TEST(WifiPageCrowd, ThreeAddressesCannotTakeEveryPlace)
{
    const QString root = folderWithNote();
    PageTool tool(root, 256);
    ASSERT_NE(tool.port(), 0);
    testsupport::Crowd first(tool.port(), 20, "127.0.0.2");
    testsupport::Crowd second(tool.port(), 20, "127.0.0.3");
    testsupport::Crowd third(tool.port(), 20, "127.0.0.4");
    for (testsupport::Crowd* crowd : {&first, &second, &third}) {
        EXPECT_TRUE(crowd->waitUntilClosed(20 - 8, 20000)) << crowd->closedCount();
        EXPECT_EQ(crowd->silentOpenCount(), 8);
    }
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(PageTool::get(tool.port(), "127.0.0.1", QStringLiteral("/note.txt")), "HTTP/1.1 200 OK");
}

// Started with a soft descriptor limit of 1024 below a far higher hard one (a
// desktop session's), the page raises its limit as the application does at
// start: two addresses holding 500 silent connections leave room for every
// normal request.
TEST(WifiPageCrowd, TheSoftDescriptorLimitIsRaisedAtStart)
{
    // The hard limit this process may hand on.
    rlimit own = {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
    const int hard = int(std::min<rlim_t>(own.rlim_max, 65536));
    if (hard < 8192)
        GTEST_SKIP() << "the hard descriptor limit here is only " << hard;
    const QString root = folderWithNote();
    PageTool tool(root, {1024, hard});
    ASSERT_NE(tool.port(), 0);
    QFile limits(QStringLiteral("/proc/%1/limits").arg(tool.pid()));
    ASSERT_TRUE(limits.open(QIODevice::ReadOnly));
    const QByteArray text = limits.readAll();
    const QByteArray limit = QByteArray::number(hard).leftJustified(21, ' ');
    EXPECT_TRUE(text.contains("Max open files            " + limit + limit)) << text.constData();
    testsupport::Crowd first(tool.port(), 250, "127.0.0.2");
    testsupport::Crowd second(tool.port(), 250, "127.0.0.3");
    ASSERT_EQ(first.size() + second.size(), 500);
    // Every one is held: none is answered and closed.
    first.waitUntilClosed(1, 1000);
    second.waitUntilClosed(1, 1000);
    EXPECT_EQ(first.closedCount() + second.closedCount(), 0);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(PageTool::get(tool.port(), "127.0.0.1", QStringLiteral("/note.txt")), "HTTP/1.1 200 OK")
            << i;
}
