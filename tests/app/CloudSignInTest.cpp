/*
 * Tests signing in to Dropbox and Box through a browser, against a FakeCloudServer that serves a
 * temporary folder holding one folder, Photos. The fixture installs a browser opener before
 * launch: it records each URL the sign-in flow opens and, while follow is set, fetches that URL on
 * a later event-loop turn, following redirects, and keeps the last page of each fetch in pages.
 * The tests then start a link from the device view, wait on the screen stack (topScreen,
 * presentedChain) and check the session state and the keychain. TearDown removes the opener before
 * the base teardown.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include "AppDelegateTestSupport.h"
#include "app/DeviceTableViewController.h"
#include "app/DeviceViewController.h"
#include "app/FolivantAppDelegate.h"
#include "app/MainViewController.h"
#include "cloud/BoxFolderViewController.h"
#include "cloud/CloudSignInViewController.h"
#include "cloud/DropBoxViewController.h"
#include "cloud/ServiceCredentials.h"
#include "cloud/SkyDriveViewController.h"
#include "foundation/Keychain.h"
#include "net/OAuthLoopbackFlow.h"
#include "services/BoxClient.h"
#include "services/DropboxSession.h"
#include "support/FakeCloudServer.h"
#include "support/TestEnvironment.h"

using namespace platform;
using testsupport::FakeCloudServer;
using testsupport::waitFor;

namespace {

class CloudSignIn : public AppDelegateTest
{
protected:
    void SetUp() override
    {
        AppDelegateTest::SetUp();
        // Photos is the only entry in the served root, so a Box listing later shows exactly one
        // item with that name.
        root = testsupport::tempFolder() + QStringLiteral("/dropbox");
        QDir().mkpath(root + QStringLiteral("/Photos"));
        server = std::make_unique<FakeCloudServer>(FakeCloudServer::Service::Dropbox, root);
        server->configureClientSettings();
        // Installed before launch() so that any flow the launch starts already goes through this
        // opener.
        OAuthLoopbackFlow::setBrowserOpener([this](const QUrl& url) {
            opened = url;
            // With follow false the browser never reaches the redirect, so the flow stays waiting
            // at its panel, as the cancel test needs.
            if (follow) // later, as a browser would
                QTimer::singleShot(0, [this, url] {
                    QNetworkRequest request(url);
                    // Redirects are followed, so the fetch ends at the loopback listener the URL
                    // sends it to, and readAll gets that final page.
                    request.setAttribute(
                        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
                    QNetworkReply* reply = browser.get(request);
                    // The reply is the connection's context, so the slot is disconnected once
                    // deleteLater runs.
                    QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply] {
                        pages.append(reply->readAll());
                        reply->deleteLater();
                    });
                });
            // Every URL is reported as opened, so the flow never takes its path for a browser that
            // failed to open.
            return true;
        });
        launch();
        places = delegate->mainViewController()->deviceViewController();
    }
    void TearDown() override
    {
        // The opener's lambda captures this; clearing it stops a later test's flow from calling
        // into a destroyed fixture.
        OAuthLoopbackFlow::setBrowserOpener({});
        AppDelegateTest::TearDown();
    }

    QString root;
    std::unique_ptr<FakeCloudServer> server;
    QNetworkAccessManager browser;
    QUrl opened;
    QList<QByteArray> pages; // what the browser showed at the end of each sign-in
    bool follow = true;
    DeviceViewController* places = nullptr;
};

TEST_F(CloudSignIn, ADropboxLinkThroughTheBrowserShowsTheDropboxBrowser)
{
    DropboxSession* dropbox = DropboxSession::sharedSession();
    ASSERT_TRUE(dropbox);
    // Both builds are covered: without a configured key, linking shows the alert and starts
    // nothing; a client ID is then set so the second link can run.
    if (!dropbox->isConfigured()) {
        // A build without the app key cannot start a link.
        places->linkDropbox();
        EXPECT_TRUE(visibleAlertTitles().contains(QStringLiteral("DropBox is not set up in this build.")));
        EXPECT_FALSE(places->isLoggingIn());
        dropbox->setClientID(QStringLiteral("key"), QStringLiteral("secret"));
    }
    places->linkDropbox();
    EXPECT_TRUE(places->isLoggingIn());
    ASSERT_TRUE(waitFor([&] { return qobject_cast<DropBoxViewController*>(topScreen()) != nullptr; }));
    EXPECT_TRUE(dropbox->isLinked());
    EXPECT_FALSE(places->isLoggingIn());
    // The access token the session holds is the one written to the keychain, which the relaunch
    // below reads.
    EXPECT_EQ(Keychain::shared().readPassword(DropboxSession::keychainKey()).value, dropbox->accessToken());
    ASSERT_TRUE(waitFor([&] { return presentedChain().isEmpty(); })); // the panel went away
    // The browser was told that it may close, though the flow is gone.
    ASSERT_TRUE(waitFor([&] { return !pages.isEmpty(); }));
    EXPECT_TRUE(pages.last().contains("You can close this window")) << pages.last().toStdString();

    // The next launch is linked from the keychain.
    quit();
    launch();
    EXPECT_TRUE(DropboxSession::sharedSession()->isLinked());
    // Unlinked here so the following tests start without a Dropbox link.
    DropboxSession::sharedSession()->unlinkAll();
}

TEST_F(CloudSignIn, CancelGivesTheSignInUp)
{
    // The browser stays at the sign-in page, so the panel is still up when Cancel is pressed.
    follow = false;
    DropboxSession* dropbox = DropboxSession::sharedSession();
    dropbox->setClientID(QStringLiteral("key"), QStringLiteral("secret"));
    places->linkDropbox();
    ASSERT_TRUE(places->signInPanel());
    ASSERT_EQ(presentedChain().size(), 1);
    EXPECT_EQ(presentedChain().first(), places->signInPanel());
    // The redirect_uri of the opened URL is the loopback listener's address, port included.
    const QString redirect = FakeCloudServer::queryValue(opened.toString(), QStringLiteral("redirect_uri"));
    ASSERT_TRUE(redirect.startsWith(QStringLiteral("http://127.0.0.1:")));

    places->signInPanel()->cancelClicked();
    EXPECT_FALSE(places->isLoggingIn());
    EXPECT_FALSE(dropbox->isAuthorizing());
    ASSERT_TRUE(waitFor([&] { return presentedChain().isEmpty(); }));
    // The listener is gone: a late return reaches nothing.
    EXPECT_FALSE(delegate->handleOpenURL(QUrl(redirect + QStringLiteral("?code=c&state=s"))));
    // Empty client ID and secret put the session back as unconfigured for the next test.
    dropbox->setClientID(QString(), QString());
}

TEST_F(CloudSignIn, SkyDriveIsTheSameBrowserEachTime)
{
    // Going to SkyDrive, then Dropbox, then SkyDrive again must give back the first SkyDrive
    // screen, not a new one.
    places->gotoSkyDrive();
    auto* first = qobject_cast<SkyDriveViewController*>(topScreen());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->currentPath(), QStringLiteral("me/skydrive/my_documents"));
    EXPECT_EQ(first->title(), QStringLiteral("SkyDrive"));
    places->gotoDropbox();
    EXPECT_TRUE(qobject_cast<DropBoxViewController*>(topScreen()));
    places->gotoSkyDrive();
    EXPECT_EQ(topScreen(), first);
}

// Box opens once its code has become a token: the first listing is signed
// and shows the folder, and the browser gets the closing page.
TEST_F(CloudSignIn, ABoxSignInOpensTheBrowserOnceSignedIn)
{
    // A second server, for Box, on the same root, so Box lists the same Photos folder.
    FakeCloudServer boxServer(FakeCloudServer::Service::Box, root);
    boxServer.configureClientSettings();
    BoxOAuth2Session& box = BoxClient::shared().oauth2Session();
    box.setClientID(QStringLiteral("id"), QStringLiteral("secret"));
    places->authorizeBox();
    // The wait ends only once the Box browser is on top and its first listing has come back with
    // one item.
    ASSERT_TRUE(waitFor([&] {
        auto* browser = qobject_cast<BoxFolderViewController*>(topScreen());
        return browser && browser->folderItemsArray().size() == 1;
    }));
    EXPECT_EQ(qobject_cast<BoxFolderViewController*>(topScreen())->folderItemsArray().first().name, "Photos");
    EXPECT_TRUE(box.isAuthorized());
    EXPECT_FALSE(places->isLoggingIn());
    ASSERT_TRUE(waitFor([&] { return !pages.isEmpty(); }));
    EXPECT_TRUE(pages.last().contains("You can close this window")) << pages.last().toStdString();
    box.setClientID(QString(), QString());
}

// The stored Box refresh token brings the session back at start: Box opens
// without a new sign-in, and the rotated token is stored.
TEST_F(CloudSignIn, BoxComesBackFromItsStoredRefreshToken)
{
    FakeCloudServer boxServer(FakeCloudServer::Service::Box, root);
    boxServer.configureClientSettings();
    // The server accepts "stored" as a refresh token and the keychain holds the same value, so the
    // restore can exchange it without a sign-in.
    boxServer.addRefreshToken(QStringLiteral("stored"));
    BoxOAuth2Session& box = BoxClient::shared().oauth2Session();
    box.setClientID(QStringLiteral("id"), QStringLiteral("secret"));
    Keychain::shared().writePassword(
        ServiceCredentials::boxRefreshTokenKeychainKey(), QStringLiteral("stored"));
    delegate->restoreBoxRefreshToken(); // as at launch, in a build with Box's keys
    ASSERT_TRUE(waitFor([&] { return box.isAuthorized(); }));
    // The server issues a new refresh token on each exchange; the keychain must hold the latest
    // one, not "stored".
    EXPECT_EQ(Keychain::shared().readPassword(ServiceCredentials::boxRefreshTokenKeychainKey()).value,
        boxServer.lastIssuedRefreshToken());
    // Selecting this row of the device table is expected to bring up the Box browser, as the wait
    // below checks.
    places->tableViewController()->didSelectRowAtIndexPath({2, 8});
    ASSERT_TRUE(waitFor([&] {
        auto* browser = qobject_cast<BoxFolderViewController*>(topScreen());
        return browser && browser->folderItemsArray().size() == 1;
    }));
    // opened stays empty: the opener was never called, so no sign-in page was shown.
    EXPECT_TRUE(opened.isEmpty()); // no sign-in page
    box.setClientID(QString(), QString());
}

} // namespace
