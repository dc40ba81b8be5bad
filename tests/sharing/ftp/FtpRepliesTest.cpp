/*
 * Drives the FTP server from a test client over real sockets and compares whole reply bytes, CR LF
 * included. The tests cover a one-session table of commands and replies, names with control
 * characters, the transfer counts in the QUIT farewell, how command lines are split and limited,
 * and a client that never reads its replies. Each test writes its files into the root through
 * path() and writeFile(), then opens a Client on m_server's port. Replies depend on what the
 * session did before, so the order of steps within a test matters.
 */
#include <thread>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QThread>

#include "FtpFixture.h"

using namespace ftptest;

namespace {

// One scripted step: the command line to send and the one reply line expected back, both without
// CR LF, which runExchanges adds to the reply and Client::command adds to the command.
struct Exchange
{
    const char* command;
    const char* reply;
};

// The whole multi-line FEAT reply, terminators included, because it cannot be written as a single
// Exchange reply line.
const char kFeatures[]
    = "211-Features:\r\n PASV\r\n EPSV\r\n REST STREAM\r\n SIZE\r\n MDTM\r\n UTF8\r\n211 End\r\n";

// Runs the steps in order on one session. A mismatch reports the command that caused it, and the
// loop goes on, so later steps still run against whatever state the server actually reached.
void runExchanges(Client& client, const std::vector<Exchange>& exchanges)
{
    for (const Exchange& exchange : exchanges)
        EXPECT_EQ(client.command(exchange.command), QByteArray(exchange.reply) + "\r\n") << exchange.command;
}

} // namespace

using FtpReplies = FtpFixture;

