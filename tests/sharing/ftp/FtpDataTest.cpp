#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include "FtpFixture.h"

using namespace ftptest;

using FtpData = FtpFixture;

// A passive listener serves only the client of its session: a connection from
// another address gets nothing and the listener keeps waiting.
TEST_F(FtpData, PassiveListenerTakesOnlyTheClient)
{
    writeFile(path(QStringLiteral("a.txt")), "the data");
    Client client;
    openSession(client);
    const quint16 port = client.passive();
    ASSERT_NE(port, 0);
    Connection stranger;
    ASSERT_TRUE(stranger.connectTo(port, "127.0.0.2"));
    bool closed = false;
    EXPECT_EQ(stranger.readAll(2000, &closed), QByteArray());
    EXPECT_TRUE(closed);

    Connection data;
    ASSERT_TRUE(data.connectTo(port));
    EXPECT_EQ(client.command("RETR a.txt"), "125 Data connection already open; transfer starting.\r\n");
    EXPECT_EQ(data.readAll(), "the data");
    EXPECT_EQ(client.reply(), "226 Transfer complete.\r\n");
}

// A second PASV replaces the first listener; the transfer runs on the second.
TEST_F(FtpData, SecondPassiveReplacesTheFirst)
{
    const QByteArray content = randomBytes(300 * 1024, 3);
    writeFile(path(QStringLiteral("b.bin")), content);
    Client client;
    openSession(client);
    const quint16 first = client.passive();
    const quint16 second = client.passive();
    ASSERT_NE(first, 0);
    ASSERT_NE(second, 0);
    Connection stale;
    EXPECT_FALSE(stale.connectTo(first) && first != second);
    Connection data;
    ASSERT_TRUE(data.connectTo(second));
    EXPECT_EQ(client.command("RETR b.bin").left(4), "125 ");
    EXPECT_EQ(data.readAll(), content);
    EXPECT_EQ(client.reply(), "226 Transfer complete.\r\n");
    // EPSV works the same way.
    const QByteArray extended = client.command("EPSV");
    ASSERT_TRUE(extended.startsWith("229 Entering Extended Passive Mode (|||"));
    Connection data2;
    ASSERT_TRUE(data2.connectTo(quint16(extended.mid(39).split('|').first().toUInt())));
    EXPECT_EQ(client.command("REST 100").left(4), "350 ");
    EXPECT_EQ(client.command("RETR b.bin").left(4), "125 ");
    EXPECT_EQ(data2.readAll(), content.mid(100));
    EXPECT_EQ(client.reply(), "226 Transfer complete.\r\n");
}

// PORT and EPRT connect to the client's own listener.
TEST_F(FtpData, ActiveTransfersBothWays)
{
    const QByteArray content = randomBytes(200 * 1024, 5);
    Client client;
    openSession(client);
    for (const bool extended : {false, true}) {
        Connection listener;
        ASSERT_TRUE(listener.listen());
        const quint16 port = listener.listeningPort();
        const QByteArray command = extended
            ? "EPRT |1|127.0.0.1|" + QByteArray::number(port) + "|"
            : "PORT 127,0,0,1," + QByteArray::number(port >> 8) + "," + QByteArray::number(port & 0xff);
        EXPECT_EQ(client.command(command), "200 Command okay.\r\n");
        ASSERT_TRUE(listener.accept());
        EXPECT_EQ(client.command("STOR up.bin").left(4), "125 ");
        listener.send(content);
        listener.close();
        EXPECT_EQ(client.reply(), "226 Transfer complete.\r\n");
        EXPECT_EQ(readFile(path(QStringLiteral("up.bin"))), content);
    }
    // A transfer without PORT first connects again to the last address.
    Connection listener;
    ASSERT_TRUE(listener.listen());
    const quint16 port = listener.listeningPort();
    EXPECT_EQ(client.command(
                  "PORT 127,0,0,1," + QByteArray::number(port >> 8) + "," + QByteArray::number(port & 0xff)),
        "200 Command okay.\r\n");
    ASSERT_TRUE(listener.accept());
    EXPECT_EQ(client.command("RETR up.bin").left(4), "125 ");
    EXPECT_EQ(listener.readAll(), content);
    EXPECT_EQ(client.reply(), "226 Transfer complete.\r\n");
    // The file an upload replaced is removed after the client is answered.
    EXPECT_TRUE(testsupport::waitFor([&] { return temporaryUploads(m_root).isEmpty(); }));
}

