/*
 * Runs the side menu of places: a black panel with a settings bar above the places table, whose
 * taps arrive through selectors set in the constructor. deviceClicked turns the table's stored
 * place type into a screen, and install makes that screen the single root of the main screen's
 * directory navigation. A cloud place that is not signed in starts a sign-in instead, each with a
 * cancellable panel: Dropbox and Box through a loopback OAuth flow, SkyDrive through the
 * LiveClient. Sharing and expired-sign-in notifications update the prompt, or reload the table and
 * offer a fresh sign-in.
 */
#include "DeviceViewController.h"

#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>

#include "DeviceTableViewController.h"
#include "cloud/BoxFolderViewController.h"
#include "cloud/CloudSignInViewController.h"
#include "cloud/DropBoxViewController.h"
#include "cloud/GoogleDocsViewController.h"
#include "cloud/SkyDriveManager.h"
#include "cloud/SkyDriveViewController.h"
#include "core/Configuration.h"
#include "core/Context.h"
#include "core/Localization.h"
#include "core_ui/AboutViewController.h"
#include "core_ui/DocumentsNavigationController.h"
#include "core_ui/MainScreen.h"
#include "core_ui/PasscodeView.h"
#include "core_ui/PasscodeViewController.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "net/OAuthLoopbackFlow.h"
#include "net/Reachability.h"
#include "services/BoxClient.h"
#include "services/DropboxSession.h"
#include "services/LiveClient.h"
#include "sharing/EmailUseViewController.h"
#include "sharing/FtpTableViewController.h"
#include "sharing/SMBViewController.h"
#include "sharing/SharingManager.h"
#include "sharing/USBViewController.h"
#include "sharing/WifiViewController.h"
#include "ui/AlertView.h"
#include "ui/Application.h"
#include "ui/Device.h"
#include "ui/Image.h"
#include "ui/NavigationItem.h"
#include "ui/UrlOpener.h"
#include "ui/View.h"
#include "web/DownloaderViewController.h"

using namespace platform;

namespace {

// The settings sheet's buttons, in order; the cancel button follows them.
enum SettingsButton { PasscodeButton, OnlineHelpButton, MoreAppsButton, AboutButton };

// Only web addresses leave through the settings sheet.
void openSite(const QUrl& url)
{
    // Refuses any URL that is not https or has no host, logging only the scheme, so a badly
    // configured help or product URL opens nothing.
    if (url.scheme() != u"https" || url.host().isEmpty()) {
        qCWarning(lcCloud) << "not opening a site that is not https:" << url.scheme();
        return;
    }
    UrlOpener::shared().openUrl(url);
}

} // namespace

// The table is a child controller with this menu as its delegate, and its two selectors route taps
// back here. The LiveClient is connected before any view loads, so SkyDrive sign-in results are
// heard from the start.
DeviceViewController::DeviceViewController(QObject* parent)
    : ViewController(parent)
{
    m_table = new DeviceTableViewController(this);
    addChildViewController(m_table);
    m_table->setDelegate(this);
    m_table->setDeviceSelectedSelector([this](DeviceTableViewController* table) { deviceClicked(table); });
    m_table->setDownloaderClickedSelector(
        [this](DeviceTableViewController* table) { downloaderClicked(table); });
    setLiveClient(SkyDriveManager::shared().liveClient());

    NotificationCenter& center = NotificationCenter::defaultCenter();
    // Sharing notifications are heard only when posted by the shared SharingManager. The sign-in
    // notification is heard from any sender and is identified later by its object pointer.
    const void* sharing = &SharingManager::shared();
    const auto handler = [this](const Notification&) { sharingUpdated(); };
    center.addObserver(this, SharingManager::sharingUpdatedNotification(), sharing, handler);
    center.addObserver(this, SharingManager::sharingErrorNotification(), sharing, handler);
    center.addObserver(this, OAuth2Session::signInNoLongerValidNotification(), nullptr,
        [this](const Notification& notification) {
            // Heard on the main thread; the alert comes after the post.
            const void* session = notification.object;
            // The session pointer is only compared against the known sessions later, never
            // dereferenced.
            QTimer::singleShot(0, this, [this, session] { signInNoLongerValid(session); });
        });
}

