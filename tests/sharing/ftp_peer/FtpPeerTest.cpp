#include <algorithm>

#include <sys/stat.h>
#include <sys/xattr.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include "FtpPeerSupport.h"
#include "support/TestEnvironment.h"

using namespace ftptest;

namespace {

int openDescriptors(qint64 pid)
{
    return QDir(QStringLiteral("/proc/%1/fd").arg(pid))
        .entryList(QDir::NoDotAndDotDot | QDir::AllEntries)
        .size();
}

} // namespace

// A client killed in the middle of an upload over an existing file: the
// system closes both its connections, and the data connection's orderly end
// is no complete upload, since nobody is left to be told 226. The old file
// stays, and the part that arrived is kept hidden for a resume, one file for
// each name.
TEST_F(FtpPeers, UploadOfAKilledClientKeepsTheOldFile)
{
    const QByteArray old = randomBytes(512 * 1024, 21);
    for (int round = 0; round < 5; ++round) {
        const QString name = QStringLiteral("victim%1.bin").arg(round);
        writeFile(path(name), old);
        QProcess client;
        client.start(
            QStringLiteral("python3"), {script("killed_upload.py"), QString::number(m_server.port()), name});
        QDeadlineTimer deadline(30000);
        while (!client.canReadLine() && client.waitForReadyRead(int(deadline.remainingTime()))) { }
        ASSERT_EQ(client.readLine(), "sent\n") << client.readAllStandardError().constData();
        // Killed once the server has written some of it.
        ASSERT_TRUE(testsupport::waitFor(
            [&] {
                const QStringList parts = temporaryUploads(m_root);
                return std::any_of(parts.begin(), parts.end(), [&](const QString& part) {
                    return QFileInfo(part).fileName().startsWith(QLatin1Char('.') + name + QLatin1Char('.'))
                        && QFileInfo(part).size() > 0;
                });
            },
            30000));
        client.kill();
        client.waitForFinished();
        EXPECT_TRUE(testsupport::waitFor([&] { return keptPartialUploads(m_root).contains(name); }, 10000));
        EXPECT_EQ(temporaryUploads(m_root).size(), round + 1);
        Client next;
        openSession(next);
        EXPECT_EQ(next.command("NOOP"), "200 NOOP command successful\r\n");
        EXPECT_TRUE(readFile(path(name)) == old) << round;
    }
}

// A client killed in the middle of replacing a file (kill -9, rate-limited
// so that it is killed part-way), then resumed as users resume: lftp's
// "put -c" and "mirror -c" and curl's "-C -" end with exactly the new file,
// never the old file's start with the new file's rest. Until then the old
// file stays whole (where the client does not remove it first, as lftp's
// mirror does).
TEST_F(FtpPeers, UploadsResumedAfterAKilledClientAreExact)
{
    const QString local = testsupport::tempFolder() + QStringLiteral("/local");
    QDir().mkpath(local + QStringLiteral("/tree"));
    const QByteArray old = randomBytes(3 * 1024 * 1024, 51);
    const QByteArray fresh = randomBytes(6 * 1024 * 1024, 52);
    writeFile(local + QStringLiteral("/tree/video.bin"), fresh);
    const QString source = local + QStringLiteral("/tree/video.bin");
    const QString lftpLogin
        = QStringLiteral("open -u anonymous,x -p %1 127.0.0.1; set net:max-retries 1; ").arg(m_server.port());
    struct Case
    {
        const char* remote; // the file, in folder "tree" for the mirror
        QStringList killed; // the program and its arguments
        QStringList resumed;
        bool removesOld; // the client removes the old file before its upload
    };
    const Case cases[] = {
        {"video.bin",
            {QStringLiteral("lftp"), QStringLiteral("-c"),
                lftpLogin + QStringLiteral("set net:limit-rate 1000000; put ") + source
                    + QStringLiteral(" -o video.bin")},
            {QStringLiteral("lftp"), QStringLiteral("-c"),
                lftpLogin + QStringLiteral("put -c ") + source + QStringLiteral(" -o video.bin")},
            false},
        {"tree/video.bin",
            {QStringLiteral("lftp"), QStringLiteral("-c"),
                lftpLogin + QStringLiteral("set net:limit-rate 1000000; mirror -R ") + local
                    + QStringLiteral("/tree tree")},
            {QStringLiteral("lftp"), QStringLiteral("-c"),
                lftpLogin + QStringLiteral("mirror -R -c ") + local + QStringLiteral("/tree tree")},
            true},
        {"curl.bin",
            {QStringLiteral("curl"), QStringLiteral("-sS"), QStringLiteral("--limit-rate"),
                QStringLiteral("1M"), QStringLiteral("-T"), source, url(QStringLiteral("curl.bin"))},
            {QStringLiteral("curl"), QStringLiteral("-sS"), QStringLiteral("-C"), QStringLiteral("-"),
                QStringLiteral("-T"), source, url(QStringLiteral("curl.bin"))},
            false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resumed.join(QLatin1Char(' ')).toStdString());
        const QString remote = path(QLatin1String(c.remote));
        const QString folder = QFileInfo(remote).path();
        QDir().mkpath(folder);
        writeFile(remote, old);
        QProcess client;
        client.start(c.killed.first(), c.killed.mid(1));
        ASSERT_TRUE(client.waitForStarted());
        // Killed once a good part has arrived, at once, as kill -9 does.
        ASSERT_TRUE(testsupport::waitFor(
            [&] {
                const QStringList parts = temporaryUploads(folder);
                return parts.size() == 1 && QFileInfo(parts.first()).size() > 1024 * 1024;
            },
            60000));
        client.kill();
        client.waitForFinished();
        ASSERT_TRUE(testsupport::waitFor(
            [&] { return keptPartialUploads(folder) == QStringList {QFileInfo(remote).fileName()}; }, 30000));
        if (!c.removesOld)
            EXPECT_TRUE(readFile(remote) == old);

        const PeerRun resumed = run(c.resumed.first(), c.resumed.mid(1));
        EXPECT_EQ(resumed.exitCode, 0) << resumed.err.constData();
        EXPECT_EQ(QFileInfo(remote).size(), fresh.size());
        EXPECT_TRUE(readFile(remote) == fresh);
        EXPECT_TRUE(temporaryUploads(folder).isEmpty());
    }
}