// An upload whose data connection is reset replies 426: a new file is gone,
// an existing one keeps its bytes (STOR) or at least its old bytes (APPE).
// What arrived of a STOR stays hidden for a resume, one file for each name.
TEST_F(FtpData, ResetUploadsLeaveNoDamage)
{
    const QByteArray old = "the old contents";
    writeFile(path(QStringLiteral("existing.txt")), old);
    writeFile(path(QStringLiteral("appended.txt")), old);
    struct Case
    {
        const char* command;
        const char* name;
        bool keptWhole;
    };
    const Case cases[] = {
        {"STOR new.bin", "new.bin", false},
        {"STOR existing.txt", "existing.txt", true},
        {"APPE appended.txt", "appended.txt", false},
        {"APPE fresh.bin", "fresh.bin", false},
    };
    Client client;
    openSession(client);
    for (const Case& item : cases) {
        Connection data;
        ASSERT_TRUE(data.connectTo(client.passive()));
        EXPECT_EQ(client.command(item.command).left(4), "125 ") << item.command;
        data.send(randomBytes(256 * 1024, 9));
        data.reset();
        EXPECT_EQ(client.reply(), "426 Connection closed; transfer aborted.\r\n") << item.command;
        const QString file = path(QString::fromLatin1(item.name));
        if (QByteArray(item.name).startsWith("existing"))
            EXPECT_EQ(readFile(file), old);
        else if (QByteArray(item.name).startsWith("appended"))
            EXPECT_TRUE(readFile(file).startsWith(old));
        else
            EXPECT_FALSE(QFile::exists(file)) << item.name;
    }
    EXPECT_EQ(
        keptPartialUploads(m_root), QStringList({QStringLiteral("existing.txt"), QStringLiteral("new.bin")}));
    EXPECT_EQ(temporaryUploads(m_root).size(), 2);
    EXPECT_EQ(client.command("NOOP"), "200 NOOP command successful\r\n");
}

// Empty files and listings close the data connection at once; a folder is no
// upload target; QUIT during a download waits for it.
TEST_F(FtpData, EdgesOfTransfers)
{
    writeFile(path(QStringLiteral("empty")), QByteArray());
    const QByteArray big = randomBytes(4 * 1024 * 1024, 11);
    writeFile(path(QStringLiteral("big.bin")), big);
    QDir(m_root).mkpath(QStringLiteral("folder/inside"));
    QDir(m_root).mkpath(QStringLiteral("void"));
    Client client;
    openSession(client);

    Connection data;
    ASSERT_TRUE(data.connectTo(client.passive()));
    EXPECT_EQ(client.command("RETR empty").left(4), "125 ");
    EXPECT_EQ(data.readAll(), QByteArray());
    EXPECT_EQ(client.reply(), "226 Transfer complete.\r\n");

    Connection listing;
    ASSERT_TRUE(listing.connectTo(client.passive()));
    EXPECT_EQ(client.command("LIST void").left(4), "125 ");
    EXPECT_EQ(listing.readAll(), QByteArray());
    EXPECT_EQ(client.reply(), "226 Transfer complete.\r\n");

    EXPECT_EQ(client.command("STOR folder").left(4), "550 ");
    EXPECT_TRUE(QDir(path(QStringLiteral("folder/inside"))).exists());
    EXPECT_EQ(client.command("RETR folder").left(4), "550 ");
    EXPECT_EQ(client.command("RETR nothing").left(4), "550 ");
    EXPECT_EQ(client.command("LIST nothing").left(4), "550 ");

    Connection download;
    ASSERT_TRUE(download.connectTo(client.passive()));
    EXPECT_EQ(client.command("RETR big.bin").left(4), "125 ");
    // A second transfer while one runs is refused.
    EXPECT_EQ(client.command("LIST").left(4), "451 ");
    EXPECT_EQ(client.command("QUIT"),
        "221- Data traffic for this session was 0 bytes in 1 files.\r\n221 Thank you for using the FTP "
        "service.\r\n");
    EXPECT_EQ(download.readAll(), big);
    EXPECT_EQ(client.reply(), "226 Transfer complete.\r\n");
    EXPECT_TRUE(client.waitClosed());
}

