// The places menu: its table, the sign-outs, the places it installs, its
// settings sheet and how it looks.
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QLoggingCategory>
#include <QPushButton>
#include <QTest>

#include "AppDelegateTestSupport.h"
#include "app/DeviceTableViewController.h"
#include "app/DeviceViewController.h"
#include "app/DirectoryViewController.h"
#include "app/MainViewController.h"
#include "cloud/BoxFolderViewController.h"
#include "cloud/DropBoxViewController.h"
#include "cloud/GoogleDocsViewController.h"
#include "cloud/ServiceCredentials.h"
#include "cloud/SkyDriveManager.h"
#include "cloud/SkyDriveViewController.h"
#include "core/Configuration.h"
#include "core_ui/AboutViewController.h"
#include "core_ui/DocumentsNavigationController.h"
#include "core_ui/PasscodeView.h"
#include "core_ui/PasscodeViewController.h"
#include "foundation/Keychain.h"
#include "net/OAuthLoopbackFlow.h"
#include "services/BoxClient.h"
#include "services/DropboxSession.h"
#include "services/LiveClient.h"
#include "sharing/FtpTableViewController.h"
#include "sharing/WifiViewController.h"
#include "support/FakeCloudServer.h"
#include "support/FakeReachability.h"
#include "support/TestEnvironment.h"
#include "support/TestImages.h"
#include "ui/ActionSheet.h"
#include "ui/AlertView.h"
#include "ui/Device.h"
#include "ui/Image.h"
#include "ui/SideMenuController.h"
#include "ui/TableViewCell.h"
#include "ui/Theme.h"
#include "ui/UrlOpener.h"
#include "ui/View.h"
#include "ui/Window.h"

using namespace platform;
using IndexPath = DeviceTableViewController::IndexPath;

namespace {

// Records each URL instead of opening it and reports success, so the caller goes on as if the page
// opened.
class RecordingOpener : public UrlOpener
{
public:
    bool openUrl(const QUrl& url) override
    {
        opened.append(url);
        return true;
    }
    QList<QUrl> opened;
};

// Messages captured while captureLog is the installed handler; a test clears the list before
// installing it.
QStringList g_log;

// Keeps only the message text and drops its type and context.
void captureLog(QtMsgType, const QMessageLogContext&, const QString& message)
{
    g_log.append(message);
}

class PlacesMenu : public AppDelegateTest
{
protected:
    void start(std::optional<Device::Idiom> idiom = std::nullopt)
    {
        // The idiom is set before launch so the screens are built for that layout.
        Device::setIdiom(idiom);
        Configuration::current().setUsedICloudBefore(true); // no storage question
        launch();
        main = delegate->mainViewController();
        places = main->deviceViewController();
        table = places->tableViewController();
        // A test LiveClient replaces the app's own one; the places menu keeps a plain pointer to
        // it, which is why it is reset only at the end of TearDown.
        live = std::make_unique<LiveClient>(QStringLiteral("0000000040000000"), SkyDriveManager::scopes());
        places->setLiveClient(live.get());
        // The fake network and URL opener are made shared after launch, so the taps in each test
        // go through them.
        Reachability::setShared(&network);
        UrlOpener::setShared(&opener);
    }

    void TearDown() override
    {
        // The shared fakes are unset before the fixture members they point to are destroyed.
        UrlOpener::setShared(nullptr);
        Reachability::setShared(nullptr);
        if (DropboxSession* dropbox = DropboxSession::sharedSession())
            dropbox->unlinkAll();
        Configuration::current().setUseICloud(false);
        AppDelegateTest::TearDown();
        live.reset();
    }