// ftplib's own way of giving up an upload whose source failed: the data
// connection closed in order, then ABOR. The old file stays, the upload ends
// with 426 and ABOR's 226 follows, and replies stay in step.
TEST_F(FtpPeers, UploadAbortedByFtplibKeepsTheOldFile)
{
    const QByteArray old = randomBytes(4 * 1024 * 1024, 22);
    for (int round = 0; round < 3; ++round) {
        writeFile(path(QStringLiteral("victim.bin")), old);
        const PeerRun result = run(QStringLiteral("python3"),
            {script("aborted_upload.py"), QString::number(m_server.port()), QStringLiteral("victim.bin")});
        EXPECT_EQ(result.out, "426\n226\n200\n") << round << result.err.constData();
        EXPECT_TRUE(readFile(path(QStringLiteral("victim.bin"))) == old) << round;
        EXPECT_TRUE(testsupport::waitFor([&] { return temporaryUploads(m_root).isEmpty(); }, 10000));
    }
}

TEST_F(FtpPeers, PythonFtplibPassiveAndActive)
{
    for (const char* mode : {"passive", "active"}) {
        const PeerRun result = run(QStringLiteral("python3"),
            {script("ftp_session.py"), QString::number(m_server.port()), QLatin1String(mode),
                QLatin1String(mode)});
        EXPECT_EQ(result.out, "ok\n") << mode << result.err.constData();
        EXPECT_EQ(readFile(path(QLatin1String(mode) + QStringLiteral("/keep.txt"))), "keep");
        EXPECT_EQ(readFile(path(QLatin1String(mode) + QStringLiteral("/Ordner é/Grüße 2.txt"))), "hallo");
        EXPECT_FALSE(QFile::exists(path(QLatin1String(mode) + QStringLiteral("/moved.bin"))));
    }
    EXPECT_TRUE(temporaryUploads(m_root).isEmpty());
}

