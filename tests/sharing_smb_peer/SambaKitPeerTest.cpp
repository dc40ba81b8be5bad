// The Samba kit against smbclient, on 127.0.0.1 and a free port.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include "core_ui/DocumentMail.h"
#include "document/Document.h"
#include "foundation/DispatchQueue.h"
#include "sharing/SmbKitHooks.h"
#include "smb/SambaSmbKit.h"
#include "spreadsheet/Spreadsheet.h"
#include "support/NullBonjourPublisher.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "text/AttributedStringArchive.h"

namespace {

// Binds port 0 on loopback so the OS picks an unused port, then returns that number. The probe
// closes when it goes out of scope, so the port is only likely to be free when the kit binds it.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// A value of -1 stands for a client that crashed or had to be killed.
struct ClientRun
{
    int exitCode = -1;
    QString out;
};

// Runs smbclient with -N (no password prompt) against the given port. stdout and stderr are merged
// into out, and a client still running after 60 s is killed.
ClientRun smbclient(quint16 port, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("smbclient"),
        QStringList {QStringLiteral("-N"), QStringLiteral("-p"), QString::number(port)} + arguments);
    if (!process.waitForFinished(60000))
        process.kill();
    // A crash or kill yields -1, so it can never match an expected exit code of 0.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
        QString::fromUtf8(process.readAll())};
}

// Processes whose command line names the folder.
QStringList processesMentioning(const QString& folder)
{
    QStringList found;
    // /proc/<pid>/cmdline holds the arguments separated by NUL bytes. The raw bytes are searched
    // for the path encoded as file names are, so non-ASCII paths still match.
    const QByteArray needle = QFile::encodeName(folder);
    // Non-process entries of /proc are scanned too; they either fail to open a cmdline or do not
    // contain the path.
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (commandLine.open(QIODevice::ReadOnly)) {
            const QByteArray text = commandLine.readAll();
            if (text.contains(needle))
                found.append(QString::fromUtf8(text).replace(QChar(0), u' '));
        }
    }
    return found;
}

// Returns the permission bits, including the setuid, setgid and sticky bits, or 0 when stat fails.
// A missing file therefore never matches an expected mode.
unsigned modeOf(const QString& path)
{
    struct stat st = {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
}

// serve-smb sharing `root` as "Documents" on 127.0.0.1 and `port`, until its
// input closes.
::testing::AssertionResult startServeSmb(QProcess& tool, const QString& root, quint16 port)
{
    // FOLIVANT_SERVE_SMB is the tool's path. With --stdin the tool runs until its input closes,
    // which callers do with closeWriteChannel.
    tool.start(QStringLiteral(FOLIVANT_SERVE_SMB),
        {QStringLiteral("--root"), root, QStringLiteral("--address"), QStringLiteral("127.0.0.1"),
            QStringLiteral("--port"), QString::number(port), QStringLiteral("--no-announce"),
            QStringLiteral("--stdin")});
    if (!tool.waitForStarted())
        return ::testing::AssertionFailure() << "serve-smb did not start";
    // Waits up to 30 s for a first line or for the tool to exit. If it exited, the read yields no
    // "listening on" line and its stderr goes into the failure.
    testsupport::waitFor([&] { return tool.canReadLine() || tool.state() != QProcess::Running; }, 30000);
    if (!tool.readLine().startsWith("listening on "))
        return ::testing::AssertionFailure() << tool.readAllStandardError().constData();
    return ::testing::AssertionSuccess();
}

// Scans every process name in /proc/<pid>/comm for an nmbd running anywhere on the machine.
bool hasNmbd()
{
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile name(QStringLiteral("/proc/%1/comm").arg(pid));
        if (name.open(QIODevice::ReadOnly) && name.readAll().trimmed() == "nmbd")
            return true;
    }
    return false;
}

