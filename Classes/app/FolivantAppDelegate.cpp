/*
 * Application delegate that drives start-up, activation, shutdown and handed-in URLs. At launch it
 * registers the screens and applies the configured theme. It then links the Dropbox session,
 * checks the cloud sign-out, builds the window with its main screen, overlay and spinner, and sets
 * up the Box session and its notification observers. On activation it locks with the passcode if
 * one is set, then handles a cloud switch or the review prompt. A handed-in URL goes to Dropbox or
 * Box sign-in when it matches; otherwise it is copied into the home folder and opened through a
 * DocumentOpener whose host is HandedInFiles. While the storage or upload questions are open
 * (m_askingStorage, m_askingUpload), such files wait in m_heldFiles.
 */
#include "FolivantAppDelegate.h"

#include <algorithm>
#include <utility>

#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QStyle>
#include <QTimer>

#include "DocumentOpener.h"
#include "DocumentScreens.h"
#include "MainViewController.h"
#include "app/DeviceViewController.h"
#include "app/DocumentOpenerHost.h"
#include "cloud/ServiceCredentials.h"
#include "cloud_google/Google.h"
#include "core/Configuration.h"
#include "core/Context.h"
#include "core/Directory.h"
#include "core/Localization.h"
#include "core_ui/DocumentViewController.h"
#include "core_ui/DocumentsNavigationController.h"
#include "core_ui/FilePropertyViewController.h"
#include "core_ui/PasscodeView.h"
#include "core_ui/PasscodeViewController.h"
#include "foundation/Clock.h"
#include "foundation/CloudFolder.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileManager.h"
#include "foundation/Keychain.h"
#include "foundation/Log.h"
#include "foundation/MainHandBack.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "services/BoxClient.h"
#include "services/DropboxSession.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/AlertView.h"
#include "ui/Animation.h"
#include "ui/Application.h"
#include "ui/Device.h"
#include "ui/FolderDialog.h"
#include "ui/LoadingOverlay.h"
#include "ui/NavigationController.h"
#include "ui/Theme.h"
#include "ui/Window.h"
#include "viewers/AudioPlayerViewController.h"

namespace {
// Side of the square spinner in pixels; it is centred in the window.
constexpr int kSpinnerSize = 36;
// Duration of the window's fade from transparent to opaque.
constexpr int kFadeInMs = 500;
// Window sizes asked for on a tablet or a phone; firstWindowGeometry shrinks them to the screen.
const QSize kPadWindow(1024, 768);
const QSize kPhoneWindow(375, 667);

// The first window: its size where the screen's free area holds it under a
// title bar, else as much of it as fits; centred in that area.
QRect firstWindowGeometry(const QSize& wanted, const QWidget& window)
{
    // With no primary screen the wanted size is placed at the origin, unchanged.
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return QRect(QPoint(0, 0), wanted);
    const QRect available = screen->availableGeometry();
    // The window manager's frame is not known before the window shows.
    const int titleBar = window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window);
    // The height is kept at least 1 so boundedTo never gives an empty size. Example: a free area
    // of 1280x800 at the top with a 30 px title bar gives room 1280x770, so 1024x768 stays whole;
    // centred its top is 16, which moveTop raises to 30.
    const QSize room(available.width(), std::max(1, available.height() - titleBar));
    QRect placed(QPoint(0, 0), wanted.boundedTo(room));
    placed.moveCenter(available.center());
    // moveTop keeps the size and shifts the rectangle down, so the title bar above it stays inside
    // the free area.
    placed.moveTop(std::max(available.top() + titleBar, placed.top()));
    return placed;
}

// Once shown, the frame around the window is known: the window with its frame
// is made to fit the screen's free area.
void fitFrameInScreen(QWidget& window)
{
    const QScreen* screen = window.screen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    const QRect frame = window.frameGeometry();
    // A frame that already fits leaves the geometry as it is.
    if (available.contains(frame))
        return;
    const QRect client = window.geometry();
    // Each margin is the frame's thickness on that side; QRect's right and bottom are inclusive on
    // both rectangles alike, so the differences are exact.
    const QMargins margins(client.left() - frame.left(), client.top() - frame.top(),
        frame.right() - client.right(), frame.bottom() - client.bottom());
    // The free area minus the frame's thickness is the room the client may take for the framed
    // window to fit.
    const QRect room = available.marginsRemoved(margins);
    QRect placed(QPoint(0, 0), client.size().boundedTo(room.size()));
    placed.moveCenter(room.center());
    // setGeometry places the client area; the frame then lies around it within the free area.
    window.setGeometry(placed);
}
} // namespace