TEST_F(FtpPeers, Curl)
{
    const QString local = testsupport::tempFolder() + QStringLiteral("/local");
    QDir().mkpath(local);
    const QByteArray content = randomBytes(2 * 1024 * 1024 + 5, 21);
    writeFile(local + QStringLiteral("/up.bin"), content);

    // Upload and download, passive and active.
    EXPECT_EQ(curl({QStringLiteral("-T"), local + QStringLiteral("/up.bin"), url(QStringLiteral("up.bin"))})
                  .exitCode,
        0);
    EXPECT_EQ(readFile(path(QStringLiteral("up.bin"))), content);
    EXPECT_EQ(curl({QStringLiteral("-P"), QStringLiteral("-"), QStringLiteral("-T"),
                       local + QStringLiteral("/up.bin"), url(QStringLiteral("active.bin"))})
                  .exitCode,
        0);
    EXPECT_EQ(readFile(path(QStringLiteral("active.bin"))), content);
    EXPECT_EQ(
        curl({QStringLiteral("-P"), QStringLiteral("-"), url(QStringLiteral("active.bin"))}).out, content);
    EXPECT_EQ(curl({url(QStringLiteral("up.bin"))}).out, content);

    // Resumed both ways.
    writeFile(path(QStringLiteral("half.bin")), content.left(1000000));
    EXPECT_EQ(curl({QStringLiteral("-C"), QStringLiteral("-"), QStringLiteral("-T"),
                       local + QStringLiteral("/up.bin"), url(QStringLiteral("half.bin"))})
                  .exitCode,
        0);
    EXPECT_EQ(readFile(path(QStringLiteral("half.bin"))), content);
    writeFile(local + QStringLiteral("/partial.bin"), content.left(777777));
    EXPECT_EQ(curl({QStringLiteral("-C"), QStringLiteral("-"), QStringLiteral("-o"),
                       local + QStringLiteral("/partial.bin"), url(QStringLiteral("up.bin"))})
                  .exitCode,
        0);
    EXPECT_EQ(readFile(local + QStringLiteral("/partial.bin")), content);

    // Folders made on the way, a rename by quoted commands, a name list.
    EXPECT_EQ(curl({QStringLiteral("--ftp-create-dirs"), QStringLiteral("-T"),
                       local + QStringLiteral("/up.bin"), url(QStringLiteral("new/deeper/up.bin"))})
                  .exitCode,
        0);
    EXPECT_EQ(readFile(path(QStringLiteral("new/deeper/up.bin"))), content);
    EXPECT_EQ(curl({QStringLiteral("-Q"), QStringLiteral("RNFR up.bin"), QStringLiteral("-Q"),
                       QStringLiteral("RNTO renamed.bin"), url()})
                  .exitCode,
        0);
    EXPECT_EQ(readFile(path(QStringLiteral("renamed.bin"))), content);
    QList<QByteArray> names = curl({QStringLiteral("--list-only"), url()}).out.split('\n');
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (QList<QByteArray> {"", "active.bin", "half.bin", "new", "renamed.bin"}));
    EXPECT_TRUE(temporaryUploads(m_root).isEmpty());
}

