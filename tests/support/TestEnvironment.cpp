/*
 * Gives each Google Test test a fresh temporary home through a listener. The listener repoints
 * HOME, the XDG folders and the application's folder variables, and resets the clock, keychain,
 * user defaults file and cloud folder. It removes everything after the test. The other helpers
 * spin the main event loop while waiting, or run outside programs with a time limit.
 */
#include "TestEnvironment.h"

#include <memory>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <unistd.h>

#include "foundation/Clock.h"
#include "foundation/CloudFolder.h"
#include "foundation/Keychain.h"
#include "foundation/UserDefaults.h"
#include "support/InMemoryKeychain.h"

namespace testsupport {

namespace {
// Null outside a test. sub() dereferences it, so tempFolder works only while a test runs.
std::unique_ptr<QTemporaryDir> g_home;

QString sub(const QString& name)
{
    QString path = g_home->path() + QLatin1Char('/') + name;
    QDir().mkpath(path);
    return path;
}

class PerTestHome : public ::testing::EmptyTestEventListener
{
    void OnTestStart(const ::testing::TestInfo&) override
    {
        g_home = std::make_unique<QTemporaryDir>();
        qputenv("HOME", g_home->path().toUtf8());
        qputenv("XDG_CONFIG_HOME", sub(QStringLiteral(".config")).toUtf8());
        qputenv("XDG_DATA_HOME", sub(QStringLiteral(".local/share")).toUtf8());
        qputenv("XDG_CACHE_HOME", sub(QStringLiteral(".cache")).toUtf8());
        qputenv("FOLIVANT_DOCUMENTS_DIR", sub(QStringLiteral("Documents/Folivant")).toUtf8());
        qputenv("FOLIVANT_PICTURES_DIR", sub(QStringLiteral("Pictures/Folivant")).toUtf8());
        qputenv("FOLIVANT_DATA_DIR", sub(QStringLiteral(".local/share/Folivant")).toUtf8());
        platform::UserDefaults::standard().setStorageFile(
            g_home->path() + QStringLiteral("/.config/Folivant/settings.ini"));
        platform::Clock::setNowForTesting(std::nullopt);
        // A fresh in-memory keychain for each test keeps one test's secrets out of the next.
        platform::Keychain::shared().setBackend(std::make_shared<platform::InMemoryKeychain>());
        platform::CloudFolder::shared().refresh(); // forget the previous test's folder
    }

    void OnTestEnd(const ::testing::TestInfo&) override
    {
        // Let queued main-thread work of the test run before its home goes.
        QCoreApplication::processEvents();
        // Settings still on their way to the file go before the folder does.
        platform::UserDefaults::standard().synchronize();
        g_home.reset();
    }
};
} // namespace

// Google Test takes ownership of the appended listener, which acts for tests that start after this
// call.
void installPerTestHome()
{
    ::testing::UnitTest::GetInstance()->listeners().Append(new PerTestHome);
}

QString homeFolder()
{
    return g_home ? g_home->path() : QString();
}

QString documentsFolder()
{
    return QDir::cleanPath(qEnvironmentVariable("FOLIVANT_DOCUMENTS_DIR"));
}

QString tempFolder()
{
    return sub(QStringLiteral("tmp"));
}

void writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // ASSERT_TRUE returns from this helper only: the test is marked failed, but its body goes on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(data);
}

bool waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The condition is checked first, so one that already holds returns true even with a zero
    // timeout. Each pass processes events for up to 10 ms, then sleeps 1 ms.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

ProgramRun runProgram(const QString& program, const QStringList& arguments, int timeoutMs)
{
    QProcess process;
    process.start(program, arguments);
    ProgramRun run;
    // After a failed start or a timeout, the run keeps exit code -1 and empty output, and the
    // QProcess destructor then kills a process that is still running.
    if (!process.waitForFinished(timeoutMs))
        return run;
    // A crash ends with CrashExit and is reported as -1, whatever code it left.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = QString::fromUtf8(process.readAllStandardOutput());
    run.errors = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QString programOutput(const QString& program, const QStringList& arguments)
{
    const ProgramRun run = runProgram(program, arguments);
    return run.exitCode == 0 ? run.output : QString();
}

QString privilegedPortSkipReason(quint16 port, quint16 fallback)
{
    QFile start(QStringLiteral("/proc/sys/net/ipv4/ip_unprivileged_port_start"));
    // With the start at 1024 and port 80, binding 80 needs privilege, so the check goes on. If the
    // file cannot be read, it also goes on to the probe.
    if (start.open(QIODevice::ReadOnly) && start.readAll().trimmed().toInt() <= port)
        return QStringLiteral("port %1 needs no privilege here").arg(port);
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, fallback))
        return QStringLiteral("port %1 is taken").arg(fallback);
    return QString();
}

QByteArray firstLineAsOrdinaryUser(QStringList command, QByteArray* errors)
{
    // As root, setpriv runs the command under the fixed user and group ids given, with no
    // supplementary groups.
    if (::geteuid() == 0) {
        command = QStringList {QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"),
                      QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups")}
            + command;
    }
    QProcess server;
    server.start(command.takeFirst(), command);
    EXPECT_TRUE(server.waitForStarted());
    EXPECT_TRUE(waitFor([&] { return server.canReadLine() || server.state() == QProcess::NotRunning; }));
    const QByteArray line = server.readLine().trimmed();
    // Closing its input ends a tool that serves until the end of its input. errors must not be
    // null.
    server.closeWriteChannel();
    server.waitForFinished();
    *errors = server.readAllStandardError();
    return line;
}

} // namespace testsupport