// Opens handed-in files through the document opener, on the main screen's
// navigation: the same table of kinds and the same guard as a tapped row.
class FolivantAppDelegate::HandedInFiles : public DocumentOpenerHost
{
public:
    // The folder is set before each open, so directoryPath() joined with the name points at the
    // handed-in copy.
    explicit HandedInFiles(FolivantAppDelegate* owner)
        : m_owner(owner)
    {
    }

    void setFolder(const QString& folder) { m_folder = folder; }

    // The top screen of the main screen's folder navigation; null before the main screen exists,
    // and then the opener has nowhere to push.
    platform::ViewController* browserViewController() override
    {
        MainViewController* main = m_owner->mainViewController();
        return main ? main->directoryNavigationController()->topViewController() : nullptr;
    }
    QString directoryPath() const override { return m_folder; }
    MainScreen* sideMenuDelegate() const override { return m_owner->mainViewController(); }
    // No spinner, row or listing belongs to a handed-in file, so these requests do nothing.
    platform::ActivityIndicatorView* activityIndicatorView() const override { return nullptr; }
    void deselectSelectedRow(bool) override { }
    void updateDirectoryTableView() override { }

private:
    FolivantAppDelegate* m_owner;
    QString m_folder;
};

// The opener gets the host and this delegate as its Qt parent.
FolivantAppDelegate::FolivantAppDelegate()
    : m_handedInFiles(std::make_unique<HandedInFiles>(this))
    , m_opener(new DocumentOpener(m_handedInFiles.get(), this))
{
}

FolivantAppDelegate::~FolivantAppDelegate()
{
    // Observers go first, so no notification callback holding this runs while the delegate is torn
    // down.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    // The shared session is cleared only if it is still this delegate's, which is freed with the
    // delegate.
    if (platform::DropboxSession::sharedSession() == m_dropboxSession.get())
        platform::DropboxSession::setSharedSession(nullptr);
    delete m_window;
    delete m_opener; // before the host it asks
}

// Null when the application's delegate is of another class.
FolivantAppDelegate* FolivantAppDelegate::shared()
{
    return dynamic_cast<FolivantAppDelegate*>(platform::Application::shared().delegate());
}

QString FolivantAppDelegate::boxRefreshTokenKeychainKey()
{
    return ServiceCredentials::boxRefreshTokenKeychainKey();
}

// Midnight local time of the given day, used as the first-run cut-off in loadICloud.
QDateTime FolivantAppDelegate::dateWithYear(int year, int month, int day)
{
    return QDateTime(QDate(year, month, day), QTime(0, 0), Qt::LocalTime);
}