// A file a client replaces keeps what it had beyond its bytes, as a save in
// the application does: its mode and its extended attributes. One with other
// names (hard links) is refused, so that they all keep showing one file.
TEST_F(FtpPeers, ReplacedFileKeepsItsModeAndAttributes)
{
    const QString local = testsupport::tempFolder() + QStringLiteral("/local");
    QDir().mkpath(local);
    writeFile(local + QStringLiteral("/new.txt"), "new contents");
    writeFile(path(QStringLiteral("linked.txt")), "old");
    ASSERT_EQ(::link(QFile::encodeName(path(QStringLiteral("linked.txt"))).constData(),
                  QFile::encodeName(path(QStringLiteral("other name.txt"))).constData()),
        0);
    EXPECT_NE(
        curl({QStringLiteral("-T"), local + QStringLiteral("/new.txt"), url(QStringLiteral("linked.txt"))})
            .exitCode,
        0);
    EXPECT_EQ(readFile(path(QStringLiteral("linked.txt"))), "old");
    EXPECT_EQ(readFile(path(QStringLiteral("other name.txt"))), "old");

    const QByteArray replaced = QFile::encodeName(path(QStringLiteral("private.txt")));
    writeFile(path(QStringLiteral("private.txt")), "old");
    ASSERT_EQ(::chmod(replaced.constData(), 0640), 0);
    if (::setxattr(replaced.constData(), "user.origin", "kept", 4, 0) != 0)
        GTEST_SKIP() << "no user attributes on this file system";

    EXPECT_EQ(
        curl({QStringLiteral("-T"), local + QStringLiteral("/new.txt"), url(QStringLiteral("private.txt"))})
            .exitCode,
        0);
    EXPECT_EQ(readFile(path(QStringLiteral("private.txt"))), "new contents");
    struct stat st = {};
    ASSERT_EQ(::stat(replaced.constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640);
    char value[16] = {};
    EXPECT_EQ(::getxattr(replaced.constData(), "user.origin", value, sizeof value), 4);
    EXPECT_STREQ(value, "kept");
    EXPECT_TRUE(temporaryUploads(m_root).isEmpty());
}

// A document deleted, renamed or moved by a client takes its companions
// (thumbnail, sheet formatting, plain-text copy of rich text) along, as in
// the folder browser; a plain-text copy another rich-text document still
// shares stays, and a companion the new name's kind has none of goes.
TEST_F(FtpPeers, DeletesAndRenamesTakeTheCompanionsAlong)
{
    QDir().mkpath(path(QStringLiteral("Folder")));
    const QStringList made = {"New Document.rtf", ".New Document.txt", ".New Document.rtf.thumbnail",
        "Shared.rtf", "Shared.RTA", ".Shared.txt", "Sheet.CSV", ".Sheet.CSV.metadata", ".Sheet.CSV.thumbnail",
        "Letter.rtf", ".Letter.txt", "Report.RTF", ".Report.txt", "photo.png", ".photo.png.thumbnail"};
    for (const QString& name : made)
        writeFile(path(name), name.toUtf8());

    const PeerRun result = run(QStringLiteral("python3"),
        {script("delete_and_rename.py"), QString::number(m_server.port()), "delete", "New Document.rtf",
            "delete", "Shared.rtf", "rename", "Sheet.CSV", "Budget.csv", "rename", "Letter.rtf",
            "Folder/Letter.rtf", "rename", "Report.RTF", "Report.md", "delete", "photo.png"});
    ASSERT_EQ(result.out, "ok\n") << result.err.constData();

    const struct
    {
        const char* name;
        const char* content; // nullptr: gone
    } expected[] = {
        {".New Document.txt", nullptr},
        {".New Document.rtf.thumbnail", nullptr},
        {".Shared.txt", ".Shared.txt"},
        {".Sheet.CSV.metadata", nullptr},
        {".Sheet.CSV.thumbnail", nullptr},
        {".Budget.csv.metadata", ".Sheet.CSV.metadata"},
        {".Budget.csv.thumbnail", ".Sheet.CSV.thumbnail"},
        {".Letter.txt", nullptr},
        {"Folder/.Letter.txt", ".Letter.txt"},
        {".Report.txt", nullptr},
        {".Report.md.txt", nullptr},
        {".photo.png.thumbnail", nullptr},
    };
    for (const auto& item : expected) {
        const QString file = path(QString::fromUtf8(item.name));
        if (item.content)
            EXPECT_EQ(readFile(file), item.content) << item.name;
        else
            EXPECT_FALSE(QFileInfo::exists(file)) << item.name;
    }
}

TEST_F(FtpPeers, LftpMirrorBothWays)
{
    const QString source = testsupport::tempFolder() + QStringLiteral("/source");
    for (const QString& folder : {QStringLiteral("a/b/c"), QStringLiteral("empty"), QStringLiteral("sp ace")})
        QDir().mkpath(source + QLatin1Char('/') + folder);
    writeFile(source + QStringLiteral("/top.txt"), "top");
    writeFile(source + QStringLiteral("/a/b/c/deep.bin"), randomBytes(1500000, 31));
    writeFile(source + QStringLiteral("/sp ace/ünï.txt"), "unicode");
    writeFile(source + QStringLiteral("/a/zero"), QByteArray());
    const QString lftpSettings = QStringLiteral(
        "set ftp:sync-mode off; set net:max-retries 1; set net:timeout 20; set cmd:fail-exit yes; ");

    const PeerRun up = run(QStringLiteral("lftp"),
        {QStringLiteral("-u"), QStringLiteral("anonymous,x"), QStringLiteral("-p"),
            QString::number(m_server.port()), QStringLiteral("-e"),
            lftpSettings + QStringLiteral("mirror -R %1 /copy; exit").arg(source),
            QStringLiteral("127.0.0.1")});
    EXPECT_EQ(up.exitCode, 0) << up.err.constData();
    const PeerRun upDiff
        = run(QStringLiteral("diff"), {QStringLiteral("-r"), source, path(QStringLiteral("copy"))});
    EXPECT_EQ(upDiff.exitCode, 0) << upDiff.out.constData();

    const QString back = testsupport::tempFolder() + QStringLiteral("/back");
    const PeerRun down = run(QStringLiteral("lftp"),
        {QStringLiteral("-u"), QStringLiteral("anonymous,x"), QStringLiteral("-p"),
            QString::number(m_server.port()), QStringLiteral("-e"),
            lftpSettings + QStringLiteral("mirror /copy %1; exit").arg(back), QStringLiteral("127.0.0.1")});
    EXPECT_EQ(down.exitCode, 0) << down.err.constData();
    const PeerRun downDiff = run(QStringLiteral("diff"), {QStringLiteral("-r"), source, back});
    EXPECT_EQ(downDiff.exitCode, 0) << downDiff.out.constData();
    EXPECT_TRUE(temporaryUploads(m_root).isEmpty());
}

// Many sessions at once, each with its own file both ways in both modes; then
// every descriptor the sessions took is given back.
TEST_F(FtpPeers, FiftySessionsAtOnce)
{
    // A transfer and a listing first, so that what the server makes once (the
    // transfer and listing threads) is in the count before.
    writeFile(path(QStringLiteral("warm-up")), "x");
    Client client;
    openSession(client);
    Connection data;
    ASSERT_TRUE(data.connectTo(client.passive()));
    EXPECT_EQ(client.command("RETR warm-up").left(4), "125 ");
    EXPECT_EQ(data.readAll(), "x");
    EXPECT_EQ(client.reply(), "226 Transfer complete.\r\n");
    Connection listing;
    ASSERT_TRUE(listing.connectTo(client.passive()));
    EXPECT_EQ(client.command("LIST").left(4), "125 ");
    EXPECT_FALSE(listing.readAll().isEmpty());
    EXPECT_EQ(client.reply(), "226 Transfer complete.\r\n");
    client.command("QUIT");
    ASSERT_TRUE(client.waitClosed());
    QFile::remove(path(QStringLiteral("warm-up")));
    QThread::msleep(200);
    const int before = openDescriptors(m_server.pid());
    const PeerRun load = run(QStringLiteral("python3"),
        {script("ftp_load.py"), QString::number(m_server.port()), QStringLiteral("50"), QStringLiteral("8")});
    EXPECT_EQ(load.out, "ok\n") << load.out.constData() << load.err.constData();
    EXPECT_EQ(QDir(m_root).entryList(QDir::Files).size(), 100);
    EXPECT_TRUE(temporaryUploads(m_root).isEmpty());
    EXPECT_TRUE(testsupport::waitFor([&] { return openDescriptors(m_server.pid()) == before; }, 10000))
        << before << " before, " << openDescriptors(m_server.pid()) << " after";
}

// IPv4 clients of a dual-stack listener come as IPv4-mapped addresses: they
// still pass the checks of PASV and PORT, which compare normalised addresses.
TEST_F(FtpPeers, MappedAddressesOfADualStackListener)
{
    m_server.stop();
    ASSERT_TRUE(m_server.start(m_root, {QStringLiteral("--address"), QStringLiteral("::ffff:127.0.0.1")}));
    for (const char* mode : {"passive", "active"}) {
        const PeerRun result = run(QStringLiteral("python3"),
            {script("ftp_session.py"), QString::number(m_server.port()), QLatin1String(mode),
                QLatin1String(mode)});
        EXPECT_EQ(result.out, "ok\n") << mode << result.err.constData();
    }
}

TEST_F(FtpPeers, Ipv6Session)
{
    m_server.stop();
    if (!m_server.start(m_root, {QStringLiteral("--address"), QStringLiteral("::1")}))
        GTEST_SKIP() << "no IPv6 loopback here";
    const PeerRun result
        = run(QStringLiteral("python3"), {script("ipv6_session.py"), QString::number(m_server.port())});
    EXPECT_EQ(result.out, "ok\n") << result.err.constData();
    EXPECT_EQ(readFile(path(QStringLiteral("six.txt"))), "over six");
}

// Without the privilege to bind port 21 the server listens on 2121.
TEST(FtpPort, PrivilegedPortFallsBackTo2121)
{
    const QString skip = testsupport::privilegedPortSkipReason(21, 2121);
    if (!skip.isEmpty())
        GTEST_SKIP() << skip.toStdString();
    QByteArray errors;
    const QByteArray line = testsupport::firstLineAsOrdinaryUser(
        {QStringLiteral(FOLIVANT_SERVE_FTP), QStringLiteral("--root"), testsupport::tempFolder(),
            QStringLiteral("--port"), QStringLiteral("21"), QStringLiteral("--stdin")},
        &errors);
    EXPECT_EQ(line, "listening on 2121") << errors.constData();
}
