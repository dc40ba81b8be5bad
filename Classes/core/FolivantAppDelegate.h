#pragma once

#include <memory>

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include "ui/AlertView.h"
#include "ui/ApplicationDelegate.h"

namespace platform {
class ActivityIndicatorView;
class DropboxSession;
class LoadingOverlay;
class Window;
struct Notification;
} // namespace platform
class MainViewController;

// The application delegate: builds the window and the main screen, sets up
// the cloud clients, keeps the storage choice (local or the cloud folder),
// locks with the passcode on every activation, counts uses for the review
// prompt, and opens files handed to the application.
class FolivantAppDelegate : public QObject,
                            public platform::ApplicationDelegate,
                            public platform::AlertViewDelegate
{
    Q_OBJECT
public:
    FolivantAppDelegate();
    ~FolivantAppDelegate() override;

    // The delegate of the running application, if it is one of these.
    static FolivantAppDelegate* shared();
    static QString boxRefreshTokenKeychainKey(); // "box_api_refresh_token"
    // The midnight that begins the day, in the local time zone.
    static QDateTime dateWithYear(int year, int month, int day);

    platform::Window* window() const;
    MainViewController* mainViewController() const;
    platform::LoadingOverlay* loadingView() const;
    platform::ActivityIndicatorView* activityIndicatorView() const;

    void applicationDidFinishLaunching() override;
    void applicationDidBecomeActive() override;
    void applicationWillResignActive() override;
    void applicationWillTerminate() override;
    // True when a cloud client took the URL; false after a file was taken in
    // (or refused: only local, readable files are taken in).
    bool handleOpenURL(const QUrl& url) override;

    // Opens one file in the screen chosen by its extension.
    void showOpenedFile(const QUrl& url);

    void showLoadingIndicator();
    void hideLoadingIndicator();

    void boxAPITokensDidRefresh(const platform::Notification& notification);
    void setRefreshTokenInKeychain(const QString& token);

    void alertViewClickedButtonAtIndex(platform::AlertView* alertView, int buttonIndex) override;

    // The storage choice.
    void loadICloud();
    void iCloudAccountAvailabilityChanged();
    void activateICloud();
    void deactivateICloud();
    void uploadExistingFilesToICloud();

private:
    void checkICloudSignOut();
    void restoreBoxRefreshToken();
    bool isPasscodeScreenShowing() const;
    void lockIfNeeded();
    void showReviewPromptIfDue();
    void refreshPlacesMenu(bool wait);
    // Copies a handed-in local file into the home folder; the target path, or
    // empty when nothing was written.
    QString importFile(const QUrl& url);
    void showAlert(const QString& title, const QString& message, const QString& cancel,
        const QStringList& others = {}, bool answered = true);

    QPointer<platform::Window> m_window;
    QPointer<MainViewController> m_mainViewController;
    QPointer<platform::LoadingOverlay> m_loadingView;
    QPointer<platform::ActivityIndicatorView> m_activityIndicatorView;
    std::unique_ptr<platform::DropboxSession> m_dropboxSession;
};