// Every reply as a client reads it, in one session: before login, logging in,
// then the commands that need a login.
TEST_F(FtpReplies, ReplyTable)
{
    // Gives the file a known size and a fixed UTC modification time. SIZE then answers 213 1234,
    // and MDTM answers those same date and time fields as yyyyMMddhhmmss digits.
    writeFile(path(QStringLiteral("a.txt")), QByteArray(1234, 'a'));
    QFile file(path(QStringLiteral("a.txt")));
    // setFileTime works on an open file, so the file is opened and closed around the call.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.setFileTime(
        QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC), QFileDevice::FileModificationTime);
    file.close();

    Client client;
    ASSERT_TRUE(client.connectAndGreet(m_server.port()));
    // FEAT is answered before login, and Client::reply waits for the closing "211 " line before it
    // returns the reply.
    EXPECT_EQ(client.command("FEAT"), QByteArray(kFeatures));
    // The first block runs logged out, so commands that need a login get 530 while SYST, NOOP,
    // HELP and ABOR still answer. USER somebody then logs in, and the rest relies on earlier
    // steps: docs is made before CWD into it, the RNFR/RNTO pairs depend on the pending source,
    // and the nested folders are removed deepest first. REIN logs the session out again, as the
    // last PWD shows.
    runExchanges(client,
        {
            {"PWD", "530 Not logged in."},
            {"CWD /", "530 Not logged in."},
            {"RETR a.txt", "530 Not logged in."},
            {"SYST", "215 UNIX Type: L8"},
            {"SYST x", "501 Invalid arguments."},
            {"NOOP", "200 NOOP command successful"},
            {"NOOP x", "501 Invalid arguments."},
            {"HELP", "502 Command not implemented."},
            {"HELP SITE", "502 Command not implemented."},
            {"HELP a b", "501 Invalid arguments."},
            {"XY", "503 Bad sequence of commands."},
            {"ABCDE", "503 Bad sequence of commands."},
            {"XYZW", "502 Command not implemented."},
            {"STOU", "502 Command not implemented."},
            {"ABOR", "225 No transfer to abort."},
            {"PASS secret", "332 Need account for login."},
            {"USER", "501 Invalid arguments."},
            // Without a user table every name is an anonymous login.
            {"USER somebody", "230 User logged in, proceed."},
            {"PASS", "501 Invalid arguments."},
            {"PASS anything", "230 User logged in, proceed."},
            {"PWD", "257 \"/\" succeeded."},
            {"TYPE A", "200 Command okay."},
            {"TYPE I", "200 Command okay."},
            {"TYPE i", "501 Invalid arguments."},
            {"TYPE L 8", "501 Invalid arguments."},
            {"TYPE E", "504 Command not implemented for that parameter."},
            {"TYPE L", "504 Command not implemented for that parameter."},
            {"STRU F", "200 Command okay."},
            {"STRU R", "504 Command not implemented for that parameter."},
            {"STRU X", "501 Invalid arguments."},
            {"MODE S", "200 Command okay."},
            {"MODE C", "504 Command not implemented for that parameter."},
            {"MODE", "501 Invalid arguments."},
            {"OPTS", "501 Invalid arguments."},
            {"OPTS LATIN1", "501 Syntax error in parameters or arguments."},
            {"OPTS UTF8 maybe", "501 Syntax error in parameters or arguments."},
            {"OPTS UTF8 ON", "200 Command okay."},
            {"OPTS utf-8 off", "200 Command okay."},
            {"OPTS UTF8", "200 Command okay."},
            {"REST 100", "350 Requested file action pending further information."},
            {"REST -1", "350 Requested file action pending further information."},
            {"REST -5", "501 Invalid arguments."},
            {"REST abc", "501 Invalid arguments."},
            {"REST", "501 Invalid arguments."},
            {"SIZE a.txt", "213 1234"},
            {"SIZE missing",
                "550 Requested action not taken. File unavailable (e.g., file not found, no access)."},
            {"SIZE", "501 Invalid arguments."},
            {"MDTM a.txt", "213 20200102030405"},
            {"MDTM missing",
                "550 Requested action not taken. File unavailable (e.g., file not found, no access)."},
            {"SITE CHMOD", "502 Command not implemented."},
            {"SITE", "501 Invalid arguments."},
            {"STAT", "502 Command not implemented."},
            {"ALLO 10", "202 No storage allocation necessary."},
            {"ACCT", "501 Invalid arguments."},
            {"ACCT x", "502 Command not implemented."},
            {"SMNT x", "502 Command not implemented."},
            {"CWD ..", "550 Requested action not taken. File unavailable (e.g., file not found, no access)."},
            {"CDUP", "550 Requested action not taken. File unavailable (e.g., file not found, no access)."},
            {"MKD docs", "257 \"/docs\" succeeded."},
            {"MKD docs",
                "550 Requested action not taken. File unavailable (e.g., file not found, no access)."},
            {"MKD a.txt",
                "550 Requested action not taken. File unavailable (e.g., file not found, no access)."},
            {"MKD say \"hi\"", "257 \"/say \"\"hi\"\"\" succeeded."},
            {"CWD docs", "250 CWD command successful"},
            {"PWD", "257 \"/docs\" succeeded."},
            {"MKD /docs/deeper/deepest", "257 \"/docs/deeper/deepest\" succeeded."},
            {"CWD deeper/deepest", "250 CWD command successful"},
            {"CWD ..", "200 Command okay."},
            {"PWD", "257 \"/docs/deeper\" succeeded."},
            {"CWD /", "250 CWD command successful"},
            {"CWD nothere",
                "550 Requested action not taken. File unavailable (e.g., file not found, no access)."},
            {"CWD a.txt",
                "550 Requested action not taken. File unavailable (e.g., file not found, no access)."},
            {"CWD", "501 Invalid arguments."},
            {"DELE nothere",
                "550 Requested action not taken. File unavailable (e.g., file not found, no access)."},
            {"DELE docs",
                "550 Requested action not taken. File unavailable (e.g., file not found, no access)."},
            {"RMD /", "550 Requested action not taken. File unavailable (e.g., file not found, no access)."},
            {"RMD nothere",
                "550 Requested action not taken. File unavailable (e.g., file not found, no access)."},
            {"RMD a.txt",
                "550 Requested action not taken. File unavailable (e.g., file not found, no access)."},
            {"RNTO b.txt", "503 Bad sequence of commands."},
            {"RNFR nothere",
                "550 Requested action not taken. File unavailable (e.g., file not found, no access)."},
            {"RNFR a.txt", "350 Requested file action pending further information."},
            {"RNTO /", "550 Requested action not taken. File unavailable (e.g., file not found, no access)."},
            // The pending rename survives a refused target; a taken name is never replaced.
            {"RNTO docs", "501 Syntax error in parameters or arguments."},
            {"RNTO b.txt", "503 Bad sequence of commands."},
            {"RNFR a.txt", "350 Requested file action pending further information."},
            {"RNTO b.txt", "250 Requested file action okay, completed."},
            {"DELE b.txt", "250 Requested file action okay, completed."},
            // Only an empty folder is removed.
            {"RMD docs", "550 Directory not empty."},
            {"RMD docs/deeper", "550 Directory not empty."},
            {"RMD docs/deeper/deepest", "250 Requested file action okay, completed."},
            {"RMD docs/deeper", "250 Requested file action okay, completed."},
            {"RMD docs", "250 Requested file action okay, completed."},
            {"PORT", "501 Invalid arguments."},
            {"PORT 1,2", "501 Syntax error in parameters or arguments."},
            {"PORT 127,0,0,1,300,1", "501 Syntax error in parameters or arguments."},
            {"PORT 127,0,0,1,0,0", "501 Syntax error in parameters or arguments."},
            // No bounce: only the client's own address, only ports from 1024.
            {"PORT 127,0,0,2,20,0", "501 Syntax error in parameters or arguments."},
            {"PORT 127,0,0,1,0,80", "501 Syntax error in parameters or arguments."},
            {"EPRT", "501 Invalid arguments."},
            {"EPRT x", "501 Syntax error in parameters or arguments."},
            {"EPRT |3|1.2.3.4|5000|", "522 Protocols not supported, use (1,2)."},
            {"EPRT |1|127.0.0.2|5000|", "501 Syntax error in parameters or arguments."},
            {"EPRT |1|127.0.0.1|80|", "501 Syntax error in parameters or arguments."},
            {"EPRT |1|127.0.0.1|70000|", "501 Syntax error in parameters or arguments."},
            {"EPRT |2|127.0.0.1|5000|", "501 Syntax error in parameters or arguments."},
            {"PASV x", "501 Invalid arguments."},
            {"EPSV x", "501 Invalid arguments."},
            {"REIN", "220 Service ready for new user."},
            {"PWD", "530 Not logged in."},
            {"QUIT now", "501 Invalid arguments."},
        });
    // No data connection was used in this session, so the two-line farewell counts 0 bytes in 0
    // files.
    EXPECT_EQ(client.command("QUIT"),
        "221- Data traffic for this session was 0 bytes in 0 files.\r\n221 Thank you for using the FTP "
        "service.\r\n");
    // After 221 the server closes the control connection; waitClosed is true only if the peer ends
    // the stream before the timeout.
    EXPECT_TRUE(client.waitClosed());
}