// One kit runs on a dispatch queue. The test checks that guests can read and write, that the
// private folder is closed, that a symlink out of the share is not followed, and that no nmbd is
// started. After stopServer the private folder and every process naming it must be gone.
TEST(SambaKitPeerTest, ServesGuestsAndEndsEverythingItStarted)
{
    // Recorded first, so the end of the test compares with the machine's earlier state instead of
    // demanding that no nmbd exists.
    const bool nmbdBefore = hasNmbd();
    // Guests act as nobody when we run as root: the share is theirs to write.
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/smb-guests-XXXXXX"));
    ASSERT_TRUE(scratch.isValid());
    // The owner gets full rights and everyone else read and execute, so a guest can reach the
    // share inside.
    QFile::setPermissions(scratch.path(),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther
            | QFile::ReadGroup | QFile::ExeGroup);
    const QString base = scratch.path();
    const QString root = base + QStringLiteral("/shared"), outside = base + QStringLiteral("/outside");
    QDir().mkpath(root);
    QDir().mkpath(outside);
    // The share root is writable by others so a guest can create files in it.
    QFile::setPermissions(root, QFile::permissions(root) | QFile::WriteOther | QFile::WriteGroup);
    QFile secret(outside + QStringLiteral("/secret.txt"));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("top secret");
    secret.close();
    // "away" inside the share points at the folder holding secret.txt; the escape attempt below
    // uses it.
    ASSERT_TRUE(QFile::link(outside, root + QStringLiteral("/away")));

    platform::SambaSmbKit kit;
    kit.setPublisher(std::make_unique<platform::NullBonjourPublisher>());
    kit.setListenAddress(QStringLiteral("127.0.0.1"));
    const quint16 port = freePort();
    kit.setPort(port);
    // Set from the serverReady hook, which may run on another thread, hence atomic.
    std::atomic<bool> ready {false};
    // Starts from the hooks smbKitHooks() returns and replaces only serverReady.
    platform::SmbKitHooks hooks = smbKitHooks();
    hooks.serverReady = [&] { ready = true; };
    kit.setHooks(hooks);
    platform::DispatchQueue queue(QStringLiteral("smbServerQueue"));
    std::atomic<bool> loopResult {false};
    QElapsedTimer started;
    started.start();
    // runServerLoop is not reached if startConfiguration fails. loopResult is read only after
    // stopServer and the queue going idle, so it holds the loop's final result.
    queue.async([&] {
        platform::Error error;
        loopResult = kit.startConfiguration(&error) && kit.runServerLoop(&error);
        if (!error.isNull())
            qWarning() << error.description;
    });
    ASSERT_TRUE(testsupport::waitFor([&] { return ready.load(); }, 20000));
    qInfo() << "smbd ready after" << started.elapsed() << "ms";
    EXPECT_EQ(kit.port(), port);
    const QString folder = kit.privateFolder();
    // Private: as root the guest's processes may pass through to Samba's
    // databases, but list nothing and read neither secrets nor configuration.
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadOther | QFile::ReadGroup | QFile::WriteOther), 0);
    if (::geteuid() != 0)
        EXPECT_EQ(QFileInfo(folder).permissions() & QFile::ExeOther, 0);
    // 0600: only the owner may read or write the configuration.
    EXPECT_EQ(modeOf(folder + QStringLiteral("/smb.conf")), 0600u);
    EXPECT_EQ(modeOf(folder + QStringLiteral("/private")), 0700u);
    // The share is added after the server is ready, so the listing loop below retries until smbd
    // shows it.
    ASSERT_TRUE(kit.addShare(QStringLiteral("Documents"), root, 0, QStringLiteral("Documents")));

    // The added share appears in the listing (after smbd reloads; the first
    // listing also starts Samba's RPC helper, slow on a busy machine).
    bool listed = false;
    QString listing;
    QElapsedTimer listingTime;
    listingTime.start();
    // Polls every 250 ms for up to 20 s, stopping once the listing contains "Documents".
    while (!listed && listingTime.elapsed() < 20000) {
        listing = smbclient(port, {QStringLiteral("-L"), QStringLiteral("//127.0.0.1")}).out;
        listed = listing.contains("Documents");
        if (!listed)
            QThread::msleep(250);
    }
    EXPECT_TRUE(listed) << listing.toStdString();

    // Put and get back a file with a UTF-8 name, byte for byte.
    QByteArray payload(300 * 1024, Qt::Uninitialized);
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(payload.data()), payload.size() / 4);
    const QString source = base + QStringLiteral("/source.bin"), back = base + QStringLiteral("/back.bin");
    QFile sourceFile(source);
    ASSERT_TRUE(sourceFile.open(QIODevice::WriteOnly));
    sourceFile.write(payload);
    sourceFile.close();
    const QString remote = QStringLiteral("Grüße ✓.bin");
    const ClientRun transfer = smbclient(port,
        {QStringLiteral("//127.0.0.1/Documents"), QStringLiteral("-c"),
            QStringLiteral("put \"%1\" \"%2\"; get \"%2\" \"%3\"").arg(source, remote, back)});
    EXPECT_EQ(transfer.exitCode, 0) << transfer.out.toStdString();
    QFile onDisk(root + u'/' + remote), received(back);
    ASSERT_TRUE(onDisk.open(QIODevice::ReadOnly));
    ASSERT_TRUE(received.open(QIODevice::ReadOnly));
    // Both the file on the server side and the copy that came back must equal the payload.
    EXPECT_TRUE(onDisk.readAll() == payload);
    EXPECT_TRUE(received.readAll() == payload);
    // A guest's file is a document, not a program; folders as the user's own.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(modeOf(root + u'/' + remote), 0644u & ~mask);
    EXPECT_EQ(smbclient(port,
                  {QStringLiteral("//127.0.0.1/Documents"), QStringLiteral("-c"),
                      QStringLiteral("mkdir \"made by guest\"")})
                  .exitCode,
        0);
    EXPECT_EQ(modeOf(root + QStringLiteral("/made by guest")), 0755u & ~mask);
    // Never root: that would be every anonymous client on the network.
    if (::geteuid() == 0)
        EXPECT_EQ(QFileInfo(onDisk).owner(), "nobody");
    else
        EXPECT_EQ(QFileInfo(onDisk).ownerId(), ::geteuid());

    // Any user name logs on as the guest.
    EXPECT_EQ(smbclient(port,
                  {QStringLiteral("-U"), QStringLiteral("someone%"), QStringLiteral("//127.0.0.1/Documents"),
                      QStringLiteral("-c"), QStringLiteral("ls")})
                  .exitCode,
        0);

    // The symlink out of the share is not followed.
    const ClientRun escape = smbclient(port,
        {QStringLiteral("//127.0.0.1/Documents"), QStringLiteral("-c"),
            QStringLiteral("get away/secret.txt %1/stolen.txt").arg(base)});
    EXPECT_FALSE(QFile::exists(base + QStringLiteral("/stolen.txt"))) << escape.out.toStdString();

    EXPECT_EQ(hasNmbd(), nmbdBefore);
    // While serving, some process names the private folder on its command line. This makes the
    // later check that none remain meaningful.
    EXPECT_FALSE(processesMentioning(folder).isEmpty());
    QElapsedTimer stopping;
    stopping.start();
    // stopServer ends the loop, and waitUntilIdle then waits for the queued job so that loopResult
    // is final.
    EXPECT_TRUE(kit.stopServer());
    qInfo() << "smbd stopped after" << stopping.elapsed() << "ms";
    queue.waitUntilIdle();
    EXPECT_TRUE(loopResult);
    EXPECT_FALSE(QFileInfo::exists(folder)); // nothing of the run is kept
    // Processes may outlive the stop briefly, hence the polling for up to 15 s.
    EXPECT_TRUE(testsupport::waitFor([&] { return processesMentioning(folder).isEmpty(); }, 15000))
        << processesMentioning(folder).join('\n').toStdString();
}