DeviceViewController::~DeviceViewController()
{
    // Removes every observer registered for this object, so no notification handler runs on a
    // destroyed menu.
    NotificationCenter::defaultCenter().removeObserver(this);
}

// Disconnects the previous client before connecting the new one, so results from an old client no
// longer reach this menu. A null client leaves both this menu and the table without SkyDrive.
void DeviceViewController::setLiveClient(LiveClient* client)
{
    for (const QMetaObject::Connection& connection : std::as_const(m_liveConnections))
        disconnect(connection);
    m_liveConnections.clear();
    m_liveClient = client;
    if (m_table)
        m_table->setLiveClient(client);
    if (!client)
        return;
    m_liveConnections << connect(client, &LiveClient::signInCompleted, this,
        [this](LiveClient::SessionStatus, const QString& userState) { skyDriveSignInCompleted(userState); });
    m_liveConnections << connect(client, &LiveClient::signInFailed, this,
        [this](const Error&, const QString& userState) { skyDriveSignInFailed(userState); });
}

// Builds a 208 by 768 black panel. The table's view is reparented into it, one pixel below the
// kBarHeight bar, which leaves room for the one-pixel grey line between them.
void DeviceViewController::loadView()
{
    auto* panel = new View;
    panel->resize(208, 768);
    panel->setBackgroundColor(Qt::black);
    setAutoresizingMask(panel, FlexibleSize);
    setView(panel);

    QWidget* tableView = m_table->view();
    tableView->setParent(panel);
    tableView->setGeometry(0, kBarHeight + 1, panel->width(), panel->height() - kBarHeight - 1);
    setAutoresizingMask(tableView, FlexibleSize);
    tableView->show();

    m_toolBar = new View(panel);
    m_toolBar->setObjectName(QStringLiteral("placesBar"));
    m_toolBar->setBackgroundColor(Qt::black); // the navigation bars' colour
    m_toolBar->setGeometry(0, 0, panel->width(), kBarHeight);
    setAutoresizingMask(m_toolBar, FlexibleWidth);

    m_lineView = new View(panel);
    m_lineView->setBackgroundColor(QColor::fromRgbF(0.25f, 0.25f, 0.25f));
    m_lineView->setGeometry(0, kBarHeight, panel->width(), 1);
    setAutoresizingMask(m_lineView, FlexibleWidth);

    m_settingsButton = new QPushButton(m_toolBar);
    m_settingsButton->setObjectName(QStringLiteral("settingsButton"));
    m_settingsButton->setGeometry(0, 0, 44, 44);
    m_settingsButton->setFlat(true);
    m_settingsButton->setIcon(Image::icon(QStringLiteral("buttonSettings")));
    m_settingsButton->setIconSize(QSize(28, 28));
    m_settingsButton->setStyleSheet(QStringLiteral("border: none; background: transparent;"));
    m_settingsButton->setToolTip(localized("Settings"));
    connect(m_settingsButton, &QPushButton::clicked, this, &DeviceViewController::infoClicked);
}

// On first appearance, or after the selection was cleared, highlights the stored place type's row
// and scrolls it to the top. An existing selection is left alone.
void DeviceViewController::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    if (!m_table || m_table->indexPathForSelectedRow())
        return;
    m_table->selectRowAtIndexPath(
        DeviceTableViewController::indexPathForPlaceType(m_table->selectedDeviceType()), true);
}

// dispatchSyncMain runs the rebuild on the main thread while the calling thread waits. The
// QPointer makes the call do nothing once the table is gone. The selected path is read before
// reloadData clears it and is set again afterwards.
void DeviceViewController::refresh()
{
    // Asked for also from other threads, which wait for the refreshed list.
    QPointer<DeviceTableViewController> table = m_table;
    dispatchSyncMain([table] {
        if (!table)
            return;
        const auto selected = table->indexPathForSelectedRow();
        table->reloadData();
        table->selectRowAtIndexPath(selected);
    });
}

void DeviceViewController::sharingUpdated()
{
    // Heard on the main thread; the prompt changes after the post.
    QTimer::singleShot(0, this, [this] { navigationItem()->setPrompt(Context::current()->promptMessage()); });
}