// A new PASV replaces a data connection in use (its transfer ends with 426);
// a data connection that ends outside a transfer is not answered at all.
TEST_F(FtpData, ReplacedAndIdleDataConnections)
{
    writeFile(path(QStringLiteral("big.bin")), randomBytes(32 * 1024 * 1024, 13));
    Client client;
    openSession(client);

    Connection idle;
    ASSERT_TRUE(idle.connectTo(client.passive()));
    idle.close();
    QThread::msleep(100);
    EXPECT_EQ(client.command("NOOP"), "200 NOOP command successful\r\n");

    Connection download;
    ASSERT_TRUE(download.connectTo(client.passive()));
    EXPECT_EQ(client.command("RETR big.bin").left(4), "125 ");
    download.readSome(1); // the transfer runs; the client reads no further
    ASSERT_TRUE(client.send("PASV\r\n"));
    EXPECT_EQ(client.reply(), "426 Connection closed; transfer aborted.\r\n");
    const quint16 port = passivePort(client.reply());
    ASSERT_NE(port, 0);
    Connection next;
    ASSERT_TRUE(next.connectTo(port));
    EXPECT_EQ(client.command("LIST big.bin").left(4), "125 ");
    next.readAll();
    EXPECT_EQ(client.reply(), "226 Transfer complete.\r\n");
}

// On this system a backslash is part of a name: every command finds the same
// file by the same name, and none takes the backslash for a folder.
TEST_F(FtpData, BackslashIsPartOfTheName)
{
    writeFile(path(QStringLiteral("we\\ird.txt")), "weird");
    Client client;
    openSession(client);
    EXPECT_EQ(client.command("SIZE we\\ird.txt"), "213 5\r\n");
    EXPECT_EQ(client.command("MDTM we\\ird.txt").left(4), "213 ");
    Connection data;
    ASSERT_TRUE(data.connectTo(client.passive()));
    EXPECT_EQ(client.command("RETR we\\ird.txt").left(4), "125 ");
    EXPECT_EQ(data.readAll(), "weird");
    EXPECT_EQ(client.reply(), "226 Transfer complete.\r\n");

    Connection upload;
    ASSERT_TRUE(upload.connectTo(client.passive()));
    EXPECT_EQ(client.command("STOR back\\slash.txt").left(4), "125 ");
    upload.send("uploaded");
    upload.close();
    EXPECT_EQ(client.reply(), "226 Transfer complete.\r\n");
    EXPECT_EQ(readFile(path(QStringLiteral("back\\slash.txt"))), "uploaded");
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("back"))));

    EXPECT_EQ(client.command("MKD new\\folder").left(4), "257 ");
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("new\\folder"))).isDir());
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("new"))));
    EXPECT_EQ(client.command("CWD new\\folder").left(4), "250 ");
    EXPECT_EQ(client.command("PWD"), "257 \"/new\\folder\" succeeded.\r\n");
    EXPECT_EQ(client.command("CWD /").left(4), "250 ");
    EXPECT_EQ(client.command("RNFR we\\ird.txt").left(4), "350 ");
    EXPECT_EQ(client.command("RNTO new\\folder/x\\y.txt").left(4), "250 ");
    EXPECT_EQ(readFile(path(QStringLiteral("new\\folder/x\\y.txt"))), "weird");
    EXPECT_EQ(client.command("DELE new\\folder/x\\y.txt").left(4), "250 ");
    EXPECT_EQ(client.command("RMD new\\folder").left(4), "250 ");
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("new\\folder"))));
    // A backslash is no way out either.
    EXPECT_EQ(client.command("RETR ..\\outside\\secret.txt").left(4), "550 ");
    EXPECT_EQ(client.command("CWD ..\\..").left(4), "550 ");
}