    QString label(int section, int row) const
    {
        TableViewCell* cell = table->cellForRowAtIndexPath({section, row});
        return cell ? cell->textLabel()->text() : QStringLiteral("<none>");
    }
    QStringList labels() const
    {
        // Flattens every section in order: section 0 holds the documents rows, section 1 the
        // downloader and section 2 the other places.
        QStringList all;
        for (int section = 0; section < table->numberOfSections(); ++section) {
            for (int row = 0; row < table->numberOfRowsInSection(section); ++row)
                all << label(section, row);
        }
        return all;
    }
    bool showsImage(int section, int row, const char* name) const
    {
        // Compares the row's image with the named image at 24x24; the cell is not null-checked, so
        // only rows that exist may be passed.
        TableViewCell* cell = table->cellForRowAtIndexPath({section, row});
        return cell->imageView()->pixmap().toImage()
            == Image::named(QLatin1String(name), QSize(24, 24)).toImage();
    }
    // The sign-out button is the accessory view of a row in section 2, and it is null when that
    // service has no session.
    QWidget* signOutButton(int row) const { return table->cellForRowAtIndexPath({2, row})->accessoryView(); }
    // Calls the selection handler directly, as a tap on the row would, with no mouse event.
    void tap(int section, int row) { table->didSelectRowAtIndexPath({section, row}); }

    MainViewController* main = nullptr;
    DeviceViewController* places = nullptr;
    DeviceTableViewController* table = nullptr;
    std::unique_ptr<LiveClient> live;
    FakeReachability network;
    RecordingOpener opener;
};

TEST_F(PlacesMenu, RowsLabelsAndStoredTypesWithICloudOffAndOn)
{
    start();
    // Section 2 rows, by index: 0 Shared Folder, 1 USB, 2 WiFi, 3 FTP, 4 Email, 5 Dropbox, 6
    // Google, 7 SkyDrive, 8 Box.
    const QStringList rest = {localized("Downloader"), localized("Shared Folder"), localized("USB"),
        localized("WiFi"), localized("FTP"), localized("Email"), localized("Dropbox"), localized("Google"),
        localized("SkyDrive"), localized("Box")};
    EXPECT_EQ(labels(), QStringList({localized("Documents")}) + rest);
    EXPECT_TRUE(showsImage(0, 0, "documentsFolder"));
    EXPECT_TRUE(showsImage(1, 0, "downloadFolder"));
    EXPECT_TRUE(showsImage(2, 5, "dropboxFolder"));
    EXPECT_TRUE(showsImage(2, 8, "boxFolder"));
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 0})->reuseIdentifier(), QStringLiteral("DeviceCell"));
    EXPECT_EQ(table->cellForRowAtIndexPath({1, 0})->reuseIdentifier(), QStringLiteral("DownloaderCell"));

    // Without iCloud the one documents row is the local folder.
    tap(2, 3);
    // A tap both stores the place type and installs that place's screen.
    EXPECT_EQ(table->selectedDeviceType(), DeviceTableViewController::FtpPlace);
    EXPECT_TRUE(qobject_cast<FtpTableViewController*>(topScreen()));
    tap(0, 0);
    EXPECT_EQ(table->selectedDeviceType(), DeviceTableViewController::LocalPlace);
    EXPECT_EQ(topScreen(), static_cast<ViewController*>(main->directoryViewController()));
    tap(1, 0); // the browser keeps the stored type
    EXPECT_EQ(table->selectedDeviceType(), DeviceTableViewController::LocalPlace);
    EXPECT_EQ(table->indexPathForSelectedRow(), IndexPath({1, 0}));

    // Switching iCloud on adds "Local"; the selection is kept through refresh.
    tap(2, 2);
    Configuration::current().setUseICloud(true);
    places->refresh();
    EXPECT_EQ(labels(), QStringList({localized("iCloud"), localized("Local")}) + rest);
    EXPECT_TRUE(showsImage(0, 0, "iCloudFolder"));
    EXPECT_TRUE(showsImage(0, 1, "documentsFolder"));
    EXPECT_EQ(table->indexPathForSelectedRow(), IndexPath({2, 2}));
    EXPECT_TRUE(table->cellForRowAtIndexPath({2, 2})->isSelected());
    tap(0, 0);
    EXPECT_EQ(table->selectedDeviceType(), DeviceTableViewController::ICloudPlace);
    tap(0, 1);
    EXPECT_EQ(table->selectedDeviceType(), DeviceTableViewController::LocalPlace);

    // Off again: the selected "Local" row is gone and nothing is selected,
    // until the menu is about to be shown: then the stored type's row is.
    Configuration::current().setUseICloud(false);
    places->refresh();
    EXPECT_EQ(table->numberOfRowsInSection(0), 1);
    EXPECT_FALSE(table->indexPathForSelectedRow());
    // A hide followed by a show: only the showing step selects the row of the stored type, here
    // LocalPlace at (0, 0).
    for (bool appearing : {false, true}) {
        places->beginAppearanceTransition(appearing, false);
        places->endAppearanceTransition();
    }
    EXPECT_EQ(table->indexPathForSelectedRow(), IndexPath({0, 0}));
}