// Null when the side-menu delegate is not a ViewController.
ViewController* DeviceViewController::mainViewController() const
{
    return dynamic_cast<ViewController*>(sideMenuDelegate());
}

// Acts on the table's stored type, which didSelectRowAtIndexPath sets just before calling here.
// The scope guard resets m_placeClickRunning on every exit, so the flag is true only while this
// switch runs and keepShownPlace can tell a failure during a tap from one started elsewhere.
void DeviceViewController::deviceClicked(DeviceTableViewController* sender)
{
    if (!sender || sender != m_table)
        return;
    m_placeClickRunning = true;
    const QScopeGuard done([this] { m_placeClickRunning = false; });
    switch (m_table->selectedDeviceType()) {
    case DeviceTableViewController::ICloudPlace:
        iCloudClicked();
        break;
    case DeviceTableViewController::LocalPlace:
        documentsClicked();
        break;
    case DeviceTableViewController::SharedFolderPlace:
        install(new SMBViewController);
        break;
    case DeviceTableViewController::UsbPlace:
        install(new USBViewController);
        break;
    case DeviceTableViewController::WifiPlace:
        install(new WifiViewController);
        break;
    case DeviceTableViewController::FtpPlace:
        install(new FtpTableViewController);
        break;
    case DeviceTableViewController::EmailPlace:
        install(new EmailUseViewController);
        break;
    case DeviceTableViewController::DropboxPlace:
        if (DeviceTableViewController::isDropboxLinked())
            gotoDropbox();
        else
            linkDropbox();
        break;
    case DeviceTableViewController::GooglePlace:
        googleClicked();
        break;
    case DeviceTableViewController::SkyDrivePlace:
        if (m_liveClient && m_liveClient->hasSession())
            gotoSkyDrive();
        else
            signInToSkyDrive();
        break;
    case DeviceTableViewController::BoxPlace:
        if (DeviceTableViewController::isBoxAuthorized())
            gotoBox();
        else
            authorizeBox();
        break;
    default:
        break;
    }
}

// Called when a sign-in cannot start because the service is not set up. Outside a tap, such as a
// sign-in offered by an alert, the highlight is left as it is.
void DeviceViewController::keepShownPlace()
{
    // Only a click in the list moved the highlight.
    if (m_table && m_placeClickRunning)
        m_table->restorePreviousSelection();
}

void DeviceViewController::iCloudClicked()
{
    if (MainScreen* main = sideMenuDelegate())
        main->showICloudDirectory();
}

void DeviceViewController::documentsClicked()
{
    if (MainScreen* main = sideMenuDelegate())
        main->showLocalDirectory();
}

void DeviceViewController::googleClicked()
{
    // Checks reachability before building the Google screen, so nothing is installed while
    // offline.
    if (Reachability::reachabilityForInternetConnection().currentReachabilityStatus()
        == Reachability::NotReachable) {
        (new AlertView(QStringLiteral("No Connectivity"),
             QStringLiteral("No internet connectivity. Please connect to the internet before proceeding."),
             nullptr, QStringLiteral("Ok")))
            ->show();
        return;
    }
    install(new GoogleDocsViewController);
}

void DeviceViewController::downloaderClicked(DeviceTableViewController*)
{
    MainScreen* main = sideMenuDelegate();
    if (!main || !main->directoryNavigationController())
        return;
    // Made once and parented to this menu, so the same instance is reused on each tap even after
    // the navigation has replaced it.
    if (!m_downloaderViewController)
        m_downloaderViewController = new DownloaderViewController(this); // owned here, not by the navigation
    install(m_downloaderViewController);
}

DownloaderViewController* DeviceViewController::downloaderViewController() const
{
    return m_downloaderViewController;
}