// An upload over an existing file whose data connection ends normally, but
// after which the client sends ABOR, QUIT or another command before the
// server confirmed it (as ftplib does when its source fails, and a client
// that gives up does): the client gave the upload up. It ends with 426, the
// old file stays, and every later command gets its own reply in turn. The
// same while the data connection is still open.
TEST_F(FtpData, UploadGivenUpBeforeItsConfirmationKeepsTheOldFile)
{
    const QByteArray old = randomBytes(4 * 1024 * 1024, 31);
    struct Case
    {
        const char* command;
        bool closeDataFirst;
        const char* replies; // the upload's, then the command's own
    };
    const QByteArray sent = randomBytes(100000, 32);
    // Only ABOR gives an upload up; another command waits for its end and
    // is answered after the upload's own reply (RFC 959).
    const Case cases[] = {
        {"ABOR", true, "426 Connection closed; transfer aborted.\r\n226 ABOR command successful.\r\n"},
        {"ABOR", false, "426 Connection closed; transfer aborted.\r\n226 ABOR command successful.\r\n"},
        {"NOOP", true, "226 Transfer complete.\r\n200 NOOP command successful\r\n"},
        {"QUIT", true,
            "226 Transfer complete.\r\n221- Data traffic for this session was 100000 bytes in 1 "
            "files.\r\n221 "
            "Thank you for using the FTP service.\r\n"},
        {"QUIT", false,
            "226 Transfer complete.\r\n221- Data traffic for this session was 100000 bytes in 1 "
            "files.\r\n221 "
            "Thank you for using the FTP service.\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + (c.closeDataFirst ? " after the data" : " during the data"));
        writeFile(path(QStringLiteral("victim.bin")), old);
        Client client;
        openSession(client);
        Connection data;
        ASSERT_TRUE(data.connectTo(client.passive()));
        EXPECT_EQ(client.command("STOR victim.bin").left(4), "125 ");
        data.send(sent);
        if (c.closeDataFirst)
            data.close();
        ASSERT_TRUE(client.send(QByteArray(c.command) + "\r\n"));
        if (!c.closeDataFirst) {
            QThread::msleep(100);
            data.close();
        }
        const bool aborted = QByteArray(c.command) == "ABOR";
        QByteArray replies = client.reply();
        replies += client.reply();
        EXPECT_EQ(replies, c.replies);
        if (QByteArray(c.command) == "QUIT") {
            EXPECT_TRUE(client.waitClosed());
        } else {
            EXPECT_EQ(client.command("NOOP"), "200 NOOP command successful\r\n");
            EXPECT_EQ(client.command("ABOR"), "225 No transfer to abort.\r\n");
        }
        EXPECT_TRUE(readFile(path(QStringLiteral("victim.bin"))) == (aborted ? old : sent));
        EXPECT_TRUE(testsupport::waitFor([&] { return temporaryUploads(m_root).isEmpty(); }, 10000));
    }

    // ABOR sent as a client sends it: Telnet IP and Synch first, the Synch as
    // urgent data; a download it stops ends with 426, then ABOR is answered.
    writeFile(path(QStringLiteral("big.bin")), randomBytes(32 * 1024 * 1024, 33));
    Client client;
    openSession(client);
    Connection download;
    ASSERT_TRUE(download.connectTo(client.passive()));
    EXPECT_EQ(client.command("RETR big.bin").left(4), "125 ");
    download.readSome(1);
    ASSERT_TRUE(client.sendUrgent("\xff\xf4\xff\xf2", "ABOR\r\n"));
    EXPECT_EQ(client.reply(), "426 Connection closed; transfer aborted.\r\n");
    EXPECT_EQ(client.reply(), "226 ABOR command successful.\r\n");
    EXPECT_EQ(client.command("NOOP"), "200 NOOP command successful\r\n");
}

// A restart offset goes no further than the end of the file: past it, STOR,
// APPE and RETR are refused and nothing is written; up to it they run.
TEST_F(FtpData, RestartOffsetsStayWithinTheFile)
{
    writeFile(path(QStringLiteral("a.bin")), QByteArray(1000, 'a'));
    Client client;
    openSession(client);
    struct Case
    {
        const char* offset;
        const char* command;
        const char* reply;
    };
    const Case refused[] = {
        {"17000000000000", "STOR huge.bin", "554 "},
        {"1", "STOR fresh.bin", "554 "},
        {"1001", "STOR a.bin", "554 "},
        {"1001", "APPE a.bin", "554 "},
        {"1001", "RETR a.bin", "554 "},
    };
    for (const Case& c : refused) {
        EXPECT_EQ(client.command(QByteArray("REST ") + c.offset).left(4), "350 ");
        EXPECT_EQ(client.command(c.command).left(4), c.reply) << c.offset << ' ' << c.command;
    }
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("huge.bin"))));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("fresh.bin"))));
    EXPECT_EQ(QFileInfo(path(QStringLiteral("a.bin"))).size(), 1000);
    // A refused offset is used up: the next transfer starts at 0.
    Connection whole;
    ASSERT_TRUE(whole.connectTo(client.passive()));
    EXPECT_EQ(client.command("RETR a.bin").left(4), "125 ");
    EXPECT_EQ(whole.readAll().size(), 1000);
    EXPECT_EQ(client.reply(), "226 Transfer complete.\r\n");

    Connection tail;
    ASSERT_TRUE(tail.connectTo(client.passive()));
    EXPECT_EQ(client.command("REST 1000").left(4), "350 ");
    EXPECT_EQ(client.command("RETR a.bin").left(4), "125 ");
    EXPECT_EQ(tail.readAll(), QByteArray());
    EXPECT_EQ(client.reply(), "226 Transfer complete.\r\n");

    // STOR goes on only from what an interrupted upload of the name left,
    // never from the old file, which would mix the two; REST 0 is a new upload.
    EXPECT_EQ(client.command("REST 1000").left(4), "350 ");
    EXPECT_EQ(client.command("STOR a.bin").left(4), "554 ");
    EXPECT_EQ(QFileInfo(path(QStringLiteral("a.bin"))).size(), 1000);
    Connection broken;
    ASSERT_TRUE(broken.connectTo(client.passive()));
    EXPECT_EQ(client.command("REST 0").left(4), "350 ");
    EXPECT_EQ(client.command("STOR a.bin").left(4), "125 ");
    // STAT counts what arrived, also while it waits in the connection for
    // more before the transfer takes it (here it already waits for it).
    QThread::msleep(200);
    broken.send(QByteArray(600, 'n'));
    ASSERT_TRUE(testsupport::waitFor([&] { return client.command("STAT").contains(" 600 bytes"); }, 30000));
    broken.reset();
    EXPECT_EQ(client.reply(), "426 Connection closed; transfer aborted.\r\n");
    EXPECT_EQ(readFile(path(QStringLiteral("a.bin"))), QByteArray(1000, 'a'));
    // What arrived is what a resuming client is told, and where it goes on.
    EXPECT_EQ(client.command("SIZE a.bin"), "213 600\r\n");
    EXPECT_EQ(client.command("REST 601").left(4), "350 ");
    EXPECT_EQ(client.command("STOR a.bin").left(4), "554 ");
    Connection resume;
    ASSERT_TRUE(resume.connectTo(client.passive()));
    EXPECT_EQ(client.command("REST 500").left(4), "350 ");
    EXPECT_EQ(client.command("STOR a.bin").left(4), "125 ");
    resume.send("bc");
    resume.close();
    EXPECT_EQ(client.reply(), "226 Transfer complete.\r\n");
    EXPECT_EQ(readFile(path(QStringLiteral("a.bin"))), QByteArray(500, 'n') + "bc");
    EXPECT_EQ(client.command("SIZE a.bin"), "213 502\r\n");
    // The file an upload replaced is removed after the client is answered.
    EXPECT_TRUE(testsupport::waitFor([&] { return temporaryUploads(m_root).isEmpty(); }));
}