TEST_F(PlacesMenu, SignOutButtonsFollowTheSessionsAndSignOut)
{
    start();
    EXPECT_FALSE(signOutButton(5));
    EXPECT_FALSE(signOutButton(7));
    EXPECT_FALSE(signOutButton(8));

    // Each service is given a session: a linked Dropbox, a Live access token and a Box token pair
    // with the refresh token also in the keychain.
    DropboxSession* dropbox = DropboxSession::sharedSession();
    dropbox->setClientID(QStringLiteral("key"), QStringLiteral("secret"));
    dropbox->setAccessToken(QStringLiteral("token"));
    live->session().setAccessToken(QStringLiteral("token"));
    BoxOAuth2Session& box = BoxClient::shared().oauth2Session();
    box.setAccessToken(QStringLiteral("token"));
    box.setRefreshToken(QStringLiteral("refresh"));
    box.setAccessTokenExpiration(QDateTime::currentDateTimeUtc().addSecs(-1)); // expired
    Keychain::shared().writePassword(
        ServiceCredentials::boxRefreshTokenKeychainKey(), QStringLiteral("refresh"));
    places->refresh();
    ASSERT_TRUE(signOutButton(5));
    ASSERT_TRUE(signOutButton(7));
    EXPECT_FALSE(signOutButton(8)); // an expired token shows none, refresh token or not
    EXPECT_EQ(qobject_cast<QPushButton*>(signOutButton(5))->text(), localized("Sign Out"));
    // The button reads "Sign Out" and is 70x44.
    EXPECT_EQ(signOutButton(5)->size(), QSize(70, 44));
    box.setAccessTokenExpiration(QDateTime::currentDateTimeUtc().addSecs(3600));
    places->refresh();
    ASSERT_TRUE(signOutButton(8));

    struct Case
    {
        int row;
        const char* alert;
    };
    for (const Case& c : {Case {5, "You've signed out of DropBox."},
             Case {7, "You've signed out of SkyDrive."}, Case {8, "You've signed out of Box."}}) {
        // Shared Folder is selected first, so every round can check that signing out clears the
        // selection.
        tap(2, 0);
        QTest::mouseClick(qobject_cast<QPushButton*>(signOutButton(c.row)), Qt::LeftButton);
        EXPECT_EQ(visibleAlertTitles(), QStringList({localized(c.alert)})) << c.alert;
        EXPECT_TRUE(pressAlertButton(localized(c.alert), localized("Ok")));
        EXPECT_FALSE(signOutButton(c.row)) << c.alert;
        EXPECT_FALSE(table->indexPathForSelectedRow()); // not kept through a sign-out
    }
    // After all three sign-outs nothing is left: Dropbox is unlinked and its keychain token is
    // empty, Live has no session, and Box's tokens are empty and its keychain entry is gone
    // altogether.
    EXPECT_FALSE(dropbox->isLinked());
    EXPECT_TRUE(Keychain::shared().readPassword(DropboxSession::keychainKey()).value.isEmpty());
    EXPECT_FALSE(live->hasSession());
    EXPECT_TRUE(box.accessToken().isEmpty());
    EXPECT_TRUE(box.refreshToken().isEmpty());
    EXPECT_EQ(Keychain::shared().readPassword(ServiceCredentials::boxRefreshTokenKeychainKey()).status,
        KeychainStatus::NotFound);
    // The shared Dropbox session outlives the test, so its client ID is cleared here.
    dropbox->setClientID(QString(), QString());
}

