/*
 * Hosts the places table and carries out what its rows ask. It installs browser screens into the
 * main navigation, keeping a single downloader and a single SkyDrive screen across switches. It
 * also runs the Dropbox, Box and SkyDrive sign-ins. Loopback sign-ins pass their browser return to
 * the application and show the sign-in screen until the flow ends. SkyDrive sign-ins go through
 * the shared live client, whose signals are filtered by the user state "login".
 */
#include "DeviceViewController.h"

#include "BoxFolderViewController.h"
#include "CloudSignInViewController.h"
#include "DeviceTableViewController.h"
#include "DropBoxViewController.h"
#include "SkyDriveManager.h"
#include "SkyDriveViewController.h"
#include "core/DocumentsNavigationController.h"
#include "core/Localization.h"
#include "core/MainScreen.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Log.h"
#include "net/OAuthLoopbackFlow.h"
#include "services/BoxClient.h"
#include "services/DropboxSession.h"
#include "services/LiveClient.h"
#include "ui/AlertView.h"
#include "ui/Application.h"
#include "ui/Device.h"
#include "ui/View.h"
#include "web/DownloaderViewController.h"

DeviceViewController::DeviceViewController(QObject* parent)
    : platform::ViewController(parent)
{
    // A child controller, so its view can be embedded in viewDidLoad and it lives as long as this
    // menu.
    m_table = new DeviceTableViewController(this);
    addChildViewController(m_table);
    m_liveClient = SkyDriveManager::shared().liveClient();
    // The client reports every sign-in here, including ones this menu did not start; the handlers
    // tell them apart by the user state.
    connect(m_liveClient, &platform::LiveClient::signInCompleted, this,
        [this](platform::LiveClient::SessionStatus, const QString& userState) {
            skyDriveSignInCompleted(userState);
        });
    connect(m_liveClient, &platform::LiveClient::signInFailed, this,
        [this](const platform::Error&, const QString& userState) { skyDriveSignInFailed(userState); });
}

void DeviceViewController::viewDidLoad()
{
    QWidget* tableView = m_table->view();
    // The table's view is moved into this view and follows its size.
    tableView->setParent(view());
    tableView->setGeometry(view()->rect());
    platform::setAutoresizingMask(tableView, platform::FlexibleSize);
    tableView->show();
}

void DeviceViewController::refresh()
{
    QPointer<DeviceTableViewController> table = m_table;
    // The dispatch waits, so the reload has run when refresh returns; the guarded pointer covers a
    // table deleted meanwhile.
    platform::dispatchSyncMain([table] {
        if (table)
            table->reloadData();
    });
}

void DeviceViewController::downloaderClicked()
{
    MainScreen* main = sideMenuDelegate();
    if (!main || !main->directoryNavigationController())
        return;
    if (!m_downloaderViewController)
        m_downloaderViewController = new DownloaderViewController(this); // owned here, not by the navigation
    m_downloaderViewController->setSideMenuDelegate(main);
    main->directoryNavigationController()->setViewControllers({m_downloaderViewController}, false);
    // On a phone the side menu is hidden, so the installed screen is what shows.
    if (platform::Device::isPhone())
        main->hideLeftView();
}

DownloaderViewController* DeviceViewController::downloaderViewController() const
{
    return m_downloaderViewController;
}

void DeviceViewController::gotoDropbox()
{
    auto* dropbox = new DropBoxViewController;
    // Each call makes a new Dropbox browser; install then keeps it or deletes it.
    dropbox->setCurrentPath(QStringLiteral("/"));
    install(dropbox);
}

void DeviceViewController::gotoBox()
{
    auto* box = new BoxFolderViewController;
    box->setFolderID(QStringLiteral("0"));
    box->setFolderName(QStringLiteral("Box"));
    install(box);
}

void DeviceViewController::gotoSkyDrive()
{
    if (!m_skyDriveViewController) {
        // Kept for the menu's life: a child of the menu, not of the navigation.
        m_skyDriveViewController = new SkyDriveViewController(this);
        m_skyDriveViewController->setLiveClient(m_liveClient);
        m_skyDriveViewController->setCurrentPath(SkyDriveManager::rootPath());
    }
    install(m_skyDriveViewController);
}