void FolivantAppDelegate::applicationDidFinishLaunching()
{
    // Registered before anything can be opened, so handed-in files find their screens.
    DocumentScreens::registerStandardScreens();
    Configuration& configuration = Configuration::current();
    platform::Theme& theme = platform::Theme::current();
    // The theme is set from the configuration before any window is built.
    theme.textColor = configuration.textColor();
    theme.backgroundColor = configuration.backgroundColor();
    theme.separatorColor = configuration.separatorColor();
    theme.barTintColor = configuration.barTintColor();
    platform::Theme::apply();

    m_dropboxSession = std::make_unique<platform::DropboxSession>(ServiceCredentials::dropboxAppKey(),
        ServiceCredentials::dropboxAppSecret(), platform::DropboxSession::Root::Dropbox);
    // The session is made shared before restoreLink, so anything that asks for the shared session
    // finds it.
    platform::DropboxSession::setSharedSession(m_dropboxSession.get());
    m_dropboxSession->restoreLink();

    // A signed-out cloud is turned off before the window and the storage question are built.
    checkICloudSignOut();

    auto* window = new platform::Window;
    window->setWindowTitle(configuration.applicationName());
    window->setGeometry(
        firstWindowGeometry(platform::Device::isPhone() ? kPhoneWindow : kPadWindow, *window));
    window->setBackgroundColor(Qt::black);
    m_window = window;

    auto* main = new MainViewController;
    m_mainViewController = main;
    main->showHomeDirectory();
    window->setRootViewController(main);

    // The overlay covers the whole window and resizes with it.
    auto* overlay = new platform::LoadingOverlay(window);
    overlay->setGeometry(window->rect());
    platform::setAutoresizingMask(overlay, platform::FlexibleSize);
    m_loadingView = overlay;
    auto* spinner
        = new platform::ActivityIndicatorView(platform::ActivityIndicatorView::Style::WhiteLarge, window);
    // Centred: for a 1024x768 window the spinner sits at (494, 366), 36 pixels square; its
    // flexible margins keep it centred.
    spinner->setGeometry(window->width() / 2 - kSpinnerSize / 2, window->height() / 2 - kSpinnerSize / 2,
        kSpinnerSize, kSpinnerSize);
    platform::setAutoresizingMask(spinner, platform::FlexibleMargins);
    m_activityIndicatorView = spinner;

    // The window is shown fully transparent, its frame is fitted once it is known, and then it
    // fades in to opaque over kFadeInMs.
    window->setWindowOpacity(0);
    window->makeKeyAndVisible();
    fitFrameInScreen(*window);
    platform::Animation::fadeWindow(window, 1.0, kFadeInMs);

    loadICloud();
    tellOfDamagedSettings();
    // Recordings over a take that a killed run never ended give the take back.
    platform::DispatchQueue::global().async(
        [home = Directory::homeDirectory()] { AudioPlayerViewController::giveBackLeftHiddenCopies(home); });

    platform::BoxOAuth2Session& box = platform::BoxClient::shared().oauth2Session();
    box.setClientID(ServiceCredentials::boxClientID(), ServiceCredentials::boxClientSecret());
    auto& center = platform::NotificationCenter::defaultCenter();
    // A first sign-in and a token refresh are handled alike: the new refresh token is stored and
    // the places menu refreshed.
    for (const QString& name : {platform::BoxOAuth2Session::didBecomeAuthenticatedNotification(),
             platform::BoxOAuth2Session::didRefreshTokensNotification()}) {
        center.addObserver(
            this, name, &box, [this](const platform::Notification& n) { boxAPITokensDidRefresh(n); });
    }
    // A refused sign-in is forgotten by the session; its stored copy goes too.
    center.addObserver(this, platform::OAuth2Session::signInNoLongerValidNotification(), &box,
        [this](const platform::Notification&) { setRefreshTokenInKeychain(QString()); });
    // Restored after the observers are attached, so the refresh this starts is stored like any
    // other.
    restoreBoxRefreshToken();
}

void FolivantAppDelegate::tellOfDamagedSettings()
{
    const QString keptAs = platform::UserDefaults::standard().takeDamagedFileKeptAs();
    // An empty name means the settings were read without damage.
    if (keptAs.isEmpty())
        return;
    showAlert(QStringLiteral("Your settings couldn’t be read."),
        QStringLiteral("The settings file was damaged, so the settings start afresh. The damaged file was "
                       "kept as “%1”.")
            .arg(keptAs),
        {{Localization::localizedString(QStringLiteral("Ok")), {}}});
}

void FolivantAppDelegate::restoreBoxRefreshToken()
{
    const platform::KeychainRead read
        = platform::Keychain::shared().readPassword(boxRefreshTokenKeychainKey());
    platform::BoxOAuth2Session& box = platform::BoxClient::shared().oauth2Session();
    // Only a successful, non-empty read restores the sign-in; a missing entry stays silent, and
    // only an Error status is logged.
    if (read.ok() && !read.value.isEmpty()) {
        box.setRefreshToken(read.value);
        // The session comes back through a refresh: its new tokens are stored
        // and the places menu refreshed as after any refresh; a refused token
        // ends the sign-in, and an unreachable service leaves it for later.
        if (box.isConfigured())
            box.refreshAccessToken([](bool) {});
    } else if (read.status == platform::KeychainStatus::Error) {
        qCWarning(lcCore) << "cannot read the stored Box sign-in:" << read.error.description;
    }
}

void FolivantAppDelegate::applicationDidBecomeActive()
{
    // Defaults are flushed and the passcode checked before anything else is shown.
    platform::UserDefaults::standard().synchronize();
    lockIfNeeded();

    Configuration& configuration = Configuration::current();
    // A difference between useICloud and wasUsingICloud is a switch made since the last
    // activation; handling it returns early, so the welcome flag and the review prompt wait for a
    // later activation.
    if (configuration.useICloud() && !configuration.wasUsingICloud()) {
        activateICloud();
        return;
    }
    if (!configuration.useICloud() && configuration.wasUsingICloud()) {
        deactivateICloud();
        return;
    }
    if (!configuration.shownWelcome())
        configuration.setShownWelcome(true);
    showReviewPromptIfDue();
}