TEST_F(PlacesMenu, SkyDriveIsOneBrowserAndEachDropboxChoiceANewOne)
{
    start();
    DropboxSession* dropbox = DropboxSession::sharedSession();
    dropbox->setClientID(QStringLiteral("key"), QStringLiteral("secret"));
    dropbox->setAccessToken(QStringLiteral("token"));
    live->session().setAccessToken(QStringLiteral("token"));

    tap(2, 7);
    auto* skyDrive = qobject_cast<SkyDriveViewController*>(topScreen());
    ASSERT_TRUE(skyDrive);
    tap(2, 5);
    // A QPointer, because the first browser may be deleted once a second one replaces it; the
    // comparison below still works then.
    QPointer<DropBoxViewController> first = qobject_cast<DropBoxViewController*>(topScreen());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->currentPath(), QStringLiteral("/"));
    tap(2, 7);
    // Returning to SkyDrive installs the same browser instance again.
    EXPECT_EQ(topScreen(), skyDrive);
    tap(2, 5);
    auto* second = qobject_cast<DropBoxViewController*>(topScreen());
    ASSERT_TRUE(second);
    EXPECT_NE(second, first.data());
    // The new browser's side menu delegate is the main screen.
    EXPECT_EQ(second->sideMenuDelegate(), static_cast<MainScreen*>(main));
    dropbox->setClientID(QString(), QString());
}

TEST_F(PlacesMenu, ThePhoneLayoutClosesTheMenuOnlyWhenAScreenIsInstalled)
{
    start(Device::Idiom::Phone);
    SideMenuController* menu = main->sideMenuController();
    ASSERT_TRUE(menu);
    // The menu is opened as the menu button would open it.
    main->menuClicked(nullptr);
    ASSERT_TRUE(menu->isLeftViewOpen());

    network.setStatus(Reachability::NotReachable);
    tap(2, 6); // an alert, no screen
    EXPECT_TRUE(menu->isLeftViewOpen());
    EXPECT_TRUE(pressAlertButton(QStringLiteral("No Connectivity"), QStringLiteral("Ok")));
    // With no passcode stored, the settings sheet offers "Enable Passcode".
    Configuration::current().setPasscode(QString());
    places->infoClicked(); // the settings sheet
    EXPECT_TRUE(menu->isLeftViewOpen());
    ASSERT_EQ(ActionSheet::visibleSheets().size(), 1);
    ActionSheet::visibleSheets().first()->pressButton(localized("Enable Passcode"));
    EXPECT_TRUE(qobject_cast<PasscodeViewController*>(main->presentedViewController()));
    EXPECT_TRUE(menu->isLeftViewOpen()); // the passcode screen is presented, not installed
    main->dismissViewController(false);

    tap(2, 2);
    EXPECT_TRUE(qobject_cast<WifiViewController*>(topScreen()));
    EXPECT_FALSE(menu->isLeftViewOpen());
}

TEST_F(PlacesMenu, TheSettingsSheet)
{
    // The sheet is titled with the application name and has five buttons, with "Ok" at index 4 as
    // the cancel button.
    start();
    Configuration& configuration = Configuration::current();
    configuration.setPasscode(QString());
    places->infoClicked();
    ASSERT_EQ(ActionSheet::visibleSheets().size(), 1);
    ActionSheet* sheet = ActionSheet::visibleSheets().first();
    EXPECT_EQ(sheet->title(), configuration.applicationName());
    QStringList buttons;
    for (int i = 0; i < sheet->numberOfButtons(); ++i)
        buttons << sheet->buttonTitleAtIndex(i);
    EXPECT_EQ(buttons,
        QStringList({localized("Enable Passcode"), localized("Online Help"), localized("More Apps"),
            localized("About"), QStringLiteral("Ok")}));
    EXPECT_EQ(sheet->cancelButtonIndex(), 4);

    // Enable: the passcode screen in its "set" mode.
    sheet->pressButton(localized("Enable Passcode"));
    auto* passcode = qobject_cast<PasscodeViewController*>(main->presentedViewController());
    ASSERT_TRUE(passcode);
    EXPECT_EQ(passcode->type(), PasscodeViewController::SetPasscode);
    main->dismissViewController(false);

    // Disable: at once, without a question.
    configuration.setPasscode(QStringLiteral("1234"));
    places->infoClicked();
    ActionSheet::visibleSheets().first()->pressButton(localized("Disable Passcode"));
    EXPECT_TRUE(configuration.passcode().isEmpty());
    EXPECT_FALSE(main->presentedViewController());

    // Help and More Apps both go through the recording opener: help opens an https page and More
    // Apps opens the configuration's product URL.
    places->infoClicked();
    ActionSheet::visibleSheets().first()->pressButton(localized("Online Help"));
    places->infoClicked();
    ActionSheet::visibleSheets().first()->pressButton(localized("More Apps"));
    ASSERT_EQ(opener.opened.size(), 2);
    EXPECT_EQ(opener.opened.at(0).scheme(), QStringLiteral("https"));
    EXPECT_TRUE(opener.opened.at(0).path().endsWith(QStringLiteral("/Folivant/Help.html")))
        << opener.opened.at(0).toString().toStdString();
    EXPECT_EQ(opener.opened.at(1), QUrl(configuration.productUrl()));

    places->infoClicked();
    ActionSheet::visibleSheets().first()->pressButton(localized("About"));
    EXPECT_TRUE(qobject_cast<AboutViewController*>(topScreen()));
    // About installs its screen without opening any URL or showing any alert.
    EXPECT_TRUE(opener.opened.size() == 2 && visibleAlertTitles().isEmpty());
}