void DeviceViewController::presentSignInPanel(std::function<void()> cancelled)
{
    // This screen has no parent; when there is no main controller or the presentation fails, it is
    // deleted later.
    auto* panel = new CloudSignInViewController(std::move(cancelled));
    m_signInPanel = panel;
    auto* main = dynamic_cast<platform::ViewController*>(sideMenuDelegate());
    if (!main || !main->presentViewController(panel, true))
        panel->deleteLater();
}

void DeviceViewController::signInCouldNotStart()
{
    // Clearing the flag lets another sign-in be tried after the alert.
    m_isLoggingIn = false;
    (new platform::AlertView(
         Localization::localizedString(QStringLiteral("The sign-in could not be started.")), QString(),
         nullptr, Localization::localizedString(QStringLiteral("Ok"))))
        ->show();
}

void DeviceViewController::followSignIn(platform::OAuthLoopbackFlow* flow)
{
    connect(flow, &platform::OAuthLoopbackFlow::returned, this,
        [](const QUrl& url) { platform::Application::shared().openURL(url); });
    connect(flow, &platform::OAuthLoopbackFlow::ended, this, [this, flow](bool returned) {
        // A flow that returned leaves m_isLoggingIn set; the sign-in screen closes either way.
        if (!returned)
            m_isLoggingIn = false;
        if (m_signInPanel)
            m_signInPanel->finish();
        // Deleted later because this runs inside the flow's own ended signal.
        flow->deleteLater();
    });
    QPointer<platform::OAuthLoopbackFlow> guarded = flow;
    presentSignInPanel([guarded] {
        if (guarded)
            guarded->cancel();
    });
}

void DeviceViewController::startLoopbackSignIn(platform::OAuth2Session* session, bool configured)
{
    // A missing or unconfigured session gives no flow and ends in the could-not-start alert
    // instead.
    platform::OAuthLoopbackFlow* flow = session && configured ? session->startSignIn(this) : nullptr;
    if (!flow) {
        signInCouldNotStart();
        return;
    }
    m_isLoggingIn = true;
    followSignIn(flow);
}

void DeviceViewController::linkDropbox()
{
    platform::DropboxSession* session = platform::DropboxSession::sharedSession();
    startLoopbackSignIn(session, session && session->isConfigured());
}

void DeviceViewController::authorizeBox()
{
    platform::BoxOAuth2Session& session = platform::BoxClient::shared().oauth2Session();
    startLoopbackSignIn(&session, session.isConfigured());
}

void DeviceViewController::signInToSkyDrive()
{
    if (!m_liveClient || !m_liveClient->isConfigured()) {
        signInCouldNotStart();
        return;
    }
    // The state "login" marks this sign-in, so the completion and failure handlers act only on it.
    m_liveClient->login(SkyDriveManager::scopes(), QStringLiteral("login"));
    QPointer<platform::LiveClient> client = m_liveClient;
    presentSignInPanel([client] {
        if (client)
            client->cancelLogin();
    });
}

void DeviceViewController::skyDriveSignInCompleted(const QString& userState)
{
    if (userState != u"login") {
        refresh(); // the restore at start, the upload panel's sign-in
        return;
    }
    // Only a sign-in started from this menu closes the screen and opens the SkyDrive browser after
    // the reload.
    if (m_signInPanel)
        m_signInPanel->finish();
    refresh();
    gotoSkyDrive();
}

void DeviceViewController::skyDriveSignInFailed(const QString& userState)
{
    if (userState != u"login")
        return;
    if (m_signInPanel)
        m_signInPanel->finish();
    qCWarning(lcCloud) << "Yeah fail";
}

void DeviceViewController::install(platform::ViewController* screen)
{
    MainScreen* main = sideMenuDelegate();
    // Screens that take a side-menu delegate get the main screen, even when nothing can show them.
    if (auto* side = dynamic_cast<SideMenuDelegate*>(screen))
        side->setSideMenuDelegate(main);
    if (!main || !main->directoryNavigationController()) {
        // Screens parented to this menu, like the kept SkyDrive browser, survive when there is no
        // navigation; parentless new screens are deleted.
        if (screen->parent() != this)
            delete screen;
        return;
    }
    // Replacing the whole stack without animation makes this screen the only one shown.
    main->directoryNavigationController()->setViewControllers({screen}, false);
    if (platform::Device::isPhone())
        main->hideLeftView();
}

DeviceTableViewController* DeviceViewController::tableViewController() const
{
    return m_table;
}
