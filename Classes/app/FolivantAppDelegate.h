#pragma once

#include <functional>
#include <memory>

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include "ui/ApplicationDelegate.h"

namespace platform {
class ActivityIndicatorView;
class DropboxSession;
class LoadingOverlay;
class Window;
struct Notification;
} // namespace platform
class DocumentOpener;
class MainViewController;

// The application delegate: builds the window and the main screen, sets up
// the cloud clients, keeps the storage choice (local or the cloud folder),
// locks with the passcode on every activation, counts uses for the review
// prompt, and opens files handed to the application.
class FolivantAppDelegate : public QObject, public platform::ApplicationDelegate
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
    platform::ActivityIndicatorView* activityIndicatorView() const;

    void applicationDidFinishLaunching() override;
    void applicationDidBecomeActive() override;
    void applicationWillResignActive() override;
    // Every open editor saves as its Save would; a save that fails keeps the
    // application, and the editor, open.
    bool applicationShouldTerminate() override;
    void applicationWillTerminate() override;
    // True when a cloud client took the URL; false after a file was taken in
    // (or refused: only local, readable files are taken in).
    bool handleOpenURL(const QUrl& url) override;

    // Opens one file in the screen its kind of document gives handed-in
    // files; a file that cannot be opened is reported and shows nothing.
    void showOpenedFile(const QUrl& url);

    void boxAPITokensDidRefresh(const platform::Notification& notification);
    // Brings the Box session back from the refresh token in the keychain (at
    // launch): a refresh when the build has Box's keys.
    void restoreBoxRefreshToken();
    // Tells once that the settings file could not be read and where it was kept.
    void tellOfDamagedSettings();
    void setRefreshTokenInKeychain(const QString& token);

    // The storage choice.
    void loadICloud();
    void iCloudAccountAvailabilityChanged();
    void activateICloud();
    void deactivateICloud();
    void uploadExistingFilesToICloud();

private:
    class HandedInFiles;
    struct AlertButton
    {
        QString title;
        std::function<void()> action; // run on this delegate while it lives
    };

    // The answers to the storage question and to the offer to copy the
    // local documents into the cloud folder.
    void answerStorageOption(bool useICloud);
    void chooseCloudFolder();
    void answerUploadToICloud(bool upload);
    // Once the first start's storage questions are answered: the files handed
    // in meanwhile are taken in, into the documents folder chosen.
    void storageQuestionsAnswered();
    void checkICloudSignOut();
    bool isPasscodeScreenShowing() const;
    void lockIfNeeded();
    void showReviewPromptIfDue();
    void refreshPlacesMenu(bool wait);
    // Copies a handed-in local file into the home folder; the target path, or
    // empty when nothing was written.
    QString importFile(const QUrl& url);
    // Takes a handed-in file in and shows it.
    void takeIn(const QUrl& url);
    // An alert whose first button is the cancel button.
    void showAlert(const QString& title, const QString& message, const QList<AlertButton>& buttons);

    QPointer<platform::Window> m_window;
    QPointer<MainViewController> m_mainViewController;
    QPointer<platform::LoadingOverlay> m_loadingView;
    QPointer<platform::ActivityIndicatorView> m_activityIndicatorView;
    std::unique_ptr<platform::DropboxSession> m_dropboxSession;
    std::unique_ptr<HandedInFiles> m_handedInFiles;
    DocumentOpener* m_opener = nullptr;
    // The storage question of the first start, and the offer to upload that
    // may follow it, are open; files handed in meanwhile wait in m_heldFiles
    // (a folder shown over the answer would take their screens away).
    bool m_askingStorage = false;
    bool m_askingUpload = false;
    QList<QUrl> m_heldFiles;
};
