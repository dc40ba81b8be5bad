#include <algorithm>

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include "FtpPeerSupport.h"
#include "document/Document.h"
#include "foundation/HiddenTemporary.h"
#include "spreadsheet/Spreadsheet.h"
#include "support/SmallFileSystem.h"
#include "support/TestEnvironment.h"

using namespace ftptest;

namespace {

QStringList hiddenNames(const QString& folder)
{
    QStringList names;
    for (const QString& name : QDir(folder).entryList(QDir::Hidden | QDir::Files | QDir::NoDotAndDotDot)) {
        if (name.startsWith(QLatin1Char('.')))
            names.append(name);
    }
    return names;
}

} // namespace

// Restarts the server under strace with one fault; false (the test skipped)
// where strace is missing or may not trace.
#define RESTART_WITH_FAULT(inject)                                                                           \
    do {                                                                                                     \
        const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));                     \
        if (strace.isEmpty())                                                                                \
            GTEST_SKIP() << "strace is not installed";                                                       \
        m_server.stop();                                                                                     \
        m_server.setWrapper({strace, QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"),      \
            QStringLiteral("/dev/null"), QStringLiteral("-e"), QStringLiteral(inject),                       \
            QStringLiteral("--")});                                                                          \
        if (!m_server.start(m_root))                                                                         \
            GTEST_SKIP() << "strace may not trace here";                                                     \
    } while (false)

// RMD removes only an empty folder: a client's mistaken RMD never takes the
// files in it. What no listing shows (companions, stale temporaries) does not
// make a folder non-empty, and goes with it.
TEST_F(FtpPeers, RemoveDirectoryOnlyWhenEmpty)
{
    const QString local = testsupport::tempFolder() + QStringLiteral("/holiday.jpg");
    writeFile(local, "photo");
    EXPECT_EQ(curl({QStringLiteral("--ftp-create-dirs"), QStringLiteral("-T"), local,
                       url(QStringLiteral("Photos/holiday.jpg"))})
                  .exitCode,
        0);
    const PeerRun refused = curl({QStringLiteral("-Q"), QStringLiteral("RMD Photos"), url()});
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_TRUE(refused.err.contains("550")) << refused.err.constData();
    EXPECT_EQ(readFile(path(QStringLiteral("Photos/holiday.jpg"))), "photo");

    // lftp removes the tree itself, file by file.
    const PeerRun removed = lftp(QStringLiteral("set cmd:fail-exit yes; rm -r Photos"), 60000);
    EXPECT_EQ(removed.exitCode, 0) << removed.err.constData();
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("Photos"))));

    // Only the program's own hidden files: empty for the client.
    QDir(m_root).mkpath(QStringLiteral("Shadows"));
    writeFile(path(QStringLiteral("Shadows/.gone.png.thumbnail")), "t");
    writeFile(path(QStringLiteral("Shadows/.gone.csv.metadata")), "m");
    writeFile(path(QStringLiteral("Shadows/.gone.csv.999999999-0badcafe.part")), "stale");
    EXPECT_EQ(curl({QStringLiteral("-Q"), QStringLiteral("RMD Shadows"), url()}).exitCode, 0);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("Shadows"))));

    // A user's own hidden file is content.
    QDir(m_root).mkpath(QStringLiteral("Dotted"));
    writeFile(path(QStringLiteral("Dotted/.profile")), "mine");
    EXPECT_NE(curl({QStringLiteral("-Q"), QStringLiteral("RMD Dotted"), url()}).exitCode, 0);
    EXPECT_EQ(readFile(path(QStringLiteral("Dotted/.profile"))), "mine");
}

// A name is taken exactly as sent: leading and trailing spaces belong to it.
TEST_F(FtpPeers, NamesKeepTheirSpaces)
{
    const PeerRun result = run(QStringLiteral("python3"),
        {script("commands_session.py"), QString::number(m_server.port()), "names"});
    EXPECT_EQ(result.out,
        "' lead.txt' lead\n'trail.txt ' trail\n'x' plain\n'x ' spaced\n"
        "[' lead.txt', 'trail.txt ', 'x', 'x ']\n")
        << result.err.constData();
    EXPECT_EQ(readFile(path(QStringLiteral("x"))), "plain");
    EXPECT_EQ(readFile(path(QStringLiteral("x "))), "spaced");
}

