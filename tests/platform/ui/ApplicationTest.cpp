// The application's lifecycle as its delegate sees it, and the second start.
#include <thread>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "support/TestEnvironment.h"
#include "ui/Application.h"
#include "ui/SingleInstance.h"
#include "ui/Window.h"

using namespace platform;

namespace {

class RecordingDelegate : public ApplicationDelegate
{
public:
    QStringList events;
    Window* window = nullptr;

    void applicationDidFinishLaunching() override
    {
        events.append(QStringLiteral("launch"));
        window = new Window;
        window->resize(300, 200);
        window->makeKeyAndVisible(); // shown during the launch: activation must wait
        events.append(QStringLiteral("window"));
    }
    void applicationDidBecomeActive() override { events.append(QStringLiteral("active")); }
    void applicationWillResignActive() override { events.append(QStringLiteral("resign")); }
    void applicationWillTerminate() override { events.append(QStringLiteral("terminate")); }
    bool handleOpenURL(const QUrl& url) override
    {
        events.append(QStringLiteral("open ") + url.fileName());
        return false;
    }
};

class ApplicationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Application::shared().reset();
        Application::shared().setDelegate(&delegate);
    }
    void TearDown() override
    {
        delete delegate.window;
        Application::shared().reset();
    }
    RecordingDelegate delegate;
};

TEST_F(ApplicationTest, LaunchThenHandedInFilesThenActivation)
{
    Application::shared().launch({QUrl::fromLocalFile(QStringLiteral("/tmp/a.csv"))});
    EXPECT_EQ(delegate.events, QStringList({"launch", "window", "open a.csv", "active"}));
}

