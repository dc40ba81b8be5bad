// The application's lifecycle as its delegate sees it, and the second start.
#include <thread>

#include <QCoreApplication>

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

} // namespace