// A missing file is a permanent failure (550): lftp with its default
// settings gives up at once instead of retrying for ever, also in a mirror.
TEST_F(FtpPeers, MissingFileIsNoTransientFailure)
{
    QElapsedTimer timer;
    timer.start();
    const PeerRun get = lftp(
        QStringLiteral("set cmd:fail-exit yes; get -O %1 missing.txt").arg(testsupport::tempFolder()), 30000);
    EXPECT_EQ(get.exitCode, 1) << get.err.constData();
    EXPECT_TRUE(get.err.contains("550")) << get.err.constData();
    EXPECT_LT(timer.elapsed(), 20000);

    QDir(m_root).mkpath(QStringLiteral("folder"));
    const PeerRun folder
        = curl({url(QStringLiteral("folder"))}); // RETR of a folder: curl sees 550 as "file not found"
    EXPECT_EQ(folder.exitCode, 78) << folder.err.constData();
}

// An upload in progress is nobody else's: no listing shows its temporary and
// no command of another session reaches it, so the uploader's file holds its
// bytes and nothing else.
TEST_F(FtpPeers, UploadTemporariesArePrivate)
{
    const PeerRun result = run(QStringLiteral("python3"),
        {script("commands_session.py"), QString::number(m_server.port()), "foreign", m_root});
    EXPECT_EQ(result.out, "listed False\nAPPE 550\nSTOR 550\nRETR 550\nSIZE 550\nDELE 550\nSTOR 226\n")
        << result.err.constData();
    EXPECT_EQ(readFile(path(QStringLiteral("shared.bin"))), QByteArray(2 * 1024 * 1024 + 100, 'u'));
    EXPECT_TRUE(testsupport::waitFor([&] { return temporaryUploads(m_root).isEmpty(); }, 10000));
}

// Dot-files are hidden from LIST and NLST alike unless asked for with -a;
// the program's own hidden files never show. lftp's mirror then sees the
// same folder twice and sends nothing the second time.
TEST_F(FtpPeers, DotFilesAgreeInEveryListing)
{
    writeFile(path(QStringLiteral("shown.txt")), "s");
    writeFile(path(QStringLiteral(".profile")), "p");
    writeFile(path(QStringLiteral(".shown.txt.thumbnail")), "t");
    writeFile(path(QStringLiteral(".shown.txt.4242-0badcafe.part")), "u");
    const struct
    {
        const char* command;
        QList<QByteArray> names;
    } cases[] = {
        {"NLST", {"shown.txt"}},
        {"NLST -a", {".profile", "shown.txt"}},
        {"LIST", {"shown.txt"}},
        {"LIST -a", {".profile", "shown.txt"}},
        {"LIST -la", {".profile", "shown.txt"}},
    };
    for (const auto& item : cases) {
        const PeerRun listed = curl({QStringLiteral("-X"), QLatin1String(item.command), url()});
        QList<QByteArray> names;
        for (QByteArray line : listed.out.split('\n')) {
            line = line.trimmed();
            if (!line.isEmpty())
                names.append(line.mid(line.lastIndexOf(' ') + 1));
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, item.names) << item.command << listed.out.constData();
    }

    const QString source = testsupport::tempFolder() + QStringLiteral("/mirror-source");
    QDir().mkpath(source);
    writeFile(source + QStringLiteral("/.config"), "c");
    writeFile(source + QStringLiteral("/plain.txt"), "p");
    const QString mirror
        = QStringLiteral("set ftp:list-options -a; mirror -R --no-perms -v %1 /up").arg(source);
    EXPECT_EQ(lftp(mirror).exitCode, 0);
    EXPECT_EQ(readFile(path(QStringLiteral("up/.config"))), "c");
    const PeerRun again = lftp(mirror);
    EXPECT_FALSE(again.out.contains("Transferring")) << again.out.constData();
}

