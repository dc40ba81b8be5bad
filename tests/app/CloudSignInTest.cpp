#include <gtest/gtest.h>

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include "AppDelegateTestSupport.h"
#include "app/FolivantAppDelegate.h"
#include "app/MainViewController.h"
#include "cloud/CloudSignInViewController.h"
#include "cloud/DeviceViewController.h"
#include "cloud/DropBoxViewController.h"
#include "cloud/SkyDriveViewController.h"
#include "foundation/Keychain.h"
#include "net/OAuthLoopbackFlow.h"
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
        root = testsupport::tempFolder() + QStringLiteral("/dropbox");
        QDir().mkpath(root + QStringLiteral("/Photos"));
        server = std::make_unique<FakeCloudServer>(FakeCloudServer::Service::Dropbox, root);
        server->configureClientSettings();
        OAuthLoopbackFlow::setBrowserOpener([this](const QUrl& url) {
            opened = url;
            if (follow) // later, as a browser would
                QTimer::singleShot(0, [this, url] {
                    QNetworkRequest request(url);
                    request.setAttribute(
                        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
                    QNetworkReply* reply = browser.get(request);
                    QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
                });
            return true;
        });
        launch();
        places = delegate->mainViewController()->deviceViewController();
    }
    void TearDown() override
    {
        OAuthLoopbackFlow::setBrowserOpener({});
        AppDelegateTest::TearDown();
    }

    QString root;
    std::unique_ptr<FakeCloudServer> server;
    QNetworkAccessManager browser;
    QUrl opened;
    bool follow = true;
    DeviceViewController* places = nullptr;
};

TEST_F(CloudSignIn, ADropboxLinkThroughTheBrowserShowsTheDropboxBrowser)
{
    DropboxSession* dropbox = DropboxSession::sharedSession();
    ASSERT_TRUE(dropbox);
    if (!dropbox->isConfigured()) {
        // A build without the app key cannot start a link.
        places->linkDropbox();
        EXPECT_TRUE(visibleAlertTitles().contains(localized("The sign-in could not be started.")));
        EXPECT_FALSE(places->isLoggingIn());
        dropbox->setClientID(QStringLiteral("key"), QStringLiteral("secret"));
    }
    places->linkDropbox();
    EXPECT_TRUE(places->isLoggingIn());
    ASSERT_TRUE(waitFor([&] { return qobject_cast<DropBoxViewController*>(topScreen()) != nullptr; }));
    EXPECT_TRUE(dropbox->isLinked());
    EXPECT_FALSE(places->isLoggingIn());
    EXPECT_EQ(Keychain::shared().readPassword(DropboxSession::keychainKey()).value, dropbox->accessToken());
    ASSERT_TRUE(waitFor([&] { return presentedChain().isEmpty(); })); // the panel went away

    // The next launch is linked from the keychain.
    quit();
    launch();
    EXPECT_TRUE(DropboxSession::sharedSession()->isLinked());
    DropboxSession::sharedSession()->unlinkAll();
}

TEST_F(CloudSignIn, CancelGivesTheSignInUp)
{
    follow = false;
    DropboxSession* dropbox = DropboxSession::sharedSession();
    dropbox->setClientID(QStringLiteral("key"), QStringLiteral("secret"));
    places->linkDropbox();
    ASSERT_TRUE(places->signInPanel());
    ASSERT_EQ(presentedChain().size(), 1);
    EXPECT_EQ(presentedChain().first(), places->signInPanel());
    const QString redirect = FakeCloudServer::queryValue(opened.toString(), QStringLiteral("redirect_uri"));
    ASSERT_TRUE(redirect.startsWith(QStringLiteral("http://127.0.0.1:")));

    places->signInPanel()->cancelClicked();
    EXPECT_FALSE(places->isLoggingIn());
    EXPECT_FALSE(dropbox->isAuthorizing());
    ASSERT_TRUE(waitFor([&] { return presentedChain().isEmpty(); }));
    // The listener is gone: a late return reaches nothing.
    EXPECT_FALSE(delegate->handleOpenURL(QUrl(redirect + QStringLiteral("?code=c&state=s"))));
    dropbox->setClientID(QString(), QString());
}

TEST_F(CloudSignIn, SkyDriveIsTheSameBrowserEachTime)
{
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

} // namespace
