/*
 * Exercises the Google upload panel end to end against FakeGoogleService, which keeps its files
 * under a temporary remote folder, with FakeReachability registered as the shared network status.
 * SetUp resets the shared Application, writes Notes.txt into the documents folder, hands Google
 * the fake service's login and shows a window whose root host controller presents each panel.
 * TearDown dismisses alerts, deletes the window and clears the shared reachability and the Google
 * delegate. Each test presents a panel for one file, then polls with waitFor for the alert it
 * expects and for the panel to leave or stay.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>

#include "cloud/GoogleLoginViewController.h"
#include "cloud/GoogleUploadViewController.h"
#include "cloud_google/Google.h"
#include "core/Directory.h"
#include "support/Alerts.h"
#include "support/FakeGoogleService.h"
#include "support/FakeReachability.h"
#include "support/TestEnvironment.h"
#include "ui/AlertView.h"
#include "ui/Application.h"
#include "ui/Window.h"

using namespace platform;
using testsupport::alertTitled;
using testsupport::dismissAlerts;
using testsupport::FakeGoogleService;
using testsupport::waitFor;
using testsupport::writeFile;

namespace {

// Read from the fake service so the password typed into the login sheet is the one that service
// hands out.
const QString kPassword = FakeGoogleService::password();

} // namespace

class GoogleUploadPanel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Application::shared().reset();
        // network is a fixture member, so TearDown must set the shared pointer back to null before
        // the fixture is destroyed.
        Reachability::setShared(&network);
        root = testsupport::tempFolder() + QStringLiteral("/remote");
        QDir().mkpath(root);
        server = std::make_unique<FakeGoogleService>(root);
        documents = testsupport::documentsFolder();
        writeFile(documents + QStringLiteral("/Notes.txt"), "notes");
        Google::shared().setLogin(FakeGoogleService::login());
        window = new Window;
        window->resize(800, 600);
        host = new ViewController;
        window->setRootViewController(host);
        window->makeKeyAndVisible();
    }

    void TearDown() override
    {
        // Alerts are dismissed before the window is deleted, and the shared reachability and
        // Google delegate are cleared so nothing still points at this test's objects.
        dismissAlerts();
        delete window;
        Reachability::setShared(nullptr);
        Google::shared().setDelegate(nullptr, {});
        Application::shared().reset();
    }

    // Presents a panel over the host for a one-item file list; callers keep the result in a
    // QPointer because it turns null once the panel object is destroyed.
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
    std::unique_ptr<FakeGoogleService> server;
    Window* window = nullptr;
    ViewController* host = nullptr;
};

TEST_F(GoogleUploadPanel, UploadsAndEndsWithTheNotice)
{
    ASSERT_TRUE(server->signIn());
    QPointer<GoogleUploadViewController> panel = present(documents + QStringLiteral("/Notes.txt"));
    ASSERT_TRUE(waitFor([] { return alertTitled(QStringLiteral("Notice")) != nullptr; }));
    EXPECT_EQ(alertTitled(QStringLiteral("Notice"))->message(), QStringLiteral("Upload Complete."));
    // Success ends the panel: either the object is gone or the host presents nothing.
    ASSERT_TRUE(waitFor([&] { return !panel || !host->presentedViewController(); }));
    ASSERT_EQ(server->googleUploads().size(), 1);
    EXPECT_EQ(server->googleUploads()[0].title, QStringLiteral("Notes.txt"));
    // Google must be left with no delegate once the upload has finished.
    EXPECT_EQ(Google::shared().delegate(), nullptr);
}

TEST_F(GoogleUploadPanel, ARichTextArchiveSendsItsPlainTextCompanion)
{
    // A .rta archive uploads its hidden plain-text sibling: /d/Letter.rta gives /d/.Letter.txt,
    // while /d/Letter.txt is used unchanged.
    EXPECT_EQ(GoogleUploadViewController::uploadPathFor(QStringLiteral("/d/Letter.rta")),
        QStringLiteral("/d/.Letter.txt"));
    EXPECT_EQ(GoogleUploadViewController::uploadPathFor(QStringLiteral("/d/Letter.txt")),
        QStringLiteral("/d/Letter.txt"));
    ASSERT_TRUE(server->signIn());
    writeFile(documents + QStringLiteral("/Letter.rta"), "archived");
    writeFile(documents + QStringLiteral("/.Letter.txt"), "plain");
    present(documents + QStringLiteral("/Letter.rta"));
    ASSERT_TRUE(waitFor([] { return alertTitled(QStringLiteral("Notice")) != nullptr; }));
    ASSERT_EQ(server->googleUploads().size(), 1);
    // The slug keeps the companion's leading dot; the title drops it.
    EXPECT_EQ(server->googleUploads()[0].slug, QStringLiteral(".Letter.txt"));
    EXPECT_EQ(server->googleUploads()[0].title, QStringLiteral("Letter.txt"));
    // The finished panel goes before the next one comes.
    ASSERT_TRUE(waitFor([&] { return !host->presentedViewController(); }));

    // Without its companion: the client's error, and the panel stays.
    dismissAlerts();
    writeFile(documents + QStringLiteral("/Lone.rta"), "archived");
    QPointer<GoogleUploadViewController> panel = present(documents + QStringLiteral("/Lone.rta"));
    ASSERT_TRUE(waitFor([] { return alertTitled(QStringLiteral("Error")) != nullptr; }));
    // The message names the missing companion path, not the .rta that was picked.
    EXPECT_EQ(alertTitled(QStringLiteral("Error"))->message(),
        QStringLiteral("cannot read file ") + documents + QStringLiteral("/.Lone.txt"));
    EXPECT_TRUE(panel);
    EXPECT_FALSE(Google::shared().isUploadInProgress());
}

TEST_F(GoogleUploadPanel, WithoutNetworkItSaysSoAndStays)
{
    ASSERT_TRUE(server->signIn());
    // Set before presenting, so the panel finds no network from its first attempt.
    network.setStatus(Reachability::NotReachable);
    QPointer<GoogleUploadViewController> panel = present(documents + QStringLiteral("/Notes.txt"));
    ASSERT_TRUE(waitFor([] { return alertTitled(QStringLiteral("No Connectivity")) != nullptr; }));
    EXPECT_EQ(alertTitled(QStringLiteral("No Connectivity"))->message(),
        QStringLiteral("No internet connectivity. Please connect to the internet before proceeding."));
    // The panel stays up with nothing sent, and closeClicked then takes it down.
    EXPECT_EQ(host->presentedViewController(), panel.data());
    EXPECT_TRUE(server->googleUploads().isEmpty());
    panel->closeClicked();
    ASSERT_TRUE(waitFor([&] { return !host->presentedViewController(); }));
}

TEST_F(GoogleUploadPanel, SignsInFirstAndSendsOnce)
{
    // With the server not signed in, the panel presents a GoogleLoginViewController over itself
    // and waits on it.
    QPointer<GoogleUploadViewController> panel = present(documents + QStringLiteral("/Notes.txt"));
    GoogleLoginViewController* login = nullptr;
    ASSERT_TRUE(waitFor([&] {
        login = qobject_cast<GoogleLoginViewController*>(panel ? panel->presentedViewController() : nullptr);
        return login != nullptr;
    }));
    EXPECT_TRUE(panel->isAwaitingLogin());
    login->passwordCell()->textField()->setText(kPassword);
    // Selecting the login row with the password filled in signs in, and the waiting upload then
    // runs exactly once.
    login->tableViewDidSelectRow(2, GoogleLoginViewController::LoginRow);
    ASSERT_TRUE(waitFor([] { return alertTitled(QStringLiteral("Notice")) != nullptr; }));
    EXPECT_EQ(alertTitled(QStringLiteral("Notice"))->message(), QStringLiteral("Upload Complete."));
    ASSERT_TRUE(waitFor([&] { return !host->presentedViewController(); }));
    EXPECT_EQ(server->googleUploads().size(), 1);

    // A sign-in given up ends the panel without a word.
    dismissAlerts();
    // Clearing the saved password makes the next panel ask for a login again.
    Google::shared().setPassword(std::nullopt);
    panel = present(documents + QStringLiteral("/Notes.txt"));
    ASSERT_TRUE(waitFor([&] {
        login = qobject_cast<GoogleLoginViewController*>(panel ? panel->presentedViewController() : nullptr);
        return login != nullptr;
    }));
    // Cancel ends the panel with no alert and leaves the upload count at one.
    login->tableViewDidSelectRow(2, GoogleLoginViewController::CancelRow);
    ASSERT_TRUE(waitFor([&] { return !host->presentedViewController(); }));
    EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
    EXPECT_EQ(server->googleUploads().size(), 1);
}