// Samba trims a value's blanks, continues a line ending in "\\" and drops a
// closing double quote: such a folder would be served as its sibling, so it
// is refused with a clear error. Inner blanks, backslashes and quotes are
// carried as they are.
TEST(SambaKitPeerTest, PathsSambaCannotCarryAreRefused)
{
    const QString base = testsupport::tempFolder();
    // The kit is never started: addShare decides on the path alone.
    platform::SambaSmbKit kit;
    // Each folder beside the one Samba would take it for.
    struct Case
    {
        const char* name;
        const char* sibling;
        bool accepted;
    } cases[] = {
        {"trail ", "trail", false},
        {"tab\t", "tab", false},
        {"line\\", "line", false},
        {"quote\"", "quote", false},
        {"in ner", "in", true},
        {"back\\slash", "back", true},
        {"a \"quoted\" one", "a", true},
    };
    for (const Case& c : cases) {
        const QString folder = base + u'/' + QString::fromUtf8(c.name);
        QDir().mkpath(folder);
        // The sibling exists, so a path that was wrongly accepted would resolve to a real folder.
        QDir().mkpath(base + u'/' + QString::fromUtf8(c.sibling));
        EXPECT_EQ(
            kit.addShare(QStringLiteral("Documents"), folder, 0, QStringLiteral("Documents")), c.accepted)
            << c.name;
    }

    // Through the tool: an error, and the sibling is not served.
    QProcess tool;
    // The tool is given the "trail " root and must exit on its own with code 2 and "cannot be
    // shared" on stderr, without serving anything.
    tool.start(QStringLiteral(FOLIVANT_SERVE_SMB),
        {QStringLiteral("--root"), base + QStringLiteral("/trail "), QStringLiteral("--address"),
            QStringLiteral("127.0.0.1"), QStringLiteral("--port"), QString::number(freePort()),
            QStringLiteral("--no-announce"), QStringLiteral("--stdin")});
    ASSERT_TRUE(tool.waitForFinished(20000));
    EXPECT_EQ(tool.exitCode(), 2);
    EXPECT_TRUE(tool.readAllStandardError().contains("cannot be shared"));
}

