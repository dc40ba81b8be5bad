#pragma once

#include <functional>

#include <QPointer>

#include "cloud/CloudSignInViewController.h"
#include "cloud/ServiceCredentials.h"
#include "cloud/SkyDriveViewController.h"
#include "core_ui/SideMenuDelegate.h"
#include "net/OAuthLoopbackFlow.h"
#include "services/LiveClient.h"
#include "ui/ActionSheet.h"
#include "ui/ViewController.h"

class DeviceTableViewController;
class DownloaderViewController;
class QPushButton;

namespace platform {
class View;
}

// The places menu beside the folder browser: a bar with the settings button
// over the table of places. Choosing a place makes its screen the only one
// of the main navigation; a cloud service not signed in to is signed in to
// first. It owns the sign-in state the application delegate reads when a
// sign-in returns.
class DeviceViewController : public platform::ViewController,
                             public SideMenuDelegate,
                             public platform::ActionSheetDelegate
{
    Q_OBJECT
public:
    static constexpr int kBarHeight = 44;

    explicit DeviceViewController(QObject* parent = nullptr);
    ~DeviceViewController() override;

    DeviceTableViewController* tableViewController() const;

    // Reloads the places on the main thread (waiting) and selects the row
    // that was selected before. Callable from any thread.
    void refresh();

    bool isLoggingIn() const { return m_isLoggingIn; }
    void setIsLoggingIn(bool loggingIn) { m_isLoggingIn = loggingIn; }

    // The table's taps: a place row (by the stored place type), and the
    // Downloader row, which installs the one web browser (made on first use,
    // kept while other places are shown).
    void deviceClicked(DeviceTableViewController* sender);
    void downloaderClicked(DeviceTableViewController* sender = nullptr);
    DownloaderViewController* downloaderViewController() const;
    void iCloudClicked();
    void documentsClicked();

    void gotoDropbox();
    void gotoBox();
    // Installs the one SkyDrive browser, made on first use.
    void gotoSkyDrive();
    // Makes `screen` the only screen of the main navigation, with the main
    // screen as its side-menu delegate; on the phone layout the side menu
    // closes.
    void install(platform::ViewController* screen);

    platform::LiveClient* liveClient() const { return m_liveClient; }
    void setLiveClient(platform::LiveClient* client);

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

    // The settings sheet of the bar's button, and its choices.
    void infoClicked();
    void actionSheetClickedButtonAtIndex(platform::ActionSheet* actionSheet, int buttonIndex) override;
    QPushButton* settingsButton() const { return m_settingsButton; }
    // The online help page: the help site, the display name without spaces,
    // then "Help.html".
    static QUrl helpPageUrl();

    void sharingUpdated();

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;

private:
    // Shows the panel while a loopback sign-in runs; its return goes to the
    // application.
    void followSignIn(platform::OAuthLoopbackFlow* flow);
    void startLoopbackSignIn(
        platform::OAuth2Session* session, bool configured, ServiceCredentials::Service service);
    void presentSignInPanel(std::function<void()> cancelled);
    void signInCouldNotStart();
    // A service refused its sign-in for good (the session has forgotten it):
    // says so and offers to sign in again.
    void signInNoLongerValid(const void* session);
    void googleClicked();
    platform::ViewController* mainViewController() const;

    QPointer<DeviceTableViewController> m_table;
    QPointer<DownloaderViewController> m_downloaderViewController;
    QPointer<SkyDriveViewController> m_skyDriveViewController;
    QPointer<platform::LiveClient> m_liveClient;
    QPointer<CloudSignInViewController> m_signInPanel;
    platform::View* m_toolBar = nullptr;
    platform::View* m_lineView = nullptr;
    QPushButton* m_settingsButton = nullptr;
    QList<QMetaObject::Connection> m_liveConnections;
    bool m_isLoggingIn = false;
    bool m_signingInToSkyDrive = false;
};