void FolivantAppDelegate::lockIfNeeded()
{
    const platform::KeychainRead passcode = Configuration::current().readPasscode();
    const bool unreadable = passcode.status == platform::KeychainStatus::Error;
    // A passcode that cannot be read locks all the same.
    if (!unreadable && (!passcode.ok() || passcode.value.isEmpty()))
        return;
    // No lock is made before the main screen exists, and none while one is already in the
    // presented chain, so repeated activations don't stack locks.
    if (!m_mainViewController || isPasscodeScreenShowing())
        return;
    auto* lock = new PasscodeViewController;
    lock->setType(PasscodeViewController::Unlock);
    if (unreadable) {
        qCWarning(lcCore) << "cannot read the passcode, locking:" << passcode.error.description;
        lock->view();
        lock->passcodeView()->titleLabel()->setText(
            localized("The passcode cannot be read from the keychain."));
    }
    // Presented over the topmost presented screen, so it covers any open sheet.
    m_mainViewController->topPresentedViewController()->presentViewController(lock, true);
}

bool FolivantAppDelegate::isPasscodeScreenShowing() const
{
    // Walks the chain of presented screens from the main screen's first one.
    for (platform::ViewController* screen
         = m_mainViewController ? m_mainViewController->presentedViewController() : nullptr;
         screen; screen = screen->presentedViewController()) {
        if (qobject_cast<PasscodeViewController*>(screen))
            return true;
    }
    return false;
}

void FolivantAppDelegate::showReviewPromptIfDue()
{
    Configuration& configuration = Configuration::current();
    // Shown once usage passes 5: at usage 6, not 5. reviewed is set before the alert, so it never
    // shows twice, even if left unanswered.
    if (configuration.reviewed() || configuration.usage() <= 5)
        return;
    configuration.setReviewed(true);
    showAlert(localized("ReviewTitle"), localized("ReviewDescription"),
        {{localized("ReviewNo"), [] { Configuration::current().noReview(); }},
            {localized("ReviewYes"), [] { Configuration::current().review(); }}});
}

void FolivantAppDelegate::applicationWillResignActive()
{
    Configuration& configuration = Configuration::current();
    // Usage grows by one on each resign and each termination.
    configuration.setUsage(configuration.usage() + 1);
    // When the password is not to be kept, the Google password is cleared as the app goes
    // inactive.
    if (!configuration.savePassword())
        Google::shared().setPassword(std::nullopt);
}

bool FolivantAppDelegate::applicationShouldTerminate()
{
    if (!m_window)
        return true;
    // Each open editor is asked to save; the first refusal cancels termination, after earlier
    // editors have already saved.
    for (DocumentViewController* editor : m_window->findChildren<DocumentViewController*>()) {
        platform::NavigationController* navigation = editor->navigationController();
        // An editor no longer on its navigation stack has been left and is skipped.
        if (!navigation || !navigation->viewControllers().contains(editor))
            continue; // already left
        if (!editor->saveBeforeClosing())
            return false;
    }
    return true;
}

void FolivantAppDelegate::applicationWillTerminate()
{
    Configuration& configuration = Configuration::current();
    configuration.setUsage(configuration.usage() + 1);
}