TEST_F(PlacesMenu, GoogleWithoutNetworkStaysWhereItIs)
{
    start();
    tap(2, 2);
    ViewController* before = topScreen();
    network.setStatus(Reachability::NotReachable);
    // Offline, Google shows the connectivity alert; the stored type still moves to Google, but the
    // WiFi screen stays installed.
    tap(2, 6);
    EXPECT_EQ(visibleAlertTitles(), QStringList({QStringLiteral("No Connectivity")}));
    const AlertView* alert = AlertView::visibleAlerts().first();
    EXPECT_EQ(alert->message(),
        QStringLiteral("No internet connectivity. Please connect to the internet before proceeding."));
    EXPECT_EQ(alert->buttonTitleAtIndex(0), QStringLiteral("Ok"));
    EXPECT_EQ(table->selectedDeviceType(), DeviceTableViewController::GooglePlace);
    EXPECT_EQ(topScreen(), before);
    EXPECT_TRUE(pressAlertButton(QStringLiteral("No Connectivity"), QStringLiteral("Ok")));

    // With the network: the documents list.
    network.setStatus(Reachability::ReachableViaWiFi);
    tap(2, 6);
    EXPECT_TRUE(qobject_cast<GoogleDocsViewController*>(topScreen()));
}

TEST_F(PlacesMenu, TheColumnAtKnownPixels)
{
    // Pad layout with Shared Folder selected; the grab is saved to the temp folder so a failure
    // can be inspected.
    start(Device::Idiom::Pad);
    tap(2, 0);
    const QImage image = delegate->window()->grab().toImage();
    image.save(testsupport::tempFolder() + QStringLiteral("/places.png"));
    QListWidget* list = table->tableView();
    // The list viewport's top-left corner in window coordinates, where the documents row starts.
    const QPoint origin = list->viewport()->mapTo(delegate->window(), QPoint(0, 0));
    const QColor grey = QColor::fromRgbF(0.19f, 0.19f, 0.19f);
    const QColor selected = Theme::current().tintColor;
    EXPECT_TRUE(testimages::colorsNear(image.pixelColor(5, 20), Qt::black, 2)); // the bar
    EXPECT_TRUE(testimages::colorsNear(
        image.pixelColor(100, 44), QColor::fromRgbF(0.25f, 0.25f, 0.25f), 2)); // its line
    // Rows of 44 points: the documents row, a gap, the browser's row, a gap,
    // the places; the selected row in the selection colour.
    const int documents = origin.y();
    // The documents row, a 22-point gap, the downloader row and another gap come before it:
    // documents + 132.
    const int sharedFolder = documents + 44 + 22 + 44 + 22;
    EXPECT_TRUE(testimages::colorsNear(image.pixelColor(180, documents + 2), grey, 2));
    EXPECT_TRUE(testimages::colorsNear(image.pixelColor(180, documents + 44 + 10), grey, 2)); // the gap
    EXPECT_TRUE(testimages::colorsNear(image.pixelColor(180, sharedFolder + 2), selected, 2))
        << image.pixelColor(180, sharedFolder + 2).name().toStdString();
    EXPECT_TRUE(testimages::colorsNear(image.pixelColor(180, sharedFolder + 44 + 2), grey, 2)); // "USB"
    // The labels: white, bold.
    QLabel* usb = table->cellForRowAtIndexPath({2, 1})->textLabel();
    EXPECT_TRUE(usb->font().bold());
    int white = 0;
    const QRect text = QRect(usb->mapTo(delegate->window(), QPoint(0, 0)), usb->size());
    // Counts near-white pixels in the first 40 columns of the USB label; more than 20 shows the
    // text is drawn white without depending on the exact glyph shapes.
    for (int x = text.left(); x < text.left() + 40; ++x) {
        for (int y = text.top(); y < text.bottom(); ++y)
            white += testimages::colorsNear(image.pixelColor(x, y), Qt::white, 2) ? 1 : 0;
    }
    EXPECT_GT(white, 20);
    EXPECT_EQ(text.top(), sharedFolder + 44); // 44-point rows
}

