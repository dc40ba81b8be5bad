#include <algorithm>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FtpFixture.h"
#include "ftp/FtpDirectoryListing.h"
#include "support/TestEnvironment.h"

using namespace ftptest;

namespace {

void setModified(const QString& path, const QDateTime& when)
{
    const timespec times[2] = {{0, UTIME_OMIT}, {time_t(when.toSecsSinceEpoch()), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

QString accountName(bool group)
{
    if (group) {
        const ::group* entry = getgrgid(getgid());
        return entry ? QString::fromLocal8Bit(entry->gr_name) : QString::number(getgid());
    }
    const passwd* entry = getpwuid(getuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(getuid());
}

QByteArray listOver(Client& client, const QByteArray& command)
{
    Connection data;
    if (!data.connectTo(client.passive()))
        return "<no data connection>";
    const QByteArray reply = client.command(command);
    if (!reply.startsWith("125 ") && !reply.startsWith("150 "))
        return reply;
    const QByteArray text = data.readAll();
    return client.reply() == "226 Transfer complete.\r\n" ? text : "<no 226>";
}

} // namespace

TEST(FtpListing, PermissionBits)
{
    EXPECT_EQ(permissionBitsString(0), QStringLiteral("00000000"));
    EXPECT_EQ(permissionBitsString(0xed), QStringLiteral("11101101"));
    EXPECT_EQ(permissionBitsString(0x1ff), QStringLiteral("11111111"));
    EXPECT_EQ(permissionBitsString(1), QStringLiteral("00000001"));
}

// The long listing line by line: an empty first line, hidden names left out,
// columns as in the Unix long listing, the modification time in local time.
TEST(FtpListing, LongListingLines)
{
    const QString folder = testsupport::tempFolder() + QStringLiteral("/listed");
    QDir().mkpath(folder + QStringLiteral("/b/inner"));
    writeFile(folder + QStringLiteral("/a.txt"), "twelve bytes");
    writeFile(folder + QStringLiteral("/b/one"), "1");
    writeFile(folder + QStringLiteral("/b/.two"), "2");
    writeFile(folder + QStringLiteral("/.hidden"), "h");
    QFile::setPermissions(folder + QStringLiteral("/a.txt"),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    QFile::setPermissions(folder + QStringLiteral("/b"),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
            | QFile::ReadOther | QFile::ExeOther);
    const QDateTime when(QDate(2021, 3, 7), QTime(9, 5));
    setModified(folder + QStringLiteral("/a.txt"), when);
    setModified(folder + QStringLiteral("/b"), when);

    const QString listing = ftpDirectoryListing(folder);
    ASSERT_TRUE(listing.startsWith(QStringLiteral("\r\n")));
    QStringList lines = listing.mid(2).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.takeLast(), QString());
    lines.sort();
    const QString owner = accountName(false).rightJustified(12);
    const QString group = accountName(true).rightJustified(12);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines.at(0),
        QStringLiteral("-rw-r--r--     1 %1 %2         12 Mar 07 09:05 a.txt").arg(owner, group));
    EXPECT_EQ(lines.at(1),
        QStringLiteral("drwxr-xr-x     3 %1 %2 %3 Mar 07 09:05 b")
            .arg(owner, group)
            .arg(QFileInfo(folder + QStringLiteral("/b")).size(), 10));

    // Only hidden entries: one empty line. Nothing at all: empty text.
    const QString hiddenOnly = testsupport::tempFolder() + QStringLiteral("/hidden-only");
    QDir().mkpath(hiddenOnly);
    writeFile(hiddenOnly + QStringLiteral("/.dot"), "x");
    EXPECT_EQ(ftpDirectoryListing(hiddenOnly), QStringLiteral("\r\n"));
    EXPECT_EQ(ftpNameList(hiddenOnly), QStringLiteral(".dot\r\n"));
    QFile::remove(hiddenOnly + QStringLiteral("/.dot"));
    EXPECT_EQ(ftpDirectoryListing(hiddenOnly), QString());
    EXPECT_EQ(ftpNameList(hiddenOnly), QString());
    EXPECT_EQ(ftpDirectoryListing(folder + QStringLiteral("/a.txt")), QString());
}

using FtpListingSession = FtpFixture;

// Over the wire: option words skipped, dot names only in NLST, a file is no
// folder for NLST.
TEST_F(FtpListingSession, ListAndNameList)
{
    writeFile(path(QStringLiteral("visible.txt")), "v");
    writeFile(path(QStringLiteral(".dot")), "d");
    QDir(m_root).mkpath(QStringLiteral("sub folder"));
    writeFile(path(QStringLiteral("sub folder/inner.txt")), "i");
    Client client;
    openSession(client);

    const QByteArray listing = listOver(client, "LIST -la");
    EXPECT_TRUE(listing.startsWith("\r\n"));
    EXPECT_TRUE(listing.contains(" visible.txt\n"));
    EXPECT_TRUE(listing.contains(" sub folder\n"));
    EXPECT_FALSE(listing.contains(".dot"));
    EXPECT_EQ(listOver(client, "LIST -a sub folder").count('\n'), 2);

    QList<QByteArray> names = listOver(client, "NLST").split('\n');
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (QList<QByteArray> {"", ".dot\r", "sub folder\r", "visible.txt\r"}));
    EXPECT_EQ(client.command("NLST visible.txt"), "501 Syntax error in parameters or arguments.\r\n");
}

// Clients parse English month names whatever the server's language.
TEST_F(FtpListingSession, EnglishMonthsUnderAGermanLocale)
{
    m_server.stop();
    writeFile(path(QStringLiteral("maerz.txt")), "m");
    setModified(path(QStringLiteral("maerz.txt")), QDateTime(QDate(2022, 3, 15), QTime(12, 0)));
    ASSERT_TRUE(m_server.start(
        m_root, {}, {QStringLiteral("LC_ALL=de_DE.UTF-8"), QStringLiteral("LANG=de_DE.UTF-8")}));
    Client client;
    openSession(client);
    EXPECT_TRUE(listOver(client, "LIST").contains(" Mar 15 "));
}

TEST_F(FtpListingSession, TenThousandEntries)
{
    QDir(m_root).mkpath(QStringLiteral("many"));
    for (int i = 0; i < 10000; ++i)
        writeFile(path(QStringLiteral("many/entry %1.txt").arg(i, 5, 10, QLatin1Char('0'))), QByteArray());
    Client client;
    openSession(client);
    EXPECT_EQ(client.command("CWD many"), "250 CWD command successful\r\n");
    const QByteArray listing = listOver(client, "LIST");
    EXPECT_EQ(listing.count('\n'), 10001);
    EXPECT_TRUE(listing.contains(" entry 09999.txt\n"));
    EXPECT_EQ(listOver(client, "NLST").count("\r\n"), 10000);
}

// A large folder's listing is built without holding up the server: another
// session's command is answered while it is made, not after it.
TEST_F(FtpListingSession, LargeListingDoesNotHoldUpOtherSessions)
{
    constexpr int kEntries = 40000;
    ASSERT_TRUE(makeLargeFolder(path(QStringLiteral("many")), kEntries));

    Client lister;
    openSession(lister);
    Client other;
    openSession(other);
    Connection data;
    ASSERT_TRUE(data.connectTo(lister.passive()));
    QElapsedTimer listing;
    listing.start();
    ASSERT_TRUE(lister.send("LIST many\r\n"));
    QThread::msleep(30); // the server has the LIST in hand
    QElapsedTimer roundTrip;
    roundTrip.start();
    EXPECT_EQ(other.command("NOOP"), "200 NOOP command successful\r\n");
    const qint64 noopMs = roundTrip.elapsed();
    const QByteArray text = data.readAll();
    const qint64 listingMs = listing.elapsed();
    EXPECT_EQ(lister.reply().left(4), "125 ");
    EXPECT_EQ(lister.reply(), "226 Transfer complete.\r\n");
    EXPECT_EQ(text.count('\n'), kEntries + 1);
    // Measured against the listing itself, not a clock: on a slow machine both grow.
    EXPECT_LT(noopMs * 4, listingMs) << noopMs << " ms for NOOP, " << listingMs << " ms for LIST";
}
