/*
 * Tests two cloud browsers against a FakeCloudServer that serves a local folder tree. The Box
 * fixture resets the application, points the Box client at the server with a token valid for an
 * hour, and shows the root folder in a window before each test. The Box test checks that a web
 * link is neither opened nor deleted, and how refreshing follows a pull, a refused delete and a
 * sign-out. The Dropbox test renders a root listing and checks pixel colours in the grabbed window
 * image against the configured colours.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>

#include "cloud/BoxFolderViewController.h"
#include "cloud/CloudListView.h"
#include "cloud/DropBoxViewController.h"
#include "core/Configuration.h"
#include "core/Localization.h"
#include "foundation/NotificationCenter.h"
#include "services/BoxClient.h"
#include "services/DropboxSession.h"
#include "support/FakeCloudServer.h"
#include "support/TestEnvironment.h"
#include "support/TestImages.h"
#include "ui/Application.h"
#include "ui/NavigationController.h"
#include "ui/TableView.h"
#include "ui/TableViewCellDelegate.h"
#include "ui/Window.h"

using namespace platform;
using testsupport::FakeCloudServer;
using testsupport::waitFor;

namespace {

QString remoteTree()
{
    // Builds the remote root with a Photos folder and an empty a.txt, so each service lists two
    // entries before any extras are added.
    const QString root = testsupport::tempFolder() + QStringLiteral("/remote");
    QDir().mkpath(root + QStringLiteral("/Photos"));
    QFile file(root + QStringLiteral("/a.txt"));
    // Opening for writing is what creates the file; it stays empty and is closed when the QFile
    // goes out of scope.
    file.open(QIODevice::WriteOnly);
    return root;
}

class BoxBrowser : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The application is reset first so that nothing left by an earlier test is still showing
        // when this browser is built.
        Application::shared().reset();
        server = std::make_unique<FakeCloudServer>(FakeCloudServer::Service::Box, remoteTree());
        server->configureClientSettings();
        server->addAccessToken(QStringLiteral("token"));
        // Adds a third root entry of type web_link, which the test expects at row 2 after the
        // Photos folder and a.txt.
        server->addExtra({QString(), QStringLiteral("A link"), QByteArray(), QStringLiteral("web_link")});
        BoxOAuth2Session& box = BoxClient::shared().oauth2Session();
        box.setAccessToken(QStringLiteral("token"));
        // An expiry one hour ahead keeps the session authorized for the whole test; the test later
        // moves it into the past.
        box.setAccessTokenExpiration(QDateTime::currentDateTimeUtc().addSecs(3600));
        browser = new BoxFolderViewController; // made without a folder: the root, "All Files"
        navigation = new NavigationController(browser);
        window.setRootViewController(navigation);
        window.makeKeyAndVisible();
    }
    void TearDown() override
    {
        // BoxClient::shared() lives across tests, so its token is cleared here, or the next test
        // would start already signed in.
        BoxClient::shared().oauth2Session().setAccessToken(QString());
        Application::shared().reset();
    }

    // Reads the row count straight from the model; it only means something after the listing has
    // loaded, hence the waitFor calls around it.
    int rows() const { return browser->listView()->model()->rowCount(); }

    std::unique_ptr<FakeCloudServer> server;
    Window window;
    NavigationController* navigation = nullptr;
    BoxFolderViewController* browser = nullptr;
};

TEST_F(BoxBrowser, WebLinksStayPutAndRowsNeedASession)
{
    EXPECT_EQ(browser->title(), QStringLiteral("All Files"));
    EXPECT_EQ(browser->folderID(), QStringLiteral("0"));
    // Three rows means the two entries from remoteTree() plus the web link.
    ASSERT_TRUE(waitFor([&] { return rows() == 3; }));
    CloudListView* list = browser->listView();
    const int link = 2;
    EXPECT_EQ(list->model()->item(link).type, QStringLiteral("web_link"));

    // A web link opens nothing and cannot go to the trash.
    emit list->itemTapped(link);
    EXPECT_EQ(navigation->viewControllers().size(), 1);
    // Deleting the link starts no request, so no refresh starts either.
    browser->commitDelete(link);
    EXPECT_FALSE(browser->isRefreshing());

    // A pull refetches and the control stops after the reload.
    browser->tableViewDidPullToRefresh();
    // The refresh state turns on at once and turns off only after the reload finishes.
    EXPECT_TRUE(browser->isRefreshing());
    ASSERT_TRUE(waitFor([&] { return !browser->isRefreshing(); }));
    EXPECT_EQ(rows(), 3);

    // A refused delete stops the control and refetches.
    server->addFault({QStringLiteral("/2.0/files/"), "DELETE", 500});
    browser->commitDelete(1);
    EXPECT_TRUE(browser->isRefreshing());
    ASSERT_TRUE(waitFor([&] { return !browser->isRefreshing(); }));
    EXPECT_EQ(rows(), 3);

    // Signed out by the service: the list empties, the screen stays.
    NotificationCenter::defaultCenter().post(
        BoxOAuth2Session::didReceiveRefreshErrorNotification(), &BoxClient::shared().oauth2Session());
    // The refresh-error notification empties the list at once, while the navigation stack keeps
    // this screen.
    EXPECT_EQ(rows(), 0);
    // An expiry one second in the past makes the session count as unauthorized for the pull that
    // follows.
    BoxClient::shared().oauth2Session().setAccessTokenExpiration(QDateTime::currentDateTimeUtc().addSecs(-1));
    browser->tableViewDidPullToRefresh();
    ASSERT_TRUE(waitFor([&] { return !browser->isRefreshing(); }));
    EXPECT_EQ(rows(), 0); // loaded, but the session is no longer authorized
}

TEST(DropboxScreenshot, AFolderAtKnownPixels)
{
    Application::shared().reset();
    FakeCloudServer server(FakeCloudServer::Service::Dropbox, remoteTree());
    server.configureClientSettings();
    server.addAccessToken(QStringLiteral("token"));
    DropboxSession session(QStringLiteral("key"), QStringLiteral("secret"), DropboxSession::Root::Dropbox);
    session.setAccessToken(QStringLiteral("token"));
    DropboxSession::setSharedSession(&session);
    {
        Window window;
        window.resize(600, 400);
        auto* screen = new DropBoxViewController;
        screen->setCurrentPath(QStringLiteral("/"));
        window.setRootViewController(new NavigationController(screen));
        window.makeKeyAndVisible();
        CloudListView* list = screen->dropboxTableViewController()->listView();
        // Dropbox gets no extras, so the listing holds just Photos and a.txt.
        ASSERT_TRUE(waitFor([&] { return list->model()->rowCount() == 2; }));
        EXPECT_FALSE(list->spinner()->isAnimating());

        const QImage shot = window.grab().toImage();
        shot.save(QCoreApplication::applicationDirPath() + QStringLiteral("/DropboxScreenshot.png"));
        TableView* table = list->tableView();
        const auto at = [&](const QPoint& point) {
            // The grab is in device pixels, so a viewport point is mapped into window coordinates
            // and then scaled; at ratio 2, window point (10, 5) reads pixel (20, 10).
            return shot.pixelColor(table->viewport()->mapTo(&window, point) * shot.devicePixelRatio());
        };
        const QModelIndex folder = list->model()->index(0);
        EXPECT_EQ(table->visualRect(folder).height(), 66); // the tablet layout's rows
        // Asks the cell delegate for the layout of the first row so the folder picture can be
        // sampled where it is drawn.
        const QRect image = table->cellDelegate()->layout(table->visualRect(folder), false, true).image;
        // The folder picture: its front is light blue.
        const QColor front = at(image.center() + QPoint(0, image.height() / 6));
        EXPECT_TRUE(testimages::colorsNear(front, QColor("#5aa9f5"), 12)) << front.name().toStdString();
        // Labels in the text colour on the background.
        const QRect label = table->labelRect(folder);
        int text = 0;
        // Scans the first 60 columns of the label and counts pixels within 40 of the text colour;
        // more than 10 such pixels show that the text was drawn.
        for (int x = label.left(); x < label.left() + 60; ++x) {
            for (int y = label.top(); y <= label.bottom(); ++y)
                text += testimages::colorsNear(at(QPoint(x, y)), Configuration::current().textColor(), 40)
                    ? 1
                    : 0;
        }
        EXPECT_GT(text, 10);
        const QRect last = table->visualRect(list->model()->index(1));
        // A point 30 pixels below the last row, midway across, falls where there are no rows and
        // must show the background colour.
        const QColor empty = at(QPoint(table->viewport()->width() / 2, last.bottom() + 30));
        EXPECT_TRUE(testimages::colorsNear(empty, Configuration::current().backgroundColor(), 12))
            << empty.name().toStdString();
        EXPECT_EQ(screen->title(), Localization::localizedString(QStringLiteral("DropBox")));
    }
    DropboxSession::setSharedSession(nullptr);
    Application::shared().reset();
}

} // namespace