// NOOP (a keep-alive), STAT and QUIT sent while an upload's data flows leave
// it running: STAT answers with its progress at once, NOOP and QUIT after
// the upload's 226.
TEST_F(FtpPeers, CommandsDuringAnUploadWaitForIt)
{
    const PeerRun result = run(QStringLiteral("python3"),
        {script("commands_session.py"), QString::number(m_server.port()), "keepalive"});
    EXPECT_EQ(result.out, "STAT 213 \nSTOR 226\nNOOP 200\nSTOR 226\nQUIT 221\n") << result.err.constData();
    EXPECT_EQ(readFile(path(QStringLiteral("kept.bin"))), QByteArray(100000, 'a') + QByteArray(100000, 'b'));
    EXPECT_EQ(readFile(path(QStringLiteral("quit.bin"))), QByteArray(100000, 'c') + QByteArray(100000, 'd'));
}

// Replies that tell the client what happened: a full disk is 452 and keeps
// the old file; SIZE of a folder, a name list of one file, the year of an
// old file, a listing without an empty first line.
TEST_F(FtpPeers, RepliesSayWhatHappened)
{
    testsupport::SmallFileSystem small(QStringLiteral("small"), 4 * 1024 * 1024);
    if (small.skipReason().isEmpty()) {
        m_server.stop();
        writeFile(small.filePath(QStringLiteral("doc.bin")), "old");
        ASSERT_TRUE(m_server.start(small.path()));
        const PeerRun full = run(QStringLiteral("python3"),
            {script("commands_session.py"), QString::number(m_server.port()), "full", "8000000"});
        EXPECT_EQ(full.out, "452\n") << full.err.constData();
        EXPECT_EQ(readFile(small.filePath(QStringLiteral("doc.bin"))), "old");
        EXPECT_TRUE(testsupport::waitFor([&] { return hiddenNames(small.path()).isEmpty(); }, 10000))
            << hiddenNames(small.path()).join(QLatin1Char(' ')).toStdString();
        m_server.stop();
        ASSERT_TRUE(m_server.start(m_root));
    }

    QDir(m_root).mkpath(QStringLiteral("folder"));
    writeFile(path(QStringLiteral("old.txt")), "o");
    const QDateTime when(QDate(2019, 5, 4), QTime(10, 0));
    QFile file(path(QStringLiteral("old.txt")));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
    file.close();

    Client client;
    openSession(client);
    EXPECT_EQ(client.command("SIZE folder").left(4), "550 ");
    EXPECT_EQ(client.command("SIZE old.txt"), "213 1\r\n");
    const PeerRun one = curl({QStringLiteral("-X"), QStringLiteral("NLST old.txt"), url()});
    EXPECT_EQ(one.out.trimmed(), "old.txt") << one.err.constData();
    const PeerRun listing = curl({url()});
    EXPECT_FALSE(listing.out.startsWith("\r\n")) << listing.out.constData();
    EXPECT_TRUE(listing.out.contains(" May 04  2019 old.txt")) << listing.out.constData();
}

// A folder that cannot be read completely (readdir failing now and then,
// by libfiu) is never listed as complete: a listing is whole with 226 or
// answered 451, so a mirroring client never takes missing files for deleted.
TEST_F(FtpPeers, ListingThatFailsPartWayIsNoListing)
{
    if (QStandardPaths::findExecutable(QStringLiteral("fiu-run")).isEmpty())
        GTEST_SKIP() << "fiu-run is not installed";
    for (int i = 0; i < 40; ++i)
        writeFile(path(QStringLiteral("file%1.txt").arg(i)), "x");
    m_server.stop();
    const QString fifo = testsupport::tempFolder() + QStringLiteral("/fiu");
    m_server.setWrapper({QStringLiteral("fiu-run"), QStringLiteral("-x"), QStringLiteral("-f"), fifo});
    ASSERT_TRUE(m_server.start(m_root));
    // Enabled once the server runs, so that its start is not disturbed.
    ASSERT_EQ(run(QStringLiteral("fiu-ctrl"),
                  {QStringLiteral("-f"), fifo, QStringLiteral("-c"),
                      QStringLiteral("enable_random name=posix/io/dir/readdir,probability=0.05"),
                      QString::number(m_server.pid())})
                  .exitCode,
        0);
    const PeerRun result
        = run(QStringLiteral("python3"), {script("listings.py"), QString::number(m_server.port()), "40"});
    int whole = 0;
    int failed = 0;
    for (const QByteArray& line : result.out.split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() != 3)
            continue;
        if (words.at(1) == "226") {
            EXPECT_EQ(words.at(2), "40") << line.constData();
            ++whole;
        } else {
            EXPECT_EQ(words.at(1), "451") << line.constData();
            ++failed;
        }
    }
    EXPECT_EQ(whole + failed, 40) << result.out.constData() << result.err.constData();
    EXPECT_GT(failed, 0);
}