bool FolivantAppDelegate::handleOpenURL(const QUrl& url)
{
    DeviceViewController* places
        = m_mainViewController ? m_mainViewController->deviceViewController() : nullptr;
    platform::DropboxSession* dropbox = platform::DropboxSession::sharedSession();
    // Guarded so the Dropbox callback does nothing once the places menu is gone.
    QPointer<DeviceViewController> placesMenu = places;
    // The code is exchanged for a token first; the link is known after that.
    if (dropbox && dropbox->handleOpenURL(url, [placesMenu](bool linked) {
            if (linked)
                qCInfo(lcCloud) << "App linked successfully!";
            // The menu is reset only if it started a sign-in; a link made elsewhere leaves it
            // alone.
            if (placesMenu && placesMenu->isLoggingIn()) {
                placesMenu->setIsLoggingIn(false);
                placesMenu->refresh();
                if (linked)
                    placesMenu->gotoDropbox();
            }
        }))
        return true;

    platform::BoxOAuth2Session& box = platform::BoxClient::shared().oauth2Session();
    const QString boxPrefix = box.redirectURIString();
    // The redirect URI may appear anywhere in the URL; an empty one matches nothing here.
    if (!boxPrefix.isEmpty() && url.toString().contains(boxPrefix)) {
        // The browser opens once the code has become a token: a listing sent
        // before would go out unsigned.
        QPointer<MainViewController> main = m_mainViewController;
        auto ended = [placesMenu, main](bool ok, const platform::Error& error) {
            if (!ok)
                qCWarning(lcCloud).noquote() << "the Box sign-in failed:" << error.description;
            if (!placesMenu || !placesMenu->isLoggingIn())
                return;
            placesMenu->setIsLoggingIn(false);
            placesMenu->refresh();
            if (main)
                main->dismissViewController(true);
            if (ok)
                placesMenu->gotoBox();
        };
        // A grant that cannot start calls the same ending with a Refused error, so the menu leaves
        // its signing-in state either way.
        if (!box.performAuthorizationCodeGrant(url, ended))
            ended(false,
                platform::Error {
                    platform::OAuth2Session::Refused, QStringLiteral("the sign-in answer was refused")});
        return true;
    }

    // While the storage question is open the URL waits; storageQuestionsAnswered takes the held
    // URLs in, in order. False is returned for a file either way.
    if (m_askingStorage)
        m_heldFiles.append(url);
    else
        takeIn(url);
    return false;
}

void FolivantAppDelegate::takeIn(const QUrl& url)
{
    const QString target = importFile(url);
    if (!target.isEmpty()) {
        const QUrl opened = QUrl::fromLocalFile(target);
        // The open is deferred to the next turn of the event loop, after handleOpenURL has
        // returned.
        QTimer::singleShot(0, this, [this, opened] { showOpenedFile(opened); });
    }
}

// Returns the copy's path, or an empty string on any refusal or copy failure.
QString FolivantAppDelegate::importFile(const QUrl& url)
{
    if (!url.isLocalFile()) {
        qCWarning(lcCore) << "ignored a handed-in address that is not a local file";
        return {};
    }
    // A symlink is taken in as the file it shows, never as a link.
    const QFileInfo source(url.toLocalFile());
    // The canonical path resolves links and is empty for a missing file, which the check below
    // refuses.
    const QString sourcePath = source.canonicalFilePath();
    const QString name = source.fileName();
    const QString home = Directory::homeDirectory();
    if (sourcePath.isEmpty() || !QFileInfo(sourcePath).isFile() || !source.isReadable() || home.isEmpty()
        || !platform::Paths::isSafeChildName(name)) {
        qCWarning(lcCore) << "cannot take in" << url.toLocalFile();
        return {};
    }
    // The home folder and its parents are created if they are missing.
    platform::FileManager::createDirectory(home, true);
    const QString target = Directory::uniqueFilePathLike(platform::Paths::join(home, name));
    platform::Error error;
    if (!platform::FileManager::copyItem(sourcePath, target, &error)) {
        qCWarning(lcCore) << "cannot take in" << name << ":" << error.description;
        return {};
    }
    return target;
}

void FolivantAppDelegate::showOpenedFile(const QUrl& url)
{
    const QString path = url.toLocalFile();
    const QString folder = platform::Paths::deletingLastComponent(path);
    // The current directory and the host's folder both become the copy's folder, so the opener
    // joins the bare name to the right file.
    Directory::setCurrentDirectory(folder);
    m_handedInFiles->setFolder(folder);
    m_opener->openHandedInFile(platform::Paths::lastComponent(path));
}

void FolivantAppDelegate::boxAPITokensDidRefresh(const platform::Notification&)
{
    // May run on a notification thread; the menu refresh waits for the main thread.
    setRefreshTokenInKeychain(platform::BoxClient::shared().oauth2Session().refreshToken());
    refreshPlacesMenu(true);
}

void FolivantAppDelegate::setRefreshTokenInKeychain(const QString& token)
{
    platform::Error error;
    // An empty token removes the stored entry instead of writing an empty one.
    const bool stored = token.isEmpty()
        ? platform::Keychain::shared().removePassword(boxRefreshTokenKeychainKey(), &error)
        : platform::Keychain::shared().writePassword(boxRefreshTokenKeychainKey(), token, &error);
    if (!stored)
        qCWarning(lcCloud) << "cannot store the Box sign-in:" << error.description;
}