// A name with a control character is refused where a client names a new
// item, and one made on this side never breaks a listing or a reply: a line
// feed cannot forge a listing line, and a CR in a path is sent as CR NUL
// (RFC 2640).
TEST_F(FtpReplies, ControlCharactersInNames)
{
    // a.txt is the source of every RNFR below and must be the only entry in the root once all
    // refused names are tried.
    writeFile(path(QStringLiteral("a.txt")), "a");
    Client client;
    openSession(client);
    // Each name holds a byte below 0x20 or DEL. The last holds CR NUL, which is how a client
    // spells a CR inside a path, and it is refused all the same.
    for (const QByteArray& name : {QByteArray("bad\x01name"), QByteArray("tab\tname"), QByteArray("del\x7f"),
             QByteArray("cr\r") + '\0' + "name"}) {
        // All three verbs that create an item answer 553 straight away, with no PASV before them,
        // so nothing is opened or written.
        for (const char* verb : {"MKD ", "STOR ", "APPE "}) {
            EXPECT_EQ(
                client.command(verb + name), "553 Requested action not taken. File name not allowed.\r\n")
                << verb;
        }
        // RNFR is sent again each round so RNTO always has a pending source; only its 350 code is
        // checked.
        EXPECT_EQ(client.command("RNFR a.txt").left(4), "350 ");
        EXPECT_EQ(
            client.command("RNTO " + name), "553 Requested action not taken. File name not allowed.\r\n");
    }
    // The listing includes hidden entries, so it shows that no refused name was created, whether
    // by MKD, STOR, APPE or a rename of a.txt.
    EXPECT_EQ(QDir(m_root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList {QStringLiteral("a.txt")});

    // Names made on this side.
    const QString forged = QStringLiteral("notes.txt\n-rw-r--r-- 1 root root 1 Jan 01 00:00 fake-entry.txt");
    // Names made directly on disk skip the command checks: this one has a line feed followed by
    // text shaped like a listing line, and the folder below has a CR.
    writeFile(path(forged), "n");
    QDir(m_root).mkpath(QStringLiteral("cr\rname"));
    // Each listing must have exactly three lines: a.txt, the forged file and the CR folder. The
    // line feed inside the forged name shows as '?' and adds no line, and no bare CR may stand
    // right before "name".
    for (const char* command : {"LIST", "NLST"}) {
        Connection data;
        // A fresh passive data connection for each listing, opened before the command is sent.
        ASSERT_TRUE(data.connectTo(client.passive()));
        EXPECT_EQ(client.command(command).left(1), "1");
        const QByteArray listing = data.readAll();
        EXPECT_EQ(client.reply(), "226 Transfer complete.\r\n");
        // With a line feed in the forged name, a count above 3 would mean the name had split into
        // two listing lines.
        EXPECT_EQ(listing.count('\n'), 3) << listing.constData();
        EXPECT_FALSE(listing.contains('\r' + QByteArray("name"))) << command;
        EXPECT_TRUE(listing.contains("notes.txt?-rw-r--r-- 1 root root 1 Jan 01 00:00 fake-entry.txt"))
            << command;
    }
    // The folder with a CR is reached with CR NUL in the command, and PWD quotes its path with the
    // same CR NUL.
    EXPECT_EQ(client.command(QByteArray("CWD cr\r") + '\0' + "name"), "250 CWD command successful\r\n");
    EXPECT_EQ(client.command("PWD"), QByteArray("257 \"/cr\r") + '\0' + "name\" succeeded.\r\n");
}

// The farewell counts the bytes and files of completed transfers.
TEST_F(FtpReplies, FarewellCountsTransfers)
{
    // RETR of this 1234-byte file and a LIST both complete, yet the farewell expects 1234 bytes in
    // 1 files, so the listing is not counted.
    writeFile(path(QStringLiteral("a.txt")), QByteArray(1234, 'a'));
    Client client;
    openSession(client);
    for (const char* command : {"RETR a.txt", "LIST"}) {
        Connection data;
        ASSERT_TRUE(data.connectTo(client.passive()));
        EXPECT_TRUE(client.command(command).startsWith("125 "));
        // The payload is read to its end before the 226 is awaited; its content is not checked
        // here.
        data.readAll();
        EXPECT_EQ(client.reply(), "226 Transfer complete.\r\n");
    }
    EXPECT_EQ(client.command("QUIT"),
        "221- Data traffic for this session was 1234 bytes in 1 files.\r\n221 Thank you for using the FTP "
        "service.\r\n");
}

// Command lines: split over writes, several in one write, too long, not UTF-8.
TEST_F(FtpReplies, CommandLines)
{
    Client client;
    openSession(client);

    // Half a command, a pause long enough for it to arrive on its own, then the rest; the server
    // must join the pieces into one NOOP.
    ASSERT_TRUE(client.send("NO"));
    QThread::msleep(100);
    ASSERT_TRUE(client.send("OP\r\n"));
    EXPECT_EQ(client.reply(), "200 NOOP command successful\r\n");

    // Two commands in one write give two replies in order. Client::reply keeps the bytes after the
    // first reply in m_pending for the next call.
    ASSERT_TRUE(client.send("NOOP\r\nSYST\r\n"));
    EXPECT_EQ(client.reply(), "200 NOOP command successful\r\n");
    EXPECT_EQ(client.reply(), "215 UNIX Type: L8\r\n");

    // A bare line feed ends a line too.
    EXPECT_EQ(client.command("NOOP\n").left(4), "200 ");
    // command() adds CR LF after the LF, so the server sees NOOP and then an empty line. This
    // reads and drops the reply to that empty line so later replies stay in step.
    client.reply();

    // The 9000-byte line gets 501 as a whole. The NOOP after it in the same write still gets 200,
    // so the server picks up again at the next line end.
    ASSERT_TRUE(client.send("NOOP " + QByteArray(9000, 'x') + "\r\nNOOP\r\n"));
    EXPECT_EQ(client.reply(), "501 Syntax error in parameters or arguments.\r\n");
    EXPECT_EQ(client.reply(), "200 NOOP command successful\r\n");

    // Bytes that are not valid UTF-8 give 501, and the session keeps working, as the NOOP after it
    // shows.
    EXPECT_EQ(client.command("MKD \xff\xfe"), "501 Syntax error in parameters or arguments.\r\n");
    EXPECT_EQ(client.command("NOOP"), "200 NOOP command successful\r\n");

    // Non-ASCII names in UTF-8 without OPTS UTF8 first.
    EXPECT_EQ(client.command("MKD Gr\xc3\xbc\xc3\x9f"
                             "e"),
        "257 \"/Gr\xc3\xbc\xc3\x9f"
        "e\" succeeded.\r\n");
    // The UTF-8 bytes sent must end up as the same name on disk, checked through a Unicode
    // QString.
    EXPECT_TRUE(QDir(path(QStringLiteral("Grüße"))).exists());
    Connection data;
    ASSERT_TRUE(data.connectTo(client.passive()));
    // NLST sends the one entry in the root as its raw UTF-8 bytes followed by CR LF.
    EXPECT_EQ(client.command("NLST"), "150 Opening ASCII mode data connection.\r\n");
    EXPECT_EQ(data.readAll(),
        "Gr\xc3\xbc\xc3\x9f"
        "e\r\n");
    EXPECT_EQ(client.reply(), "226 Transfer complete.\r\n");
}

namespace {

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang reports AddressSanitizer through __has_feature, and GCC defines __SANITIZE_ADDRESS__;
// either way, the result lands in the one flag below.
#define FOLIVANT_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(FOLIVANT_UNDER_ASAN)
constexpr bool kUnderAddressSanitizer = true;
#else
constexpr bool kUnderAddressSanitizer = false;
#endif

// Returns the VmRSS value from /proc/<pid>/status in KiB, or -1 if the file cannot be opened or
// has no such line. For example, "VmRSS:    5120 kB" is cut after its 6-character prefix, trimmed
// and split at the space, giving 5120.
qint64 residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

} // namespace

// A client that sends commands and reads none of the replies: the server
// stops reading its commands while a bounded backlog of replies waits,
// instead of holding every reply in memory, and answers every command once
// the client reads.
TEST_F(FtpReplies, ClientThatDoesNotReadHasABoundedBacklog)
{
    // PWD in a deep folder: 5 bytes of command, about 3 KB of reply.
    QString deep;
    // Fourteen components of 200 letters each make a 2814-character path. Each 5-byte PWD then
    // draws a reply of about 2.8 KB, so 20000 replies would be about 56 MB if all were held.
    for (char letter = 'a'; letter < 'a' + 14; ++letter)
        deep += QLatin1Char('/') + QString(200, QLatin1Char(letter));
    // The path is given without its leading slash, so mkpath creates it under m_root.
    QDir(m_root).mkpath(deep.mid(1));
    Client client;
    openSession(client);
    EXPECT_EQ(client.command("CWD " + deep.toUtf8()).left(4), "250 ");
    const qint64 before = residentKiB(m_server.pid());
    constexpr int kCommands = 20000;
    // The 100000-byte burst goes from a helper thread because send blocks once the server stops
    // reading and the socket buffers fill. The main thread stays free to sample memory and read
    // replies.
    std::thread sender([&client] { client.send(QByteArray("PWD\r\n").repeated(kCommands)); });
    // Half a second for the server to read commands and queue replies before its memory is sampled
    // again.
    QThread::msleep(500);
    const qint64 during = residentKiB(m_server.pid());
    int answered = 0;
    const QByteArray expected = "257 \"" + deep.toUtf8() + "\" succeeded.\r\n";
    // Every reply must be the same 257 line. Counting stops at the first reply that differs or is
    // missing, so answered shows how far the server got.
    while (answered < kCommands && client.reply() == expected)
        ++answered;
    // Joined only after the replies are read, because reading them is what lets the blocked send
    // finish.
    sender.join();
    EXPECT_EQ(answered, kCommands);
    // AddressSanitizer holds freed memory back in quarantine, so there the
    // server's size says nothing of what it keeps.
    if (!kUnderAddressSanitizer)
        EXPECT_LT(during - before, 16 * 1024) << "the server grew by " << (during - before) << " KiB";
}