// An upload that cannot be flushed to the disk (fsync failing, by libfiu)
// never takes the name: the client is told and the old file stays whole.
TEST_F(FtpPeers, UploadThatCannotReachTheDiskKeepsTheOldFile)
{
    if (QStandardPaths::findExecutable(QStringLiteral("fiu-run")).isEmpty())
        GTEST_SKIP() << "fiu-run is not installed";
    writeFile(path(QStringLiteral("report.txt")), "old report");
    const QString local = testsupport::tempFolder() + QStringLiteral("/report.txt");
    writeFile(local, "new report");
    m_server.stop();
    const QString fifo = testsupport::tempFolder() + QStringLiteral("/fiu");
    m_server.setWrapper({QStringLiteral("fiu-run"), QStringLiteral("-x"), QStringLiteral("-f"), fifo});
    ASSERT_TRUE(m_server.start(m_root));
    for (const char* call : {"posix/io/sync/fsync", "posix/io/sync/fdatasync"}) {
        ASSERT_EQ(run(QStringLiteral("fiu-ctrl"),
                      {QStringLiteral("-f"), fifo, QStringLiteral("-c"),
                          QStringLiteral("enable name=%1").arg(QLatin1String(call)),
                          QString::number(m_server.pid())})
                      .exitCode,
            0);
    }
    EXPECT_NE(curl({QStringLiteral("-T"), local, url(QStringLiteral("report.txt"))}).exitCode, 0);
    EXPECT_EQ(readFile(path(QStringLiteral("report.txt"))), "old report");
    EXPECT_EQ(hiddenNames(m_root), QStringList());
}

// A server killed in the middle of an upload leaves the part it received
// under the one name every temporary has, so that the sweep of stale
// temporaries (run when a folder is shown) removes it; the old file stays.
TEST_F(FtpPeers, KilledServerLeavesOnlyASweptTemporary)
{
    const QByteArray old = randomBytes(256 * 1024, 41);
    writeFile(path(QStringLiteral("victim.bin")), old);
    QProcess client;
    client.start(QStringLiteral("python3"),
        {script("killed_upload.py"), QString::number(m_server.port()), QStringLiteral("victim.bin")});
    QDeadlineTimer deadline(30000);
    while (!client.canReadLine() && client.waitForReadyRead(int(deadline.remainingTime()))) { }
    ASSERT_EQ(client.readLine(), "sent\n") << client.readAllStandardError().constData();
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
            const QStringList left = QDir(m_root).entryList(QDir::Hidden | QDir::Files);
            return std::any_of(left.begin(), left.end(),
                [](const QString& name) { return name.startsWith(QLatin1Char('.')); });
        },
        10000));
    QThread::msleep(200); // the part sent is in the file
    m_server.kill();
    client.kill();
    client.waitForFinished();

    QStringList left;
    for (const QString& name : QDir(m_root).entryList(QDir::Hidden | QDir::Files)) {
        if (name.startsWith(QLatin1Char('.')))
            left.append(name);
    }
    ASSERT_EQ(left.size(), 1);
    EXPECT_TRUE(platform::HiddenTemporary::parse(left.first())) << left.first().toStdString();
    EXPECT_GT(QFileInfo(path(left.first())).size(), 0);
    EXPECT_EQ(platform::HiddenTemporary::removeStale(m_root), 1);
    EXPECT_TRUE(readFile(path(QStringLiteral("victim.bin"))) == old);
    EXPECT_EQ(QDir(m_root).entryList(QDir::Hidden | QDir::Files | QDir::NoDotAndDotDot),
        QStringList {QStringLiteral("victim.bin")});
}