void FolivantAppDelegate::refreshPlacesMenu(bool wait)
{
    QPointer<MainViewController> main = m_mainViewController;
    auto refresh = [main] {
        if (main && main->deviceViewController())
            main->deviceViewController()->refresh();
    };
    // Asked for also from notifications, which come on any thread.
    if (wait)
        platform::dispatchSyncMain(refresh);
    else
        platform::dispatchAsyncMain(refresh);
}

void FolivantAppDelegate::showAlert(
    const QString& title, const QString& message, const QList<AlertButton>& buttons)
{
    // The first button is the alert's cancel button and the rest follow in order; an empty list
    // gives an empty cancel title. Actions are bound by the same indices.
    QStringList others;
    for (qsizetype i = 1; i < buttons.size(); ++i)
        others.append(buttons.at(i).title);
    auto* alert = new platform::AlertView(title, message, nullptr, buttons.value(0).title, others);
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        if (buttons.at(i).action)
            alert->setButtonAction(int(i), this, buttons.at(i).action);
    }
    alert->show();
}

void FolivantAppDelegate::answerStorageOption(bool useICloud)
{
    Configuration& configuration = Configuration::current();
    // Marked as asked, so the storage question is not put again; activateICloud may open the
    // upload question, which then holds the files.
    configuration.setUsedICloudBefore(true);
    configuration.setUseICloud(useICloud);
    if (useICloud)
        activateICloud();
    if (m_mainViewController)
        m_mainViewController->showHomeDirectory();
    storageQuestionsAnswered();
}

void FolivantAppDelegate::storageQuestionsAnswered()
{
    // Held files keep waiting while the upload question is open.
    if (m_askingUpload)
        return;
    m_askingStorage = false;
    // The list is emptied before the loop, then each URL is taken in.
    for (const QUrl& url : std::exchange(m_heldFiles, {}))
        takeIn(url);
}

void FolivantAppDelegate::chooseCloudFolder()
{
    platform::FolderDialog::chooseFolder(
        Localization::localizedString(QStringLiteral("Choose folder…")), this, [this](const QString& folder) {
            // Without a choice the question is asked again at the next start.
            if (folder.isEmpty()) {
                storageQuestionsAnswered();
                return;
            }
            platform::CloudFolder& cloud = platform::CloudFolder::shared();
            cloud.setContainerPath(folder);
            // Without a signed-in cloud the chosen path is kept but storage stays local, and held
            // files are released.
            if (!cloud.isSignedIn()) {
                storageQuestionsAnswered();
                return;
            }
            Configuration& configuration = Configuration::current();
            configuration.setICloudToken(cloud.identityToken());
            configuration.setICloudContainerUrl(cloud.containerPath());
            answerStorageOption(true);
            refreshPlacesMenu(false);
        });
}

void FolivantAppDelegate::answerUploadToICloud(bool upload)
{
    // Set whether or not files are copied, so the next activation sees no switch.
    Configuration::current().setWasUsingICloud(true);
    if (upload)
        uploadExistingFilesToICloud();
    if (m_mainViewController)
        m_mainViewController->showHomeDirectory();
    m_askingUpload = false;
    storageQuestionsAnswered();
}

void FolivantAppDelegate::checkICloudSignOut()
{
    Configuration& configuration = Configuration::current();
    // Acts only when the cloud is configured on but no longer signed in.
    if (!configuration.useICloud() || platform::CloudFolder::shared().isSignedIn())
        return;
    configuration.setUseICloud(false);
    showAlert(localized("iCloud"),
        localized(
            "This device has signed out of iCloud. iCloud access is now disabled. You can change this from "
            "your device settings App."),
        {{localized("Ok"), {}}});
}