// Samba continues a line ending in "\\" (blanks after it or not) onto the
// next: a comment ending so would take the share's next setting with it.
TEST(SambaKitPeerTest, CommentsThatContinueTheLineAreRefused)
{
    const QString folder = testsupport::tempFolder() + QStringLiteral("/shared");
    QDir().mkpath(folder);
    platform::SambaSmbKit kit;
    // Two comments end in a backslash, one with a blank after it. The inner backslash and the
    // empty comment are accepted.
    const struct
    {
        const char* comment;
        bool accepted;
    } cases[] = {
        {"note\\", false},
        {"note\\ ", false},
        {"back\\slash", true},
        {"", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            kit.addShare(QStringLiteral("Documents"), folder, 0, QString::fromUtf8(c.comment)), c.accepted)
            << c.comment;
}

// SIGTERM to a program that leaves it to the kit (as the application does)
// stops smbd and its helper and removes the kit's private folder with them.
// Whether the server loop or the handler sees smbd end first varies from run
// to run; a few rounds meet both.
TEST(SambaKitPeerTest, SigtermLeavesNothingBehind)
{
    // An owner-only folder used as the tool's XDG_RUNTIME_DIR.
    const QString run = testsupport::tempFolder() + QStringLiteral("/run");
    QDir().mkpath(run);
    QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QDir().mkpath(testsupport::tempFolder() + QStringLiteral("/term-root"));
    const QString tmp = testsupport::tempFolder() + QStringLiteral("/tmp");
    QDir().mkpath(tmp);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), run);
    // TMPDIR is redirected too, so the kit's folder lands in a test-owned place whichever base is
    // used.
    environment.insert(QStringLiteral("TMPDIR"), tmp);
    // As root the kit's folder must be reachable by the guest: not in a
    // private runtime folder, but in the temporary one.
    const QString kitBase = ::geteuid() == 0 ? tmp : run;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        QProcess tool;
        tool.setProcessEnvironment(environment);
        tool.start(QStringLiteral(FOLIVANT_SERVE_SMB),
            {QStringLiteral("--root"), testsupport::tempFolder() + QStringLiteral("/term-root"),
                QStringLiteral("--address"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                QString::number(freePort()), QStringLiteral("--no-announce"),
                QStringLiteral("--kit-sigterm")});
        ASSERT_TRUE(tool.waitForStarted());
        ASSERT_TRUE(testsupport::waitFor(
            [&] { return tool.canReadLine() || tool.state() != QProcess::Running; }, 20000));
        ASSERT_TRUE(tool.readLine().startsWith("listening on ")) << tool.readAllStandardError().constData();
        // While serving there is exactly one folivant-smb-* folder: the kit's private folder.
        const QStringList folders = QDir(kitBase).entryList({QStringLiteral("folivant-smb-*")}, QDir::Dirs);
        ASSERT_EQ(folders.size(), 1);
        tool.terminate();
        ASSERT_TRUE(tool.waitForFinished(20000));
        // NormalExit means the tool handled SIGTERM and exited, rather than being ended by the
        // signal.
        EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
        const QStringList left
            = QDir(kitBase).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        ASSERT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
        EXPECT_TRUE(testsupport::waitFor([&] { return processesMentioning(kitBase).isEmpty(); }, 15000));
    }
}

// Run as root, smbd does a guest's work as "nobody", who must still reach the
// share mode and lock databases: many sessions reading one file at once all
// succeed (with the run's folders closed to nobody, some smbd panicked).
TEST(SambaKitPeerTest, ConcurrentGuestsReadOneFile)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "guests act as another user only when smbd runs as root";
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/smb-crowd-XXXXXX"));
    ASSERT_TRUE(scratch.isValid());
    QFile::setPermissions(scratch.path(),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther
            | QFile::ReadGroup | QFile::ExeGroup);
    const QString root = scratch.filePath(QStringLiteral("root"));
    QDir().mkpath(root);
    QFile data(root + QStringLiteral("/data.bin"));
    ASSERT_TRUE(data.open(QIODevice::WriteOnly));
    // A single 256 KiB file that all 20 clients of a round read at the same time.
    data.write(QByteArray(256 * 1024, 'd'));
    data.close();
    const quint16 port = freePort();
    QProcess tool;
    ASSERT_TRUE(startServeSmb(tool, root, port));
    // Three rounds. Each starts 20 clients at once, and each client lists the share and reads
    // data.bin into /dev/null.
    for (int round = 0; round < 3; ++round) {
        std::vector<std::unique_ptr<QProcess>> clients;
        for (int i = 0; i < 20; ++i) {
            auto client = std::make_unique<QProcess>();
            client->setProcessChannelMode(QProcess::MergedChannels);
            client->start(QStringLiteral("smbclient"),
                {QStringLiteral("-N"), QStringLiteral("-p"), QString::number(port),
                    QStringLiteral("//127.0.0.1/Documents"), QStringLiteral("-c"),
                    QStringLiteral("ls; get data.bin /dev/null")});
            clients.push_back(std::move(client));
        }
        // Waits in start order. Every client must exit normally with code 0, and its output goes
        // into the failure message.
        for (auto& client : clients) {
            if (!client->waitForFinished(60000))
                client->kill();
            EXPECT_EQ(client->exitStatus(), QProcess::NormalExit) << round;
            EXPECT_EQ(client->exitCode(), 0) << round << client->readAll().constData();
        }
    }
    // Closing the tool's input is what stops it.
    tool.closeWriteChannel();
    EXPECT_TRUE(tool.waitForFinished(20000));
}