// A build made without a service's credentials says so when the service is
// chosen, and the log names the build settings that set it up.
TEST_F(PlacesMenu, AServiceNotSetUpInThisBuildSaysSo)
{
    start();
    // An empty client ID gives a SkyDrive client with no credentials set up.
    LiveClient unconfigured(QString(), SkyDriveManager::scopes());
    places->setLiveClient(&unconfigured);
    DropboxSession::sharedSession()->setClientID(QString(), QString());
    BoxClient::shared().oauth2Session().setClientID(QString(), QString());
    g_log.clear();
    // Log messages are captured while the services are tapped, and the previous handler is put
    // back afterwards.
    const QtMessageHandler previous = qInstallMessageHandler(captureLog);
    struct Case
    {
        int row;
        const char* alert;
        const char* setting;
    };
    for (const Case& c : {Case {5, "DropBox is not set up in this build.", "FOLIVANT_DROPBOX_APP_KEY"},
             Case {7, "SkyDrive is not set up in this build.", "FOLIVANT_SKYDRIVE_CLIENT_ID"},
             Case {8, "Box is not set up in this build.", "FOLIVANT_BOX_CLIENT_ID"}}) {
        tap(2, c.row);
        EXPECT_EQ(visibleAlertTitles(), QStringList({QString::fromLatin1(c.alert)}));
        EXPECT_TRUE(pressAlertButton(QString::fromLatin1(c.alert), localized("Ok")));
        // A service that is not set up starts no login and opens no sign-in panel.
        EXPECT_FALSE(places->isLoggingIn());
        EXPECT_FALSE(places->signInPanel());
        EXPECT_TRUE(g_log.join(u'\n').contains(QLatin1String(c.setting))) << c.setting;
    }
    qInstallMessageHandler(previous);
    // The fixture's client goes back in before the local one is destroyed.
    places->setLiveClient(live.get());
}

