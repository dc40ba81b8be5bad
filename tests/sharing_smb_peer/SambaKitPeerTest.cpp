// The Samba kit against smbclient, on 127.0.0.1 and a free port.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include "foundation/DispatchQueue.h"
#include "net/NullBonjourPublisher.h"
#include "sharing/SmbKitHooks.h"
#include "smb/SambaSmbKit.h"
#include "support/TestEnvironment.h"

namespace {

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

struct ClientRun
{
    int exitCode = -1;
    QString out;
};

ClientRun smbclient(quint16 port, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("smbclient"),
        QStringList {QStringLiteral("-N"), QStringLiteral("-p"), QString::number(port)} + arguments);
    if (!process.waitForFinished(60000))
        process.kill();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
        QString::fromUtf8(process.readAll())};
}

// Processes whose command line names the folder.
QStringList processesMentioning(const QString& folder)
{
    QStringList found;
    const QByteArray needle = QFile::encodeName(folder);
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

bool hasNmbd()
{
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile name(QStringLiteral("/proc/%1/comm").arg(pid));
        if (name.open(QIODevice::ReadOnly) && name.readAll().trimmed() == "nmbd")
            return true;
    }
    return false;
}

TEST(SambaKitPeerTest, ServesGuestsAndEndsEverythingItStarted)
{
    const bool nmbdBefore = hasNmbd();
    const QString base = testsupport::tempFolder();
    const QString root = base + QStringLiteral("/shared"), outside = base + QStringLiteral("/outside");
    QDir().mkpath(root);
    QDir().mkpath(outside);
    QFile secret(outside + QStringLiteral("/secret.txt"));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("top secret");
    secret.close();
    ASSERT_TRUE(QFile::link(outside, root + QStringLiteral("/away")));

    platform::SambaSmbKit kit;
    kit.setPublisher(std::make_unique<platform::NullBonjourPublisher>());
    kit.setListenAddress(QStringLiteral("127.0.0.1"));
    const quint16 port = freePort();
    kit.setPort(port);
    std::atomic<bool> ready {false};
    platform::SmbKitHooks hooks = smbKitHooks();
    hooks.serverReady = [&] { ready = true; };
    kit.setHooks(hooks);
    platform::DispatchQueue queue(QStringLiteral("smbServerQueue"));
    std::atomic<bool> loopResult {false};
    QElapsedTimer started;
    started.start();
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
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadOther | QFile::ReadGroup | QFile::ExeOther), 0);
    ASSERT_TRUE(kit.addShare(QStringLiteral("Documents"), root, 0, QStringLiteral("Documents")));

    // The added share appears in the listing (after smbd reloads; the first
    // listing also starts Samba's RPC helper, slow on a busy machine).
    bool listed = false;
    QString listing;
    QElapsedTimer listingTime;
    listingTime.start();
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
    EXPECT_TRUE(onDisk.readAll() == payload);
    EXPECT_TRUE(received.readAll() == payload);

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
    EXPECT_FALSE(processesMentioning(folder).isEmpty());
    QElapsedTimer stopping;
    stopping.start();
    EXPECT_TRUE(kit.stopServer());
    qInfo() << "smbd stopped after" << stopping.elapsed() << "ms";
    queue.waitUntilIdle();
    EXPECT_TRUE(loopResult);
    EXPECT_FALSE(QFileInfo::exists(folder)); // nothing of the run is kept
    EXPECT_TRUE(testsupport::waitFor([&] { return processesMentioning(folder).isEmpty(); }, 15000))
        << processesMentioning(folder).join('\n').toStdString();
}

TEST(SambaKitPeerTest, ServesWithoutPrivilegesOnTheFallbackPort)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs the tool as nobody, which needs root";
    // A folder nobody can use, outside the test's private home.
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/smb-nobody-XXXXXX"));
    ASSERT_TRUE(scratch.isValid());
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
    tool.start(QStringLiteral("setpriv"),
        {QStringLiteral("--reuid"), QStringLiteral("nobody"), QStringLiteral("--regid"),
            QStringLiteral("nogroup"), QStringLiteral("--clear-groups"), QStringLiteral(FOLIVANT_SERVE_SMB),
            QStringLiteral("--root"), scratch.filePath("root"), QStringLiteral("--address"),
            QStringLiteral("127.0.0.1"), QStringLiteral("--no-announce"), QStringLiteral("--stdin")});
    ASSERT_TRUE(tool.waitForStarted());
    ASSERT_TRUE(
        testsupport::waitFor([&] { return tool.canReadLine() || tool.state() != QProcess::Running; }, 20000));
    const QByteArray line = tool.readLine().trimmed();
    if (line != "listening on 4445") {
        tool.kill();
        tool.waitForFinished();
        FAIL() << line.toStdString() << tool.readAllStandardError().toStdString();
    }
    const ClientRun put = smbclient(4445,
        {QStringLiteral("//127.0.0.1/Documents"), QStringLiteral("-c"),
            QStringLiteral("mkdir made-by-guest")});
    EXPECT_EQ(put.exitCode, 0) << put.out.toStdString();
    EXPECT_EQ(QFileInfo(scratch.filePath("root/made-by-guest")).owner(), "nobody");
    tool.closeWriteChannel(); // stops the tool as the application stops
    EXPECT_TRUE(tool.waitForFinished(20000));
    EXPECT_EQ(tool.exitCode(), 0);
    EXPECT_TRUE(processesMentioning(scratch.filePath("run")).isEmpty());
}

} // namespace