// An upload that replaces a document drops what was made from its old
// contents: the thumbnail, a rich text's plain copy; another document's
// companions stay, and so does a sheet's formatting, which is the user's
// work (the sheet's next open sets it aside).
TEST_F(FtpPeers, ReplacingADocumentDropsItsCompanions)
{
    const QStringList made = {"Sheet.csv", ".Sheet.csv.metadata", ".Sheet.csv.thumbnail", "Notes.rtf",
        ".Notes.txt", "photo.png", ".photo.png.thumbnail", "other.png", ".other.png.thumbnail"};
    for (const QString& name : made)
        writeFile(path(name), name.toUtf8());
    const QString local = testsupport::tempFolder() + QStringLiteral("/new");
    writeFile(local, "new contents");
    for (const char* name : {"Sheet.csv", "Notes.rtf", "photo.png"})
        EXPECT_EQ(curl({QStringLiteral("-T"), local, url(QLatin1String(name))}).exitCode, 0) << name;
    const QStringList left = QDir(m_root).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    EXPECT_EQ(left,
        (QStringList {".Sheet.csv.metadata", ".other.png.thumbnail", "Notes.rtf", "Sheet.csv", "other.png",
            "photo.png"}));
    EXPECT_EQ(readFile(path(QStringLiteral("Sheet.csv"))), "new contents");
}

// A sheet renamed by a client keeps its formatting, as in the folder browser:
// a new name the formatting could not follow (its file's name would pass 255
// bytes) is refused before anything moves, and a rename that fails half-way
// (EIO on the second rename, by strace) is taken back and not answered 250.
TEST_F(FtpPeers, RenamesKeepASheetWithItsFormatting)
{
    writeFile(path(QStringLiteral("s.csv")), "1,2\n");
    writeFile(path(QStringLiteral(".s.csv.metadata")), "widths");
    const auto rename = [&](const QString& to) {
        return curl({QStringLiteral("-Q"), QStringLiteral("RNFR s.csv"), QStringLiteral("-Q"),
            QStringLiteral("RNTO ") + to, url()});
    };
    const auto pairAt = [&](const QString& name) {
        return readFile(path(name)) == "1,2\n"
            && readFile(path(QLatin1Char('.') + name + QStringLiteral(".metadata"))) == "widths";
    };
    const QString longName = QString(243, QLatin1Char('x')) + QStringLiteral(".csv");
    const PeerRun tooLong = rename(longName);
    EXPECT_NE(tooLong.exitCode, 0);
    EXPECT_TRUE(tooLong.err.contains("553")) << tooLong.err.constData();
    EXPECT_TRUE(pairAt(QStringLiteral("s.csv")));
    EXPECT_FALSE(QFileInfo::exists(path(longName)));

    RESTART_WITH_FAULT("inject=renameat2:error=EIO:when=2");
    const PeerRun failed = rename(QStringLiteral("t.csv"));
    EXPECT_NE(failed.exitCode, 0);
    EXPECT_FALSE(failed.err.contains("250")) << failed.err.constData();
    EXPECT_TRUE(pairAt(QStringLiteral("s.csv")));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("t.csv"))));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral(".t.csv.metadata"))));

    // Once the disk answers again the pair moves together.
    EXPECT_EQ(rename(QStringLiteral("t.csv")).exitCode, 0);
    EXPECT_TRUE(pairAt(QStringLiteral("t.csv")));
    EXPECT_EQ(hiddenNames(m_root), QStringList {QStringLiteral(".t.csv.metadata")});
}

