#include "WifiPageFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include "foundation/HiddenTemporary.h"
#include "foundation/NotificationCenter.h"
#include "sharing/MyHTTPConnection.h"
#include "support/NullBonjourPublisher.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

void WifiPageFixture::SetUp()
{
    const QString base = testsupport::tempFolder();
    m_root = base + QStringLiteral("/root");
    m_outside = base + QStringLiteral("/outside");
    QDir().mkpath(m_root);
    QDir().mkpath(m_outside);
    writeFile(m_outside + QStringLiteral("/secret.txt"), "top secret");

    m_server.setPublisher(std::make_unique<platform::NullBonjourPublisher>());
    m_server.setType(QStringLiteral("_http._tcp."));
    m_server.setConnectionClass<MyHTTPConnection>();
    m_server.setDocumentRoot(m_root);
    m_server.setInterfaceAddress(QHostAddress::LocalHost);
    // Port 0 lets the system choose a free port; url() reads the real one back through
    // listeningPort().
    m_server.setPort(0);
    ASSERT_TRUE(m_server.start());
    // The lambda captures this, so TearDown removes the observer before the fixture goes away.
    platform::NotificationCenter::defaultCenter().addObserver(&m_observer, QStringLiteral("NewFileUploaded"),
        nullptr, [this](const platform::Notification&) { ++m_newFileNotifications; });
}

void WifiPageFixture::TearDown()
{
    platform::NotificationCenter::defaultCenter().removeObserver(&m_observer);
    m_server.stop();
    // The folder beside the root is never touched by any request.
    EXPECT_EQ(testfiles::readFile(m_outside + QStringLiteral("/secret.txt")), "top secret");
}

WifiPageFixture::Run WifiPageFixture::run(const QString& program, const QStringList& arguments, int timeoutMs)
{
    QProcess process;
    process.start(program, arguments);
    Run result;
    // A program that does not start within 10 s yields a Run with exitCode -1 and empty output.
    if (!process.waitForStarted(10000))
        return result;
    testsupport::waitFor([&] { return process.state() == QProcess::NotRunning; }, timeoutMs);
    // Still running after timeoutMs: it is killed and reaped so QProcess is not destroyed while it
    // runs, and the result keeps exitCode -1.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    // A crash also reports -1, the same as a timeout or a failed start.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

WifiPageFixture::Run WifiPageFixture::curl(const QStringList& arguments)
{
    // -sS hides the progress meter but keeps errors on stderr; --path-as-is stops curl from
    // collapsing "../" and "./" segments, so paths reach the server exactly as written.
    return run(QStringLiteral("curl"),
        QStringList {QStringLiteral("-sS"), QStringLiteral("--path-as-is")} + arguments);
}

QString WifiPageFixture::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.listeningPort()).arg(path);
}

QString WifiPageFixture::pageToken()
{
    const QByteArray page = curl({url(QStringLiteral("/"))}).out;
    const QRegularExpressionMatch match
        = QRegularExpression(QStringLiteral("name=\"token\" value=\"([0-9a-f]+)\""))
              .match(QString::fromUtf8(page));
    // EXPECT rather than ASSERT because the method returns a value; with no match the page is
    // printed and an empty token is returned.
    EXPECT_TRUE(match.hasMatch()) << page.constData();
    return match.captured(1);
}

void WifiPageFixture::writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    // On failure ASSERT_TRUE returns from this void helper before writing; the write itself is not
    // checked.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(data);
}

QStringList WifiPageFixture::temporaryUploads(const QString& folder)
{
    QStringList found;
    // Hidden is needed because temporary upload names start with a dot.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Both ".upload-" names and any name HiddenTemporary::parse accepts count as leftovers.
        if (it.fileName().startsWith(QLatin1String(".upload-"))
            || platform::HiddenTemporary::parse(it.fileName()))
            found.append(path);
    }
    return found;
}