// RETR of a named pipe (which no one writes) or another file that is not a
// regular one is refused at once; the server goes on serving.
TEST_F(FtpData, RetrieveOnlyRegularFiles)
{
    ASSERT_EQ(::mkfifo(QFile::encodeName(path(QStringLiteral("pipe"))).constData(), 0644), 0);
    ASSERT_TRUE(QFile::link(QStringLiteral("pipe"), path(QStringLiteral("link-to-pipe"))));
    Client client;
    openSession(client);
    for (const char* command : {"RETR pipe", "RETR link-to-pipe"}) {
        ASSERT_TRUE(client.send(QByteArray(command) + "\r\n"));
        EXPECT_EQ(client.reply(10000).left(4), "550 ") << command;
    }
    Client other;
    openSession(other);
    EXPECT_EQ(other.command("NOOP"), "200 NOOP command successful\r\n");
    EXPECT_EQ(client.command("NOOP"), "200 NOOP command successful\r\n");
}

// Placing a finished upload under its name throws: the client is told of a
// local error instead of waiting, the old file stays, nothing hidden is left,
// and the session goes on.
TEST_F(FtpData, UploadWhosePlacingThrowsIsAnsweredAsAFailure)
{
    m_server.stop();
    ASSERT_TRUE(m_server.start(m_root, {}, {QStringLiteral("LD_PRELOAD=" FOLIVANT_THROWING_RENAME)}));
    writeFile(path(QStringLiteral("throw-here.txt")), "old contents");
    Client client;
    openSession(client);
    const quint16 port = client.passive();
    ASSERT_NE(port, 0);
    Connection data;
    ASSERT_TRUE(data.connectTo(port));
    EXPECT_EQ(client.command("STOR throw-here.txt").left(4), "125 ");
    ASSERT_TRUE(data.send("new contents"));
    data.close();
    EXPECT_EQ(client.reply(), "451 Requested action aborted. Local error in processing.\r\n");
    EXPECT_EQ(client.command("NOOP").left(4), "200 ");
    EXPECT_EQ(readFile(path(QStringLiteral("throw-here.txt"))), "old contents");
    EXPECT_TRUE(testsupport::waitFor([&] { return temporaryUploads(m_root).isEmpty(); }));
}
