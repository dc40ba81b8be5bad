/*
 * Checks the listing helpers directly (permission bit strings, long listing lines, name lists, the
 * empty and missing cases), then checks listings over a live session: option words, month names
 * under a German locale, ten thousand entries, and a large listing that must not stall another
 * session. The local helpers set modification times, look up the expected owner and group names,
 * and run one listing command over a fresh passive data connection.
 */
#include <algorithm>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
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

// Only the modification time changes: UTIME_OMIT leaves the access time alone, and nanoseconds are
// zero, so the time is whole seconds. A failed call ends just this helper through the fatal
// assertion.
void setModified(const QString& path, const QDateTime& when)
{
    const timespec times[2] = {{0, UTIME_OMIT}, {time_t(when.toSecsSinceEpoch()), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// Falls back to the numeric id when the account database has no entry, so the expected owner and
// group columns are still built.
QString accountName(bool group)
{
    if (group) {
        const ::group* entry = getgrgid(getgid());
        return entry ? QString::fromLocal8Bit(entry->gr_name) : QString::number(getgid());
    }
    const passwd* entry = getpwuid(getuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(getuid());
}

// The data connection is opened before the command is sent. Text comes back only after a 125 or
// 150 and a final 226; otherwise the reply or a marker comes back, so the failing expectation
// shows what went wrong.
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

// Only the low eight bits appear: 0x1ff keeps 0xff, giving eight ones, and 0xed is 237, binary
// 11101101.
TEST(FtpListing, PermissionBits)
{
    EXPECT_EQ(permissionBitsString(0), QStringLiteral("00000000"));
    EXPECT_EQ(permissionBitsString(0xed), QStringLiteral("11101101"));
    EXPECT_EQ(permissionBitsString(0x1ff), QStringLiteral("11111111"));
    EXPECT_EQ(permissionBitsString(1), QStringLiteral("00000001"));
}

// The long listing line by line: no empty first line, hidden names left out,
// columns as in the Unix long listing, the modification time in local time,
// with the year in place of the time beyond six months back or ahead.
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
    const QDateTime recent = QDateTime::currentDateTime().addDays(-30);
    setModified(folder + QStringLiteral("/a.txt"), recent);
    setModified(folder + QStringLiteral("/b"), QDateTime(QDate(2019, 3, 7), QTime(9, 5)));
    writeFile(folder + QStringLiteral("/future"), "");
    setModified(folder + QStringLiteral("/future"), QDateTime::currentDateTime().addYears(2));

    // A failed listing becomes "<failed>", so it shows in the mismatch rather than as an empty
    // string.
    const QString listing = ftpDirectoryListing(folder).value_or(QStringLiteral("<failed>"));
    QStringList lines = listing.split(QLatin1Char('\n'));
    // Every line ends in a newline, so splitting leaves one empty last element, and this asserts
    // it is there.
    ASSERT_EQ(lines.takeLast(), QString());
    // Sorted by the last space-separated word, the name, giving a.txt, b, future whatever order
    // the folder yields.
    std::sort(lines.begin(), lines.end(), [](const QString& a, const QString& b) {
        return a.section(QLatin1Char(' '), -1) < b.section(QLatin1Char(' '), -1);
    });
    const QString owner = accountName(false).rightJustified(12);
    const QString group = accountName(true).rightJustified(12);
    // Three lines: .hidden is left out and b's contents are not listed.
    ASSERT_EQ(lines.size(), 3);
    // "twelve bytes" is 12 bytes. Thirty days back lies within six months, so the time is shown,
    // formatted in the C locale.
    EXPECT_EQ(lines.at(0),
        QStringLiteral("-rw-r--r--     1 %1 %2         12 %3 a.txt")
            .arg(owner, group, QLocale::c().toString(recent, QStringLiteral("MMM dd HH:mm"))));
    // b has link count 3, from its own entry, its dot and inner's dot-dot. Its size is
    // right-justified to 10 columns, and 2019 is beyond six months, so " 2019" takes the time's
    // place.
    EXPECT_EQ(lines.at(1),
        QStringLiteral("drwxr-xr-x     3 %1 %2 %3 Mar 07  2019 b")
            .arg(owner, group)
            .arg(QFileInfo(folder + QStringLiteral("/b")).size(), 10));
    // Two years ahead is beyond six months too, so the year is printed right-justified in five
    // columns.
    EXPECT_TRUE(lines.at(2).endsWith(
        QStringLiteral(" %1 future").arg(QDateTime::currentDateTime().addYears(2).date().year(), 5)))
        << lines.at(2).toStdString();

    // Only hidden entries, or nothing at all: empty text; with "all" the
    // hidden names, never the program's own.
    const QString hiddenOnly = testsupport::tempFolder() + QStringLiteral("/hidden-only");
    QDir().mkpath(hiddenOnly);
    writeFile(hiddenOnly + QStringLiteral("/.dot"), "x");
    writeFile(hiddenOnly + QStringLiteral("/.dot.thumbnail"), "x");
    writeFile(hiddenOnly + QStringLiteral("/.up.bin.4242-0badcafe.part"), "x");
    // A folder with only hidden entries gives an empty string, not nullopt. With "all", .dot
    // shows, but the other two names are still left out.
    EXPECT_EQ(ftpDirectoryListing(hiddenOnly), QString());
    EXPECT_EQ(ftpNameList(hiddenOnly), QString());
    EXPECT_EQ(ftpNameList(hiddenOnly, true), QStringLiteral(".dot\r\n"));
    EXPECT_TRUE(
        ftpDirectoryListing(hiddenOnly, true).value_or(QString()).endsWith(QStringLiteral(" .dot\n")));
    EXPECT_EQ(ftpDirectoryListing(hiddenOnly, true).value_or(QString()).count(QLatin1Char('\n')), 1);
    // A file path yields the same single line that its folder's listing holds.
    EXPECT_EQ(ftpDirectoryListing(folder + QStringLiteral("/a.txt")), lines.at(0) + QLatin1Char('\n'));
    // nullopt marks a missing path, which keeps it apart from an empty folder's empty text.
    EXPECT_EQ(ftpDirectoryListing(folder + QStringLiteral("/missing")), std::nullopt);
}

using FtpListingSession = FtpFixture;

// Over the wire: option words read, dot names only with "-a", NLST of a file
// names that file.
TEST_F(FtpListingSession, ListAndNameList)
{
    writeFile(path(QStringLiteral("visible.txt")), "v");
    writeFile(path(QStringLiteral(".dot")), "d");
    QDir(m_root).mkpath(QStringLiteral("sub folder"));
    writeFile(path(QStringLiteral("sub folder/inner.txt")), "i");
    Client client;
    openSession(client);

    const QByteArray listing = listOver(client, "LIST -la");
    EXPECT_TRUE(listing.contains(" visible.txt\n"));
    EXPECT_TRUE(listing.contains(" sub folder\n"));
    EXPECT_TRUE(listing.contains(" .dot\n"));
    EXPECT_FALSE(listOver(client, "LIST").contains(".dot"));
    // The option word is taken off and the rest, space included, is the path, whose one entry
    // gives one line.
    EXPECT_EQ(listOver(client, "LIST -a sub folder").count('\n'), 1);

    // NLST lines end in CRLF, so splitting on LF leaves a carriage return on each name plus an
    // empty last element, which sorts first.
    QList<QByteArray> names = listOver(client, "NLST").split('\n');
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (QList<QByteArray> {"", "sub folder\r", "visible.txt\r"}));
    names = listOver(client, "NLST -a").split('\n');
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (QList<QByteArray> {"", ".dot\r", "sub folder\r", "visible.txt\r"}));
    EXPECT_EQ(listOver(client, "NLST sub folder/inner.txt"), "sub folder/inner.txt\r\n");
}

// Clients parse English month names whatever the server's language.
TEST_F(FtpListingSession, EnglishMonthsUnderAGermanLocale)
{
    // The server is stopped before the file is dated and restarted with German locale variables. A
    // 2022 time shows the year, so " Mar 15 " is followed by it.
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
    // Five-digit zero padding makes every name the same length, so entry 09999 is the highest
    // index.
    for (int i = 0; i < 10000; ++i)
        writeFile(path(QStringLiteral("many/entry %1.txt").arg(i, 5, 10, QLatin1Char('0'))), QByteArray());
    Client client;
    openSession(client);
    EXPECT_EQ(client.command("CWD many"), "250 CWD command successful\r\n");
    const QByteArray listing = listOver(client, "LIST");
    EXPECT_EQ(listing.count('\n'), 10000);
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
    // Gives the server time to take LIST before the NOOP round trip is timed.
    QThread::msleep(30); // the server has the LIST in hand
    QElapsedTimer roundTrip;
    roundTrip.start();
    EXPECT_EQ(other.command("NOOP"), "200 NOOP command successful\r\n");
    const qint64 noopMs = roundTrip.elapsed();
    const QByteArray text = data.readAll();
    const qint64 listingMs = listing.elapsed();
    EXPECT_EQ(lister.reply().left(4), "125 ");
    EXPECT_EQ(lister.reply(), "226 Transfer complete.\r\n");
    EXPECT_EQ(text.count('\n'), kEntries);
    // Measured against the listing itself, not a clock: on a slow machine both grow.
    EXPECT_LT(noopMs * 4, listingMs) << noopMs << " ms for NOOP, " << listingMs << " ms for LIST";
}
