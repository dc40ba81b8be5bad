#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>

#include "cloud/Google.h"
#include "cloud/GoogleLoginViewController.h"
#include "cloud/GoogleUploadViewController.h"
#include "core/Directory.h"
#include "net/FakeReachability.h"
#include "support/FakeCloudServer.h"
#include "support/TestEnvironment.h"
#include "ui/AlertView.h"
#include "ui/Application.h"
#include "ui/Window.h"

using namespace platform;
using testsupport::FakeCloudServer;
using testsupport::waitFor;

namespace {

const QString kLogin = QStringLiteral("me@example.com");
const QString kPassword = QStringLiteral("secret");

void write(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

AlertView* alertTitled(const QString& title)
{
    for (AlertView* alert : AlertView::visibleAlerts()) {
        if (alert->title() == title)
            return alert;
    }
    return nullptr;
}

void dismissAlerts()
{
    for (AlertView* alert : AlertView::visibleAlerts()) {
        alert->setDelegate(nullptr);
        alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex());
    }
    waitFor([] { return AlertView::visibleAlerts().isEmpty(); }, 1000);
}

} // namespace

class GoogleUploadPanel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Application::shared().reset();
        Reachability::setShared(&network);
        root = testsupport::tempFolder() + QStringLiteral("/remote");
        QDir().mkpath(root);
        server = std::make_unique<FakeCloudServer>(FakeCloudServer::Service::Google, root);
        server->configureClientSettings();
        server->setGoogleAccount(kLogin, kPassword);
        documents = testsupport::documentsFolder();
        write(documents + QStringLiteral("/Notes.txt"), "notes");
        Google& google = Google::shared();
        google.setPassword(std::nullopt);
        google.setLogin(kLogin);
        google.setLastMessage(QString());
        window = new Window;
        window->resize(800, 600);
        host = new ViewController;
        window->setRootViewController(host);
        window->makeKeyAndVisible();
    }

    void TearDown() override
    {
        dismissAlerts();
        delete window;
        Reachability::setShared(nullptr);
        Google::shared().setDelegate(nullptr, {});
        Application::shared().reset();
    }

    void signIn()
    {
        Google& google = Google::shared();
        google.setPassword(kPassword);
        google.fetchDocList();
        ASSERT_TRUE(waitFor([&] { return !google.isDocListFetchInFlight() && google.isConnected(); }));
    }

    GoogleUploadViewController* present(const QString& file)
    {
        auto* panel = new GoogleUploadViewController;
        panel->setFilesToUpload({file});
        host->presentViewController(panel, false);
        return panel;
    }

    FakeReachability network;
    QString root;
    QString documents;
    std::unique_ptr<FakeCloudServer> server;
    Window* window = nullptr;
    ViewController* host = nullptr;
};

TEST_F(GoogleUploadPanel, UploadsAndEndsWithTheNotice)
{
    signIn();
    QPointer<GoogleUploadViewController> panel = present(documents + QStringLiteral("/Notes.txt"));
    ASSERT_TRUE(waitFor([] { return alertTitled(QStringLiteral("Notice")) != nullptr; }));
    EXPECT_EQ(alertTitled(QStringLiteral("Notice"))->message(), QStringLiteral("Upload Complete."));
    ASSERT_TRUE(waitFor([&] { return !panel || !host->presentedViewController(); }));
    ASSERT_EQ(server->googleUploads().size(), 1);
    EXPECT_EQ(server->googleUploads()[0].title, QStringLiteral("Notes.txt"));
    EXPECT_EQ(Google::shared().delegate(), nullptr);
}