TEST(SambaKitPeerTest, ServesWithoutPrivilegesOnTheFallbackPort)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs the tool as nobody, which needs root";
    // A folder nobody can use, outside the test's private home.
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/smb-nobody-XXXXXX"));
    ASSERT_TRUE(scratch.isValid());
    // Share, runtime, home and temporary folders for the tool's environment. All are chowned to
    // nobody below, so the unprivileged tool can write in them.
    for (const char* name : {"root", "run", "home", "tmp"})
        QDir().mkpath(scratch.filePath(QLatin1String(name)));
    QFile::setPermissions(scratch.path(),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther
            | QFile::ReadGroup | QFile::ExeGroup);
    QProcess::execute(
        QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("nobody:nogroup"), scratch.path()});

    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), scratch.filePath("home"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), scratch.filePath("run"));
    environment.insert(QStringLiteral("TMPDIR"), scratch.filePath("tmp"));
    tool.setProcessEnvironment(environment);
    // setpriv switches to nobody:nogroup with no supplementary groups before running the tool. No
    // --port is given.
    tool.start(QStringLiteral("setpriv"),
        {QStringLiteral("--reuid"), QStringLiteral("nobody"), QStringLiteral("--regid"),
            QStringLiteral("nogroup"), QStringLiteral("--clear-groups"), QStringLiteral(FOLIVANT_SERVE_SMB),
            QStringLiteral("--root"), scratch.filePath("root"), QStringLiteral("--address"),
            QStringLiteral("127.0.0.1"), QStringLiteral("--no-announce"), QStringLiteral("--stdin")});
    ASSERT_TRUE(tool.waitForStarted());
    ASSERT_TRUE(
        testsupport::waitFor([&] { return tool.canReadLine() || tool.state() != QProcess::Running; }, 20000));
    const QByteArray line = tool.readLine().trimmed();
    // Unprivileged and with no port given, the tool must report the fallback port 4445. Any other
    // line kills the tool and fails with its stderr.
    if (line != "listening on 4445") {
        tool.kill();
        tool.waitForFinished();
        FAIL() << line.toStdString() << tool.readAllStandardError().toStdString();
    }
    const ClientRun put = smbclient(4445,
        {QStringLiteral("//127.0.0.1/Documents"), QStringLiteral("-c"),
            QStringLiteral("mkdir made-by-guest")});
    EXPECT_EQ(put.exitCode, 0) << put.out.toStdString();
    // The guest's folder belongs to nobody, the user the tool runs as.
    EXPECT_EQ(QFileInfo(scratch.filePath("root/made-by-guest")).owner(), "nobody");
    tool.closeWriteChannel(); // stops the tool as the application stops
    EXPECT_TRUE(tool.waitForFinished(20000));
    EXPECT_EQ(tool.exitCode(), 0);
    EXPECT_TRUE(processesMentioning(scratch.filePath("run")).isEmpty());
}