// A formatted sheet replaced by an upload a moment after it was saved: its
// formatting is the old contents', and the sheet's next open sets it aside and
// tells, as for any file another program wrote; it is never deleted. Where
// that cannot be made sure (utimensat failing, by strace) the upload is
// refused and the old pair opens as it was.
TEST_F(FtpPeers, ReplacedSheetKeepsItsFormattingAside)
{
    const QString sheetPath = path(QStringLiteral("f.csv"));
    const QString local = testsupport::tempFolder() + QStringLiteral("/f2.csv");
    writeFile(local, "new,sheet\n");
    const auto saveFormattedSheet = [&] {
        writeFile(sheetPath, "old,sheet\n");
        auto sheet = std::make_shared<Spreadsheet>(QUrl::fromLocalFile(sheetPath));
        ASSERT_TRUE(sheet->open());
        sheet->cellWithinSheet(0, 0)->setBoldFont(true);
        ASSERT_TRUE(sheet->save(sheet->fileURL(), platform::PlatformDocument::SaveOperation::ForOverwriting));
        ASSERT_TRUE(sheet->close());
        ASSERT_TRUE(QFile::exists(Document::metadataCompanionPath(sheetPath)));
    };
    const auto reopen = [&](QString* notice) {
        auto sheet = std::make_shared<Spreadsheet>(QUrl::fromLocalFile(sheetPath));
        EXPECT_TRUE(sheet->open());
        *notice = sheet->takeOpenNotice();
        const bool bold = sheet->cellWithinSheet(0, 0)->isBoldFont();
        const QString first = sheet->cellWithinSheet(0, 0)->value();
        EXPECT_TRUE(sheet->close());
        return std::make_pair(first, bold);
    };

    saveFormattedSheet();
    const PeerRun replaced = curl({QStringLiteral("-T"), local, url(QStringLiteral("f.csv"))});
    EXPECT_EQ(replaced.exitCode, 0) << replaced.err.constData();
    QString notice;
    EXPECT_EQ(reopen(&notice), std::make_pair(QStringLiteral("new"), false));
    EXPECT_TRUE(notice.contains(QStringLiteral("written over"))) << notice.toStdString();
    EXPECT_TRUE(QFile::exists(path(QStringLiteral(".f.csv.metadata.earlier"))));

    QFile::remove(path(QStringLiteral(".f.csv.metadata.earlier")));
    saveFormattedSheet();
    RESTART_WITH_FAULT("inject=utimensat:error=EIO");
    const PeerRun refused = curl({QStringLiteral("-T"), local, url(QStringLiteral("f.csv"))});
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_EQ(reopen(&notice), std::make_pair(QStringLiteral("old"), true));
    EXPECT_EQ(notice, QString());
    EXPECT_TRUE(testsupport::waitFor([&] { return temporaryUploads(m_root).isEmpty(); }, 10000));

    // Killed as the new file would take the name: the old sheet stays, and
    // its formatting is either still applied or set aside and told of,
    // never lost.
    RESTART_WITH_FAULT("inject=renameat2:signal=KILL");
    EXPECT_NE(curl({QStringLiteral("-T"), local, url(QStringLiteral("f.csv"))}).exitCode, 0);
    const auto [first, bold] = reopen(&notice);
    EXPECT_EQ(first, QStringLiteral("old"));
    EXPECT_TRUE(bold || notice.contains(QStringLiteral("written over"))) << notice.toStdString();
}

// An upload whose folder could not be flushed after it took its name (the
// second fsync failing, by strace) may be lost in a power cut: the client is
// told 451, not 226.
TEST_F(FtpPeers, UploadWhoseFolderIsNotFlushedIsNotComplete)
{
    const QString local = testsupport::tempFolder() + QStringLiteral("/report.txt");
    writeFile(local, "new report");
    RESTART_WITH_FAULT("inject=fsync:error=EIO:when=2");
    const PeerRun result
        = curl({QStringLiteral("-v"), QStringLiteral("-T"), local, url(QStringLiteral("report.txt"))});
    EXPECT_NE(result.exitCode, 0);
    EXPECT_TRUE(result.err.contains("< 451 ")) << result.err.constData();
}