void FolivantAppDelegate::loadICloud()
{
    Configuration& configuration = Configuration::current();
    platform::CloudFolder& cloud = platform::CloudFolder::shared();
    const QByteArray token = cloud.identityToken();
    configuration.setICloudToken(token);
    // UniqueConnection keeps a second call from connecting the handler twice.
    connect(&cloud, &platform::CloudFolder::identityChanged, this,
        &FolivantAppDelegate::iCloudAccountAvailabilityChanged, Qt::UniqueConnection);

    if (!configuration.usedICloudBefore()) {
        // The question is asked only after this date; before it, the cloud is turned on silently
        // if signed in and configured.
        if (platform::Clock::now() > dateWithYear(2013, 11, 28)) {
            // Without a cloud folder the question offers to choose one.
            m_askingStorage = true;
            showAlert(localized("Storage Option"),
                localized(
                    "Would you like to store documents on iCloud or locally on this device only? (You can "
                    "change this option at any time from Device Settings)"),
                {{localized("Local Only"), [this] { answerStorageOption(false); }},
                    token.isEmpty()
                        ? AlertButton {Localization::localizedString(QStringLiteral("Choose folder…")),
                            [this] { chooseCloudFolder(); }}
                        : AlertButton {localized("Use iCloud"), [this] { answerStorageOption(true); }}});
        } else if (!token.isEmpty() && configuration.useICloud()) {
            activateICloud();
        }
        if (m_mainViewController)
            m_mainViewController->showHomeDirectory();
    }

    // The container path is looked up on the global queue; on the main thread, a found path shows
    // the home folder again and refreshes the menu.
    platform::runThenOnMain(
        platform::DispatchQueue::global(), this,
        [] {
            Configuration& settings = Configuration::current();
            settings.setICloudContainerUrl(platform::CloudFolder::shared().containerPath());
            return !settings.iCloudContainerUrl().isEmpty();
        },
        [this](bool found) {
            if (!found || !m_mainViewController)
                return;
            m_mainViewController->showHomeDirectory();
            refreshPlacesMenu(false);
        });
}

void FolivantAppDelegate::iCloudAccountAvailabilityChanged()
{
    qCInfo(lcCore) << "the cloud folder's identity changed";
    refreshPlacesMenu(false);
}

void FolivantAppDelegate::activateICloud()
{
    Configuration& configuration = Configuration::current();
    // Local files lead to the upload question; an empty local home switches at once.
    if (!Directory::listContentsAtPath(Directory::localHomeDirectory()).isEmpty()) {
        m_askingUpload = true;
        showAlert(localized("Upload to iCloud"),
            localized("Would you like to move your existing local files from this device to iCloud?"),
            {{localized("No"), [this] { answerUploadToICloud(false); }},
                {localized("Yes"), [this] { answerUploadToICloud(true); }}});
    } else {
        configuration.setWasUsingICloud(true);
        if (m_mainViewController)
            m_mainViewController->showHomeDirectory();
    }
    refreshPlacesMenu(false);
}

void FolivantAppDelegate::deactivateICloud()
{
    Configuration::current().setWasUsingICloud(false);
    if (m_mainViewController)
        m_mainViewController->showHomeDirectory();
    refreshPlacesMenu(false);
}

// Copies rather than moves, so the local files stay; each failed copy is counted and logged.
void FolivantAppDelegate::uploadExistingFilesToICloud()
{
    const QString localHome = Directory::localHomeDirectory();
    const QString iCloudHome = Directory::iCloudHomeDirectory();
    // The cloud folder may not have its documents folder yet.
    if (!iCloudHome.isEmpty())
        platform::FileManager::createDirectory(iCloudHome, true);
    int failures = 0;
    for (const File& item : Directory::listContentsAtPath(localHome, false)) {
        const QString name = item.localizedFilename();
        platform::Error error;
        if (!platform::FileManager::copyItem(
                platform::Paths::join(localHome, name), platform::Paths::join(iCloudHome, name), &error)) {
            ++failures;
            qCWarning(lcCore).noquote() << QStringLiteral("ERROR Uploading: %1").arg(error.description);
        }
    }
    Configuration::current().setWasUsingICloud(true);
    // Two failures, for example, give the title "2 file(s) failed to copy."
    if (failures > 0) {
        showAlert(
            localized("%i file(s) failed to copy.").replace(QLatin1String("%i"), QString::number(failures)),
            localized("Please check destination. Ensure no duplicate filenames exist and try again."),
            {{localized("Ok"), {}}});
    }
}

platform::Window* FolivantAppDelegate::window() const
{
    return m_window;
}

MainViewController* FolivantAppDelegate::mainViewController() const
{
    return m_mainViewController;
}

platform::ActivityIndicatorView* FolivantAppDelegate::activityIndicatorView() const
{
    return m_activityIndicatorView;
}