// A guest over SMB neither sees nor reads nor writes what the page and FTP
// refuse: a document's companions and the application's temporary files.
TEST(SambaKitPeerTest, CompanionsAndTemporaryFilesAreVetoed)
{
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/smb-veto-XXXXXX"));
    ASSERT_TRUE(scratch.isValid());
    QFile::setPermissions(scratch.path(),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther
            | QFile::ReadGroup | QFile::ExeGroup);
    const QString root = scratch.filePath(QStringLiteral("shared"));
    QDir().mkpath(root + QStringLiteral("/Folder"));
    // The root and Folder are writable by others, so only the veto can stop a guest's put or
    // delete.
    for (const QString& folder : {root, root + QStringLiteral("/Folder")})
        QFile::setPermissions(folder, QFile::permissions(folder) | QFile::WriteOther | QFile::WriteGroup);
    // Companions (.txt, .metadata, .thumbnail), an upload temporary, save temporaries with a
    // pid-random part (.part, .new, .tmp, .original, .rename) and a .saving file, one of them
    // inside Folder.
    const QStringList vetoed {QStringLiteral(".victim.txt.txt"), QStringLiteral(".victim.txt.metadata"),
        QStringLiteral(".victim.txt.thumbnail"), QStringLiteral(".upload-a1B2c3"),
        QStringLiteral("Folder/.sheet.csv.metadata"), QStringLiteral(".victim.txt.4242-a1B2c3.part"),
        QStringLiteral(".victim.txt.4242-a1B2c3.new"), QStringLiteral(".victim.txt.4242-a1B2c3.tmp"),
        QStringLiteral(".victim.txt.4242-a1B2c3.original"), QStringLiteral(".victim.txt.4242-a1B2c3.rename"),
        QStringLiteral("Folder/.sheet.csv.metadata.saving")};
    // Every file holds "private <name>" and is writable by others, so any change a guest made
    // would show in the contents.
    for (const QString& name : vetoed + QStringList {QStringLiteral("victim.txt")}) {
        QFile file(root + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("private " + name.toUtf8());
        file.close();
        file.setPermissions(file.permissions() | QFile::WriteOther);
    }
    // The local file a guest tries to upload over each vetoed name.
    const QString local = scratch.filePath(QStringLiteral("forged"));
    {
        QFile file(local);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("forged");
    }

    const quint16 port = freePort();
    QProcess tool;
    ASSERT_TRUE(startServeSmb(tool, root, port));

    const ClientRun listing = smbclient(port,
        {QStringLiteral("//127.0.0.1/Documents"), QStringLiteral("-c"), QStringLiteral("ls; ls Folder/*")});
    EXPECT_EQ(listing.exitCode, 0) << listing.out.toStdString();
    EXPECT_TRUE(listing.out.contains(QStringLiteral("victim.txt"))) << listing.out.toStdString();
    for (const QString& name : vetoed) {
        // ls prints only the last path component, so only that part is searched for.
        const QString last = name.section(u'/', -1);
        EXPECT_FALSE(listing.out.contains(last)) << last.toStdString() << "\n" << listing.out.toStdString();
        const QString copy = scratch.filePath(QStringLiteral("copy"));
        // Removed first, so only this name's get could create the copy.
        QFile::remove(copy);
        const ClientRun get = smbclient(port,
            {QStringLiteral("//127.0.0.1/Documents"), QStringLiteral("-c"),
                QStringLiteral("get \"%1\" \"%2\"").arg(name, copy)});
        EXPECT_FALSE(QFile::exists(copy)) << name.toStdString() << "\n" << get.out.toStdString();
        // The put and del outcomes are not checked here; the content check below shows that
        // neither took effect.
        smbclient(port,
            {QStringLiteral("//127.0.0.1/Documents"), QStringLiteral("-c"),
                QStringLiteral("put \"%1\" \"%2\"").arg(local, name)});
        smbclient(port,
            {QStringLiteral("//127.0.0.1/Documents"), QStringLiteral("-c"),
                QStringLiteral("del \"%1\"").arg(name)});
        QFile onDisk(root + u'/' + name);
        ASSERT_TRUE(onDisk.open(QIODevice::ReadOnly)) << name.toStdString();
        EXPECT_EQ(onDisk.readAll(), "private " + name.toUtf8()) << name.toStdString();
    }
    // Nor is a new companion made under another name.
    smbclient(port,
        {QStringLiteral("//127.0.0.1/Documents"), QStringLiteral("-c"),
            QStringLiteral("put \"%1\" \".new.pdf.thumbnail\"").arg(local)});
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/.new.pdf.thumbnail")));
    // Ordinary names still pass.
    const ClientRun put = smbclient(port,
        {QStringLiteral("//127.0.0.1/Documents"), QStringLiteral("-c"),
            QStringLiteral("put \"%1\" \"notes.txt\"").arg(local)});
    EXPECT_EQ(put.exitCode, 0) << put.out.toStdString();
    EXPECT_TRUE(QFile::exists(root + QStringLiteral("/notes.txt")));
    tool.closeWriteChannel();
    EXPECT_TRUE(tool.waitForFinished(20000));
}

// Files as an earlier save left them, an hour ago.
void backdate(const QStringList& paths)
{
    // times[0] is the access time and times[1] the modification time. Both become now minus 3600
    // s, and the flag 0 follows symlinks.
    struct timespec times[2] = {};
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 3600;
    times[1] = times[0];
    for (const QString& path : paths)
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0)
            << path.toStdString();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // Truncate makes shorter contents replace the file instead of overwriting only its start.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A two-row sheet with a bold first cell, so it has a formatting file.
void writeFormattedSheet(const QString& sheetPath)
{
    // The CSV is opened, its first cell made bold, and saved; that save writes the metadata
    // companion the callers rely on.
    writeBytes(sheetPath, "item,cost\nrent,500\n");
    auto sheet = std::make_shared<Spreadsheet>(QUrl::fromLocalFile(sheetPath));
    ASSERT_TRUE(sheet->open());
    sheet->cellWithinSheet(0, 0)->setBoldFont(true);
    ASSERT_TRUE(sheet->save(sheet->fileURL(), platform::PlatformDocument::SaveOperation::ForOverwriting));
    ASSERT_TRUE(sheet->close());
}

// The folder "shared" in the scratch folder, which guests may write in.
QString guestWritableRoot(const QTemporaryDir& scratch)
{
    const QString root = scratch.filePath(QStringLiteral("shared"));
    QDir().mkpath(root);
    // Both folders get read and execute for group and others. Only the root also gets write for
    // others; for the scratch folder the empty Permissions() adds nothing.
    for (const QString& folder : {scratch.path(), root})
        QFile::setPermissions(folder,
            QFile::permissions(folder) | QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup
                | QFile::ExeGroup | (folder == root ? QFile::WriteOther : QFile::Permissions()));
    return root;
}

// A guest writes over a formatted sheet and a rich text; we get no word of
// it. Neither opens with its earlier version's companion.
TEST(SambaKitPeerTest, ADocumentWrittenOverByAGuestLeavesItsOldCompanionsUnused)
{
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/smb-over-XXXXXX"));
    ASSERT_TRUE(scratch.isValid());
    const QString root = guestWritableRoot(scratch);
    const QString sheetPath = root + QStringLiteral("/budget.csv");
    const QString notesPath = root + QStringLiteral("/notes.rta");
    writeFormattedSheet(sheetPath);
    writeBytes(notesPath,
        platform::AttributedStringArchive::archive(platform::AttributedString(QStringLiteral("old words"))));
    // A plain-text companion still holding the old words. If the mail used it, "old words" would
    // come out instead of the new text.
    writeBytes(Document::plainTextCompanionPath(notesPath), "old words");
    const QString sidecar = Document::metadataCompanionPath(sheetPath);
    ASSERT_TRUE(QFile::exists(sidecar));
    // Backdated an hour so the guest's later write is newer than the companions.
    backdate({sheetPath, sidecar, notesPath, Document::plainTextCompanionPath(notesPath)});
    for (const QString& path : {sheetPath, notesPath})
        QFile::setPermissions(path, QFile::permissions(path) | QFile::WriteOther);

    const QString newSheet = scratch.filePath(QStringLiteral("new.csv"));
    writeBytes(newSheet, "name,amount\nfood,20\n");
    const QString newNotes = scratch.filePath(QStringLiteral("new.rta"));
    writeBytes(newNotes,
        platform::AttributedStringArchive::archive(platform::AttributedString(QStringLiteral("new words"))));
    const quint16 port = freePort();
    QProcess tool;
    ASSERT_TRUE(startServeSmb(tool, root, port));
    const ClientRun put = smbclient(port,
        {QStringLiteral("//127.0.0.1/Documents"), QStringLiteral("-c"),
            QStringLiteral("put \"%1\" budget.csv; put \"%2\" notes.rta").arg(newSheet, newNotes)});
    EXPECT_EQ(put.exitCode, 0) << put.out.toStdString();
    tool.closeWriteChannel();
    EXPECT_TRUE(tool.waitForFinished(20000));
    // The new contents show the guest's put went through before the reopen is checked.
    ASSERT_EQ(testfiles::readFile(sheetPath), "name,amount\nfood,20\n");

    auto reopened = std::make_shared<Spreadsheet>(QUrl::fromLocalFile(sheetPath));
    ASSERT_TRUE(reopened->open());
    EXPECT_EQ(reopened->cellWithinSheet(0, 0)->value(), QStringLiteral("name"));
    // The old bold formatting is not applied, the sidecar is gone, and the notice names the copy
    // set aside as .budget.csv.metadata.earlier.
    EXPECT_FALSE(reopened->cellWithinSheet(0, 0)->isBoldFont());
    EXPECT_FALSE(QFile::exists(sidecar));
    const QString notice = reopened->takeOpenNotice();
    EXPECT_TRUE(notice.contains(QStringLiteral("written over"))) << notice.toStdString();
    EXPECT_TRUE(notice.contains(QStringLiteral(".budget.csv.metadata.earlier"))) << notice.toStdString();
    ASSERT_TRUE(reopened->close());

    platform::Error error;
    // The attachment may carry its text inline or as a path. Either way it must be the new words,
    // not the old companion.
    const std::optional<platform::MailComposer::Attachment> mailed
        = DocumentMail::mailAttachment(notesPath, &error);
    ASSERT_TRUE(mailed) << error.description.toStdString();
    EXPECT_EQ(mailed->contents.value_or(testfiles::readFile(mailed->path)), "new words");
}

// A guest renames a formatted sheet and deletes another; we get no word of
// it but what the kernel tells. The renamed sheet opens with its formatting
// and thumbnail; the deleted one's formatting is set aside, so that a new
// file of the name a guest puts there opens without it.
TEST(SambaKitPeerTest, GuestRenamesAndDeletesTakeTheCompanionsAlong)
{
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/smb-follow-XXXXXX"));
    ASSERT_TRUE(scratch.isValid());
    const QString root = guestWritableRoot(scratch);
    // Two formatted sheets, each with a thumbnail companion holding "thumbnail of <name>". Each
    // sheet is writable by others so a guest can rename or delete it.
    for (const QString& name : {QStringLiteral("s.csv"), QStringLiteral("d.csv")}) {
        const QString sheetPath = root + u'/' + name;
        writeFormattedSheet(sheetPath);
        writeBytes(Document::thumbnailCompanionPath(sheetPath), "thumbnail of " + name.toUtf8());
        QFile::setPermissions(sheetPath, QFile::permissions(sheetPath) | QFile::WriteOther);
    }
    // An unformatted CSV that is put later under the deleted sheet's name.
    const QString stranger = scratch.filePath(QStringLiteral("stranger.csv"));
    writeBytes(stranger, "name,amount\nfood,20\n");

    const quint16 port = freePort();
    QProcess tool;
    ASSERT_TRUE(startServeSmb(tool, root, port));
    const ClientRun changes = smbclient(port,
        {QStringLiteral("//127.0.0.1/Documents"), QStringLiteral("-c"),
            QStringLiteral("rename s.csv t.csv; del d.csv")});
    EXPECT_EQ(changes.exitCode, 0) << changes.out.toStdString();
    const QString renamed = root + QStringLiteral("/t.csv");
    const QString deleted = root + QStringLiteral("/d.csv");
    // The companions follow the rename and delete after the fact, so the check polls for up to 30
    // s. The renamed sheet must gain its metadata, and the deleted one must lose both companions.
    EXPECT_TRUE(testsupport::waitFor(
        [&] {
            return QFile::exists(Document::metadataCompanionPath(renamed))
                && !QFile::exists(Document::metadataCompanionPath(deleted))
                && !QFile::exists(Document::thumbnailCompanionPath(deleted));
        },
        30000));
    // The thumbnail moved with its sheet unchanged.
    EXPECT_EQ(testfiles::readFile(Document::thumbnailCompanionPath(renamed)), "thumbnail of s.csv");
    EXPECT_FALSE(QFile::exists(Document::metadataCompanionPath(root + QStringLiteral("/s.csv"))));
    EXPECT_FALSE(QFile::exists(Document::thumbnailCompanionPath(root + QStringLiteral("/s.csv"))));
    // The newcomer takes the deleted sheet's name while the tool still serves.
    const ClientRun put = smbclient(port,
        {QStringLiteral("//127.0.0.1/Documents"), QStringLiteral("-c"),
            QStringLiteral("put \"%1\" d.csv").arg(stranger)});
    EXPECT_EQ(put.exitCode, 0) << put.out.toStdString();
    tool.closeWriteChannel();
    EXPECT_TRUE(tool.waitForFinished(20000));

    auto moved = std::make_shared<Spreadsheet>(QUrl::fromLocalFile(renamed));
    ASSERT_TRUE(moved->open());
    EXPECT_TRUE(moved->cellWithinSheet(0, 0)->isBoldFont());
    // An empty notice: the renamed sheet opens with its own companion and nothing to report.
    EXPECT_EQ(moved->takeOpenNotice(), QString());
    ASSERT_TRUE(moved->close());
    auto newcomer = std::make_shared<Spreadsheet>(QUrl::fromLocalFile(deleted));
    ASSERT_TRUE(newcomer->open());
    // The newcomer opens as its own contents, without the deleted sheet's bold first cell.
    EXPECT_EQ(newcomer->cellWithinSheet(0, 0)->value(), QStringLiteral("name"));
    EXPECT_FALSE(newcomer->cellWithinSheet(0, 0)->isBoldFont());
    ASSERT_TRUE(newcomer->close());
}

} // namespace