TEST_F(GoogleUploadPanel, ARichTextArchiveSendsItsPlainTextCompanion)
{
    EXPECT_EQ(GoogleUploadViewController::uploadPathFor(QStringLiteral("/d/Letter.rta")),
        QStringLiteral("/d/.Letter.txt"));
    EXPECT_EQ(GoogleUploadViewController::uploadPathFor(QStringLiteral("/d/Letter.txt")),
        QStringLiteral("/d/Letter.txt"));
    signIn();
    write(documents + QStringLiteral("/Letter.rta"), "archived");
    write(documents + QStringLiteral("/.Letter.txt"), "plain");
    present(documents + QStringLiteral("/Letter.rta"));
    ASSERT_TRUE(waitFor([] { return alertTitled(QStringLiteral("Notice")) != nullptr; }));
    ASSERT_EQ(server->googleUploads().size(), 1);
    EXPECT_EQ(server->googleUploads()[0].slug, QStringLiteral(".Letter.txt"));
    EXPECT_EQ(server->googleUploads()[0].title, QStringLiteral("Letter.txt"));

    // Without its companion: the client's error, and the panel stays.
    dismissAlerts();
    write(documents + QStringLiteral("/Lone.rta"), "archived");
    QPointer<GoogleUploadViewController> panel = present(documents + QStringLiteral("/Lone.rta"));
    ASSERT_TRUE(waitFor([] { return alertTitled(QStringLiteral("Error")) != nullptr; }));
    EXPECT_EQ(alertTitled(QStringLiteral("Error"))->message(),
        QStringLiteral("cannot read file ") + documents + QStringLiteral("/.Lone.txt"));
    EXPECT_TRUE(panel);
    EXPECT_FALSE(Google::shared().isUploadInProgress());
}

TEST_F(GoogleUploadPanel, WithoutNetworkItSaysSoAndStays)
{
    signIn();
    network.setStatus(Reachability::NotReachable);
    QPointer<GoogleUploadViewController> panel = present(documents + QStringLiteral("/Notes.txt"));
    ASSERT_TRUE(waitFor([] { return alertTitled(QStringLiteral("No Connectivity")) != nullptr; }));
    EXPECT_EQ(alertTitled(QStringLiteral("No Connectivity"))->message(),
        QStringLiteral("No internet connectivity. Please connect to the internet before proceeding."));
    EXPECT_EQ(host->presentedViewController(), panel.data());
    EXPECT_TRUE(server->googleUploads().isEmpty());
    panel->closeClicked();
    ASSERT_TRUE(waitFor([&] { return !host->presentedViewController(); }));
}

TEST_F(GoogleUploadPanel, SignsInFirstAndSendsOnce)
{
    QPointer<GoogleUploadViewController> panel = present(documents + QStringLiteral("/Notes.txt"));
    GoogleLoginViewController* login = nullptr;
    ASSERT_TRUE(waitFor([&] {
        login = qobject_cast<GoogleLoginViewController*>(panel ? panel->presentedViewController() : nullptr);
        return login != nullptr;
    }));
    EXPECT_TRUE(panel->isAwaitingLogin());
    login->passwordCell()->textField()->setText(kPassword);
    login->tableViewDidSelectRow(2, GoogleLoginViewController::LoginRow);
    ASSERT_TRUE(waitFor([] { return alertTitled(QStringLiteral("Notice")) != nullptr; }));
    EXPECT_EQ(alertTitled(QStringLiteral("Notice"))->message(), QStringLiteral("Upload Complete."));
    ASSERT_TRUE(waitFor([&] { return !host->presentedViewController(); }));
    EXPECT_EQ(server->googleUploads().size(), 1);

    // A sign-in given up ends the panel without a word.
    dismissAlerts();
    Google::shared().setPassword(std::nullopt);
    panel = present(documents + QStringLiteral("/Notes.txt"));
    ASSERT_TRUE(waitFor([&] {
        login = qobject_cast<GoogleLoginViewController*>(panel ? panel->presentedViewController() : nullptr);
        return login != nullptr;
    }));
    login->tableViewDidSelectRow(2, GoogleLoginViewController::CancelRow);
    ASSERT_TRUE(waitFor([&] { return !host->presentedViewController(); }));
    EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
    EXPECT_EQ(server->googleUploads().size(), 1);
}