// A sign-in the service no longer takes (revoked, or its refresh token
// expired) is forgotten, also in the keychain; the user is told once, the
// browser shows nothing of it, "Sign Out" goes and "Sign In" starts a new one.
TEST_F(PlacesMenu, ARefusedSignInIsForgottenAndOfferedAgain)
{
    start();
    QCoreApplication::processEvents(); // the SkyDrive client's restore found nothing stored
    // The fake servers serve this folder, which holds a Photos subfolder; configureClientSettings
    // points each client at its server.
    const QString root = testsupport::tempFolder() + QStringLiteral("/cloud");
    QDir().mkpath(root + QStringLiteral("/Photos"));
    testsupport::FakeCloudServer dropboxServer(testsupport::FakeCloudServer::Service::Dropbox, root);
    testsupport::FakeCloudServer skyDriveServer(testsupport::FakeCloudServer::Service::SkyDrive, root);
    testsupport::FakeCloudServer boxServer(testsupport::FakeCloudServer::Service::Box, root);
    for (const auto* server : {&dropboxServer, &skyDriveServer, &boxServer})
        server->configureClientSettings();
    QList<QUrl> signInPages;
    // Sign-in pages are recorded instead of being opened in a browser.
    OAuthLoopbackFlow::setBrowserOpener([&](const QUrl& url) {
        signInPages.append(url);
        return true;
    });

    // Every service gets a sign-in that the expectations below treat as refused, and its token is
    // also written to the keychain, so the test can check that the refusal removes both.
    DropboxSession* dropbox = DropboxSession::sharedSession();
    dropbox->setClientID(QStringLiteral("key"), QStringLiteral("secret"));
    dropbox->setAccessToken(QStringLiteral("revoked"));
    Keychain::shared().writePassword(DropboxSession::keychainKey(), QStringLiteral("revoked"));
    live->session().setAccessToken(QStringLiteral("revoked"));
    live->session().setRefreshToken(QStringLiteral("expired"));
    Keychain::shared().writePassword(LiveClient::keychainKey(), QStringLiteral("expired"));
    BoxOAuth2Session& box = BoxClient::shared().oauth2Session();
    box.setClientID(QStringLiteral("id"), QStringLiteral("secret"));
    box.setAccessToken(QStringLiteral("revoked"));
    box.setAccessTokenExpiration(QDateTime::currentDateTimeUtc().addSecs(3600));
    box.setRefreshToken(QStringLiteral("expired"));
    Keychain::shared().writePassword(
        ServiceCredentials::boxRefreshTokenKeychainKey(), QStringLiteral("expired"));
    places->refresh();

    struct Case
    {
        int row;
        const char* alert;
        QString keychainKey;
    };
    for (const Case& c : {Case {5, "Your DropBox sign-in is no longer valid.", DropboxSession::keychainKey()},
             Case {7, "Your SkyDrive sign-in is no longer valid.", LiveClient::keychainKey()},
             Case {8, "Your Box sign-in is no longer valid.",
                 ServiceCredentials::boxRefreshTokenKeychainKey()}}) {
        SCOPED_TRACE(c.alert);
        ASSERT_TRUE(signOutButton(c.row));
        tap(2, c.row); // the browser's listing is refused
        // Waits for the first alert, then waits out 100 ms so a second alert would have time to
        // show up.
        ASSERT_TRUE(testsupport::waitFor([&] { return !visibleAlertTitles().isEmpty(); }));
        testsupport::waitFor([] { return false; }, 100); // no second alert follows
        EXPECT_EQ(visibleAlertTitles(), QStringList({QString::fromLatin1(c.alert)}));
        EXPECT_FALSE(signOutButton(c.row));
        EXPECT_EQ(Keychain::shared().readPassword(c.keychainKey).status, KeychainStatus::NotFound);
        // Whichever browser the tap installed, its list must hold no rows.
        QAbstractItemModel* rows = nullptr;
        if (auto* browser = qobject_cast<DropBoxViewController*>(topScreen()))
            rows = browser->dropboxTableViewController()->listView()->model();
        else if (auto* browser = qobject_cast<SkyDriveViewController*>(topScreen()))
            rows = browser->listView()->model();
        else if (auto* browser = qobject_cast<BoxFolderViewController*>(topScreen()))
            rows = browser->listView()->model();
        ASSERT_TRUE(rows);
        EXPECT_EQ(rows->rowCount(), 0);

        const qsizetype pagesBefore = signInPages.size();
        // "Sign In" opens the sign-in panel and hands one new page to the recording opener.
        EXPECT_TRUE(pressAlertButton(QString::fromLatin1(c.alert), localized("Sign In")));
        EXPECT_TRUE(places->signInPanel());
        ASSERT_TRUE(testsupport::waitFor([&] { return signInPages.size() > pagesBefore; }));
        // The panel is cancelled and awaited until it is gone, so the next service starts with no
        // sign-in open.
        places->signInPanel()->cancelClicked();
        testsupport::waitFor([&] { return !places->signInPanel(); });
    }
    EXPECT_TRUE(dropbox->accessToken().isEmpty());
    EXPECT_FALSE(live->hasSession());
    EXPECT_TRUE(box.accessToken().isEmpty());
    EXPECT_TRUE(box.refreshToken().isEmpty());
    // The browser opener and the shared client IDs outlive the test, so they are reset here.
    OAuthLoopbackFlow::setBrowserOpener({});
    dropbox->setClientID(QString(), QString());
    box.setClientID(QString(), QString());
}

} // namespace
