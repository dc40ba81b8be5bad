#pragma once

#include <functional>

#include <QPointer>

#include "CloudSignInViewController.h"
#include "SkyDriveViewController.h"
#include "core/SideMenuDelegate.h"
#include "net/OAuthLoopbackFlow.h"
#include "services/LiveClient.h"
#include "ui/ViewController.h"

class DeviceTableViewController;
class DownloaderViewController;

// The places menu beside the folder browser. This is its frame: the places
// table, the sign-in flag, the refresh, and the two cloud screens it installs.
class DeviceViewController : public platform::ViewController, public SideMenuDelegate
{
    Q_OBJECT
public:
    explicit DeviceViewController(QObject* parent = nullptr);

    DeviceTableViewController* tableViewController() const;

    // Reloads the places on the main thread (waiting) and selects the row
    // that was selected before.
    void refresh();

    bool isLoggingIn() const { return m_isLoggingIn; }
    void setIsLoggingIn(bool loggingIn) { m_isLoggingIn = loggingIn; }

    // Installs the one web browser (made on first use, kept while other
    // places are shown).
    void downloaderClicked();
    DownloaderViewController* downloaderViewController() const;

    void gotoDropbox();
    void gotoBox();
    // Installs the one SkyDrive browser, made on first use.
    void gotoSkyDrive();
    // Makes `screen` the only screen of the main navigation, with the main
    // screen as its side-menu delegate.
    void install(platform::ViewController* screen);

    platform::LiveClient* liveClient() const { return m_liveClient; }
    void setLiveClient(platform::LiveClient* client) { m_liveClient = client; }

    // The sign-ins of the places menu, each in the desktop's browser with the
    // "Connecting..." panel presented meanwhile. Dropbox and Box returns go to
    // the application's handleOpenURL; a SkyDrive sign-in ends in
    // skyDriveSignInCompleted or skyDriveSignInFailed.
    void linkDropbox();
    void authorizeBox();
    void signInToSkyDrive();
    void skyDriveSignInCompleted(const QString& userState);
    void skyDriveSignInFailed(const QString& userState);
    CloudSignInViewController* signInPanel() const { return m_signInPanel; }

protected:
    void viewDidLoad() override;

private:
    // Shows the panel while a loopback sign-in runs; its return goes to the
    // application.
    void followSignIn(platform::OAuthLoopbackFlow* flow);
    void startLoopbackSignIn(platform::OAuth2Session* session, bool configured);
    void presentSignInPanel(std::function<void()> cancelled);
    void signInCouldNotStart();

    QPointer<DeviceTableViewController> m_table;
    QPointer<DownloaderViewController> m_downloaderViewController;
    QPointer<SkyDriveViewController> m_skyDriveViewController;
    QPointer<platform::LiveClient> m_liveClient;
    QPointer<CloudSignInViewController> m_signInPanel;
    bool m_isLoggingIn = false;
};