void DeviceViewController::gotoDropbox()
{
    auto* dropbox = new DropBoxViewController;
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

// Gives side-menu screens the main screen as their delegate, then makes the screen the
// navigation's only controller, without animation. With no main screen or navigation, the screen
// is deleted unless this menu owns it, as it does the downloader and SkyDrive screens. On phones
// the left menu is hidden so the screen shows.
void DeviceViewController::install(ViewController* screen)
{
    MainScreen* main = sideMenuDelegate();
    if (auto* side = dynamic_cast<SideMenuDelegate*>(screen))
        side->setSideMenuDelegate(main);
    if (!main || !main->directoryNavigationController()) {
        if (screen->parent() != this)
            delete screen;
        return;
    }
    main->directoryNavigationController()->setViewControllers({screen}, false);
    if (Device::isPhone())
        main->hideLeftView();
}

// The panel is stored in m_signInPanel so that the end of the flow can finish it. With no main
// controller, it is deleted at once.
void DeviceViewController::presentSignInPanel(std::function<void()> cancelled)
{
    auto* panel = new CloudSignInViewController(std::move(cancelled));
    m_signInPanel = panel;
    if (ViewController* main = mainViewController())
        main->presentViewController(panel, true); // a refused panel is deleted
    else
        delete panel;
}

// Matches the notification's object against the Dropbox, Box and SkyDrive sessions and ignores any
// other sender. Button 1, Sign In, reruns that service's sign-in.
void DeviceViewController::signInNoLongerValid(const void* session)
{
    QString service;
    std::function<void()> signIn;
    if (session == DropboxSession::sharedSession()) {
        service = localized("DropBox");
        signIn = [this] { linkDropbox(); };
    } else if (session == &BoxClient::shared().oauth2Session()) {
        service = localized("Box");
        signIn = [this] { authorizeBox(); };
    } else if (m_liveClient && session == &m_liveClient->session()) {
        service = localized("SkyDrive");
        signIn = [this] { signInToSkyDrive(); };
    } else {
        return;
    }
    refresh(); // the row offers the sign-in again
    auto* alert = new AlertView(
        localized("Your %@ sign-in is no longer valid.").replace(QStringLiteral("%@"), service),
        localized("Sign in again to go on using %@.").replace(QStringLiteral("%@"), service), nullptr,
        localized("Ok"), {localized("Sign In")});
    alert->setButtonAction(1, this, std::move(signIn));
    alert->show();
}

void DeviceViewController::signInCouldNotStart()
{
    // Clears the logging-in flag, since no flow is running.
    m_isLoggingIn = false;
    (new AlertView(localized("The sign-in could not be started."), QString(), nullptr, localized("Ok")))
        ->show();
}

// A URL the flow receives is passed to the application as an opened URL. When the flow ends, for
// any reason, the panel is finished and the flow is deleted later; m_isLoggingIn stays set only if
// the flow returned. The panel's cancel action reaches the flow through a QPointer, so cancelling
// after the flow is gone does nothing.
void DeviceViewController::followSignIn(OAuthLoopbackFlow* flow)
{
    connect(flow, &OAuthLoopbackFlow::returned, this,
        [](const QUrl& url) { Application::shared().openURL(url); });
    connect(flow, &OAuthLoopbackFlow::ended, this, [this, flow](bool returned) {
        if (!returned)
            m_isLoggingIn = false;
        if (m_signInPanel)
            m_signInPanel->finish();
        flow->deleteLater();
    });
    QPointer<OAuthLoopbackFlow> guarded = flow;
    presentSignInPanel([guarded] {
        if (guarded)
            guarded->cancel();
    });
}

// Shared by Dropbox and Box. A missing or unconfigured session reports the missing set-up and puts
// the highlight back; a session that gives no flow shows an alert. m_isLoggingIn is set only once
// a flow exists.
void DeviceViewController::startLoopbackSignIn(
    OAuth2Session* session, bool configured, ServiceCredentials::Service service)
{
    if (!session || !configured) {
        ServiceCredentials::reportNotSetUp(service);
        keepShownPlace();
        return;
    }
    OAuthLoopbackFlow* flow = session->startSignIn(this);
    if (!flow) {
        signInCouldNotStart();
        return;
    }
    m_isLoggingIn = true;
    followSignIn(flow);
}

void DeviceViewController::linkDropbox()
{
    DropboxSession* session = DropboxSession::sharedSession();
    startLoopbackSignIn(session, session && session->isConfigured(), ServiceCredentials::Service::Dropbox);
}

void DeviceViewController::authorizeBox()
{
    BoxOAuth2Session& session = BoxClient::shared().oauth2Session();
    startLoopbackSignIn(&session, session.isConfigured(), ServiceCredentials::Service::Box);
}

// SkyDrive signs in through the LiveClient instead of a loopback flow. The "login" user state
// marks this menu's own request, so the completion handlers can tell it apart from other sign-ins.
void DeviceViewController::signInToSkyDrive()
{
    if (!m_liveClient || !m_liveClient->isConfigured()) {
        ServiceCredentials::reportNotSetUp(ServiceCredentials::Service::SkyDrive);
        keepShownPlace();
        return;
    }
    m_signingInToSkyDrive = true;
    m_liveClient->login(SkyDriveManager::scopes(), QStringLiteral("login"));
    QPointer<LiveClient> client = m_liveClient;
    presentSignInPanel([client] {
        if (client)
            client->cancelLogin();
    });
}

void DeviceViewController::skyDriveSignInCompleted(const QString& userState)
{
    // Every completion reloads the table, so the SkyDrive row gains its Sign Out button.
    refresh(); // also after the restore at start and the upload panel's sign-in
    // Only the menu's own sign-in goes on to the browser.
    if (userState != u"login" || !m_signingInToSkyDrive)
        return;
    m_signingInToSkyDrive = false;
    if (m_signInPanel)
        m_signInPanel->finish();
    gotoSkyDrive();
}

// A failure of the menu's own sign-in only closes the panel and clears the flag; the highlight
// stays on the SkyDrive row.
void DeviceViewController::skyDriveSignInFailed(const QString& userState)
{
    if (userState != u"login" || !m_signingInToSkyDrive)
        return;
    m_signingInToSkyDrive = false;
    if (m_signInPanel)
        m_signInPanel->finish();
    qCWarning(lcCloud) << "Yeah fail";
}

// The first button depends on the current passcode: a stored one offers Disable, none offers
// Enable. The sheet opens from the settings button when it is visible, otherwise in the main
// controller's view or, failing that, this menu's view.
void DeviceViewController::infoClicked()
{
    const bool locked = !Configuration::current().passcode().isEmpty();
    auto* sheet
        = new ActionSheet(Configuration::current().applicationName(), this, QStringLiteral("Ok"), QString(),
            {locked ? localized("Disable Passcode") : localized("Enable Passcode"), localized("Online Help"),
                localized("More Apps"), localized("About")});
    // At the button that opened it.
    if (m_settingsButton && m_settingsButton->isVisible()) {
        sheet->showFromRect(m_settingsButton->rect(), m_settingsButton);
        return;
    }
    ViewController* main = mainViewController();
    sheet->showInView(main ? main->view() : view());
}

// Adds a slash to the configured help URL's path if needed, then the application name without
// spaces and /Help.html. For example, path /support and name "My App" give
// /support/MyApp/Help.html.
QUrl DeviceViewController::helpPageUrl()
{
    QUrl url(Configuration::current().helpUrl());
    QString path = url.path();
    if (!path.endsWith(u'/'))
        path += u'/';
    path += Configuration::current().applicationName().remove(u' ') + QStringLiteral("/Help.html");
    url.setPath(path);
    return url;
}

// Button indices follow SettingsButton, so the sheet's buttons must stay in that order. For the
// passcode button: with no passcode set, a set-passcode screen is presented; with one set, it is
// cleared to empty, and a failure is only logged.
void DeviceViewController::actionSheetClickedButtonAtIndex(ActionSheet* actionSheet, int buttonIndex)
{
    if (buttonIndex == actionSheet->cancelButtonIndex())
        return;
    switch (buttonIndex) {
    case PasscodeButton:
        if (Configuration::current().passcode().isEmpty()) {
            auto* passcode = new PasscodeViewController;
            passcode->setType(PasscodeViewController::SetPasscode);
            if (ViewController* main = mainViewController())
                main->presentViewController(passcode, true, [] {});
            else
                delete passcode;
        } else if (Error error; !Configuration::current().setPasscode(QString(), &error)) {
            qCWarning(lcCloud) << "cannot remove the passcode:" << error.description;
        }
        break;
    case OnlineHelpButton:
        openSite(helpPageUrl());
        break;
    case MoreAppsButton:
        openSite(QUrl(Configuration::current().productUrl()));
        break;
    case AboutButton:
        install(new AboutViewController);
        break;
    default:
        break;
    }
}

DeviceTableViewController* DeviceViewController::tableViewController() const
{
    return m_table;
}