TEST_F(ApplicationTest, MinimiseAndHideResignRestoreAndShowActivate)
{
    Application::shared().launch();
    delegate.events.clear();
    Window* window = delegate.window;

    window->setWindowState(Qt::WindowMinimized);
    window->setWindowState(Qt::WindowNoState);
    window->hide();
    window->hide();
    window->show();
    // Focus moving elsewhere is no resign.
    QEvent deactivate(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(window, &deactivate);
    EXPECT_EQ(delegate.events, QStringList({"resign", "active", "resign", "active"}));

    delegate.events.clear();
    Application::shared().terminate();
    Application::shared().terminate();
    EXPECT_EQ(delegate.events, QStringList({"resign", "terminate"}));
}

TEST(ApplicationArguments, PathsAndFileUrlsBecomeAbsoluteFileUrls)
{
    const QList<QUrl> urls = Application::urlsFromArguments(
        {"-platform", "x.csv", "file:///srv/b%20c.txt", "sub/../d.jpg", "--", "-dash.txt"}, "/home/u");
    EXPECT_EQ(urls,
        QList<QUrl>({QUrl::fromLocalFile("/home/u/x.csv"), QUrl::fromLocalFile("/srv/b c.txt"),
            QUrl::fromLocalFile("/home/u/d.jpg"), QUrl::fromLocalFile("/home/u/-dash.txt")}));
}

TEST(SingleInstance, SecondStartForwardsItsFilesToTheFirst)
{
    const QString name = testsupport::tempFolder() + QStringLiteral("/instance.socket");
    SingleInstance first(name);
    SingleInstance second(name);
    // Nobody runs yet: the first start forwards nothing and listens.
    EXPECT_FALSE(first.forwardToRunningInstance({QStringLiteral("/a")}, 200));
    ASSERT_TRUE(first.listen());

    QList<QStringList> received;
    QObject::connect(
        &first, &SingleInstance::pathsReceived, [&](const QStringList& paths) { received.append(paths); });
    const QStringList paths
        = {QStringLiteral("/home/u/Report.CSV"), QStringLiteral("/home/u/line\nbreak.txt")};
    // The blocking client needs the server's loop: run the client on a thread.
    bool forwarded = false;
    std::thread client([&] { forwarded = second.forwardToRunningInstance(paths); });
    EXPECT_TRUE(testsupport::waitFor([&] { return !received.isEmpty(); }));
    client.join();
    EXPECT_TRUE(forwarded);
    EXPECT_EQ(received, QList<QStringList>({paths}));
}

TEST(SingleInstance, MalformedMessagesAreRefused)
{
    const QList<QByteArray> bad = {
        "",
        "not json",
        "[]",
        R"({"open": "x"})",
        R"({"open": [1]})",
        R"({"open": ["relative/path"]})",
        QByteArray(R"({"open": [")") + QByteArray(SingleInstance::kMaxMessageBytes, 'a') + R"("]})",
    };
    for (const QByteArray& message : bad)
        EXPECT_FALSE(SingleInstance::parseMessage(message).has_value()) << message.left(40).constData();
    EXPECT_EQ(SingleInstance::parseMessage(R"({"open": ["/a", "/b"]})"), QStringList({"/a", "/b"}));
    EXPECT_EQ(SingleInstance::parseMessage(R"({"open": []})"), QStringList());
}

// A second local user, made with useradd, for the tests of what another user
// can do; 0 when none can be had (not root, or no useradd).
uid_t otherUser()
{
    static const uid_t uid = [] {
        const char* name = "folivant-peer";
        if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
            return uid_t(0);
        if (!::getpwnam(name))
            QProcess::execute(QStringLiteral("useradd"),
                {QStringLiteral("--system"), QStringLiteral("--no-create-home"), QStringLiteral("--shell"),
                    QStringLiteral("/usr/sbin/nologin"), QLatin1String(name)});
        const passwd* entry = ::getpwnam(name);
        return entry ? entry->pw_uid : uid_t(0);
    }();
    return uid;
}

// The default socket name where XDG_RUNTIME_DIR is not set (su, ssh without
// a session) and the temporary folder is `temp`.
QString serverNameWithoutRuntimeFolder(const QString& temp)
{
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray savedTemp = qgetenv("TMPDIR");
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(temp));
    const QString name = SingleInstance::defaultServerName();
    for (const auto& [variable, value] :
        {std::pair {"XDG_RUNTIME_DIR", savedRuntime}, std::pair {"TMPDIR", savedTemp}}) {
        if (value.isNull())
            qunsetenv(variable);
        else
            qputenv(variable, value);
    }
    return name;
}

// instance_peer.py as the other user.
void startAsOtherUser(QProcess& process, const QStringList& arguments)
{
    const passwd* entry = ::getpwuid(otherUser());
    process.start(QStringLiteral("setpriv"),
        QStringList {QStringLiteral("--reuid"), QString::number(entry->pw_uid), QStringLiteral("--regid"),
            QString::number(entry->pw_gid), QStringLiteral("--clear-groups"),
            QStringLiteral("/usr/bin/python3"), QStringLiteral(FOLIVANT_UI_TEST_DIR "/instance_peer.py")}
            + arguments);
}

// Without XDG_RUNTIME_DIR, another user who made the folders first and
// listens there gets neither the socket nor the files: the folder must be
// the user's own, and a socket held by another user is not talked to.
TEST(SingleInstance, AnotherUserCannotTakeTheSocket)
{
    if (otherUser() == 0)
        GTEST_SKIP() << "needs root, useradd and setpriv to act as a second user";
    QTemporaryDir shared(QStringLiteral("/tmp/folivant-instance-XXXXXX"));
    ASSERT_TRUE(shared.isValid());
    ::chmod(QFile::encodeName(shared.path()).constData(), 01777); // as /tmp
    const QString loot = shared.filePath(QStringLiteral("loot"));
    QProcess peer;
    startAsOtherUser(peer,
        {QStringLiteral("listen"), shared.path(), loot, QString::number(::geteuid()),
            QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name)});
    ASSERT_TRUE(peer.waitForStarted());
    ASSERT_TRUE(
        testsupport::waitFor([&] { return peer.canReadLine() || peer.state() != QProcess::Running; }));
    ASSERT_EQ(peer.readLine().trimmed(), "ready") << peer.readAllStandardError().toStdString();

    const QString name = serverNameWithoutRuntimeFolder(shared.path());
    EXPECT_TRUE(name.isEmpty()) << name.toStdString();
    SingleInstance start(name);
    EXPECT_FALSE(start.forwardToRunningInstance({QStringLiteral("/root/diary.txt")}, 1000));
    // Nor does any of its sockets get the files when named outright.
    for (const QString& socket : {QStringLiteral("/folivant-%1.socket").arg(::geteuid()),
             QStringLiteral("/folivant-%1/instance.socket").arg(::geteuid())}) {
        SingleInstance named(shared.path() + socket);
        EXPECT_FALSE(named.forwardToRunningInstance({QStringLiteral("/root/diary.txt")}, 1000))
            << socket.toStdString();
    }
    EXPECT_EQ(QFileInfo(loot).size(), 0); // connected to, told nothing
    peer.closeWriteChannel();
    peer.kill();
    peer.waitForFinished();

    // A folder of the user's own that others could enter is made private.
    const QString own = shared.filePath(QStringLiteral("own"));
    const QString ownFolder = own + QStringLiteral("/folivant-%1").arg(::geteuid());
    ASSERT_TRUE(QDir().mkpath(ownFolder));
    ::chmod(QFile::encodeName(ownFolder).constData(), 0777);
    // (Qt's runtime folder there is taken by the other user.)
    const QString taken
        = own + QStringLiteral("/runtime-") + QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name);
    ASSERT_TRUE(QDir().mkpath(taken));
    ASSERT_EQ(::chown(QFile::encodeName(taken).constData(), otherUser(), gid_t(-1)), 0);
    const QString ownName = serverNameWithoutRuntimeFolder(own);
    EXPECT_EQ(ownName, own + QStringLiteral("/folivant-%1/instance.socket").arg(::geteuid()));
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(ownFolder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

// The running instance takes files only from its own user: another user who
// reaches the socket (here made open to all) is refused.
TEST(SingleInstance, TheRunningInstanceTakesFilesOnlyFromItsUser)
{
    if (otherUser() == 0)
        GTEST_SKIP() << "needs root, useradd and setpriv to act as a second user";
    QTemporaryDir shared(QStringLiteral("/tmp/folivant-instance-XXXXXX"));
    ASSERT_TRUE(shared.isValid());
    ::chmod(QFile::encodeName(shared.path()).constData(), 0755);
    const QString name = shared.filePath(QStringLiteral("instance.socket"));
    SingleInstance running(name);
    ASSERT_TRUE(running.listen());
    ::chmod(QFile::encodeName(name).constData(), 0777);
    QList<QStringList> received;
    QObject::connect(
        &running, &SingleInstance::pathsReceived, [&](const QStringList& paths) { received.append(paths); });
    QProcess peer;
    startAsOtherUser(peer, {QStringLiteral("send"), name});
    ASSERT_TRUE(testsupport::waitFor([&] { return peer.state() == QProcess::NotRunning; }));
    EXPECT_EQ(peer.readAllStandardOutput().trimmed(), "sent");
    testsupport::waitFor([] { return false; }, 500);
    EXPECT_TRUE(received.isEmpty());
    // The user's own second start is still heard.
    SingleInstance second(name);
    bool forwarded = false;
    std::thread client([&] { forwarded = second.forwardToRunningInstance({QStringLiteral("/a")}); });
    EXPECT_TRUE(testsupport::waitFor([&] { return !received.isEmpty(); }));
    client.join();
    EXPECT_TRUE(forwarded);
    EXPECT_EQ(received, QList<QStringList>({{QStringLiteral("/a")}}));
}

} // namespace
