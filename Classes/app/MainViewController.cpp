/*
 * Builds the root screen and carries out the MainScreen requests. loadView creates one folder
 * browser, the places controller and a navigation controller around the browser. On the tablet
 * layout it sets them side by side as two columns; on the phone layout it puts them inside a side
 * menu controller. Switching root folders first saves the open document screens, swaps in a new
 * browser when the folder changes, and keeps any editor that could not save above it. Showing or
 * hiding the places menu either drives the side menu or animates both columns at once.
 */
#include "MainViewController.h"

#include <optional>

#include <QParallelAnimationGroup>

#include "DirectoryViewController.h"
#include "FolivantAppDelegate.h"
#include "app/DeviceViewController.h"
#include "cloud/GoogleUploadViewController.h"
#include "core/Directory.h"
#include "core_ui/DocumentViewController.h"
#include "core_ui/DocumentsNavigationController.h"
#include "foundation/FileManager.h"
#include "foundation/MetadataQuery.h"
#include "share/ShareActivityViewController.h"
#include "ui/Animation.h"
#include "ui/Device.h"
#include "ui/NavigationBar.h"
#include "ui/View.h"

namespace {
// The homes may be absent (the cloud folder not known yet): no folder then.
QString pathOf(const QString& path)
{
    return path;
}

// An absent home becomes an empty path; showRootFolder then always builds a new browser for it and
// creates no folder.
[[maybe_unused]] QString pathOf(const std::optional<QString>& path)
{
    return path.value_or(QString());
}

constexpr int kGap = 1; // the black line between the column and the browser
} // namespace

MainViewController::MainViewController(QObject* parent)
    : platform::ViewController(parent)
{
    // Built before this controller registers as the shared MainScreen, so callers that reach it
    // through MainScreen already find the browser and navigation controller in place.
    view(); // the screen is built with the controller
    MainScreen::setShared(this);
}

MainViewController::~MainViewController() = default;

void MainViewController::loadView()
{
    auto* main = new platform::View;
    main->setBackgroundColor(Qt::black);
    platform::setAutoresizingMask(main, platform::FlexibleSize);
    // Only a starting size: the flexible autoresizing mask lets the window resize it, and the
    // child geometries below are worked out from these numbers.
    main->resize(1024, 768);
    setView(main);
    const int width = main->width();
    const int height = main->height();
    const bool pad = platform::Device::isPad();

    auto* browser = new DirectoryViewController;
    browser->setDirectoryPath(pathOf(Directory::homeDirectory()));
    browser->setSideMenuDelegate(this);
    m_directoryViewController = browser;

    auto* places = new DeviceViewController;
    // Phone layout only; on the tablet layout the column geometry is set below, once the places
    // view is a child.
    if (!pad)
        places->view()->setGeometry(0, 0, kSideMenuWidth, height);
    places->setSideMenuDelegate(this);
    m_deviceViewController = places;

    auto* navigation = new DocumentsNavigationController(browser);
    navigation->view()->setGeometry(0, 0, width, height);
    m_directoryNavigationController = navigation;

    if (pad) {
        addChildViewController(places);
        addChildViewController(navigation);
        places->view()->setGeometry(0, 0, kPlacesColumnWidth, height);
        platform::setAutoresizingMask(places->view(), platform::FlexibleHeight);
        // Example: at the starting width of 1024, the browser begins at x = 209 (the 208-wide
        // column plus the 1 gap) and is 815 wide; the black background shows through the gap as
        // the dividing line.
        navigation->view()->setGeometry(
            kPlacesColumnWidth + kGap, 0, width - kPlacesColumnWidth - kGap, height);
        platform::setAutoresizingMask(navigation->view(), platform::FlexibleSize);
        places->view()->setParent(main);
        navigation->view()->setParent(main);
    } else {
        auto* sideMenu = new platform::SideMenuController(navigation, places);
        m_sideMenuController = sideMenu;
        addChildViewController(sideMenu);
        sideMenu->setDelegate(this);
        sideMenu->setLeftSize(kSideMenuWidth);
        sideMenu->setPanningView(navigation->navigationBar());
        sideMenu->view()->setGeometry(main->rect());
        platform::setAutoresizingMask(sideMenu->view(), platform::FlexibleSize);
        sideMenu->view()->setParent(main);
    }
}

void MainViewController::menuClicked(QObject*)
{
    if (!m_sideMenuController)
        return;
    // The width and the places view geometry are set again on each click, so the menu opens at
    // kSideMenuWidth and at the view's current height even after a resize.
    m_sideMenuController->setLeftSize(kSideMenuWidth);
    if (m_deviceViewController)
        m_deviceViewController->view()->setGeometry(0, 0, kSideMenuWidth, view()->height());
    m_sideMenuController->toggleLeftView(true);
}

void MainViewController::showHomeDirectory()
{
    showRootFolder(pathOf(Directory::homeDirectory()), false);
}

void MainViewController::showOpenedFile(const QUrl& url)
{
    // The delegate is looked up on each call; when the running delegate is not a
    // FolivantAppDelegate, nothing is shown.
    if (FolivantAppDelegate* app = FolivantAppDelegate::shared())
        app->showOpenedFile(url);
}

void MainViewController::showDownloadsDirectory()
{
    // Downloads is the only root created on demand (createFirst true) when the folder does not
    // exist yet.
    showRootFolder(pathOf(Directory::downloadsDirectory()), true);
}

void MainViewController::showICloudDirectory()
{
    showRootFolder(pathOf(Directory::iCloudHomeDirectory()), false);
}

void MainViewController::showLocalDirectory()
{
    showRootFolder(pathOf(Directory::localHomeDirectory()), false);
}

void MainViewController::showRootFolder(const QString& path, bool createFirst)
{
    // The document screens on the stack are saved as they leave, as when the
    // window closes; one whose edits cannot be written stays on the new root,
    // with the screens above it, and its alert tells why.
    QList<platform::ViewController*> kept;
    if (m_directoryNavigationController) {
        const QList<platform::ViewController*> stack = m_directoryNavigationController->viewControllers();
        // Index 0 is the root browser, so only the screens above it are asked to save. The walk
        // stops at the first editor that fails; that editor and every screen above it are kept,
        // and those above are never asked.
        for (qsizetype i = 1; i < stack.size(); ++i) {
            auto* editor = qobject_cast<DocumentViewController*>(stack.at(i));
            if (editor && !editor->saveBeforeClosing()) {
                kept = stack.mid(i);
                break;
            }
        }
    }
    // A new browser is made when there is none, when the path differs or when the path is empty.
    // With the same path, the current browser stays and only the stack above it is trimmed.
    if (!m_directoryViewController || m_directoryViewController->directoryPath() != path || path.isEmpty()) {
        if (m_directoryViewController) {
            // The old browser's metadata query is stopped before the browser is removed, so the
            // query does not keep running for a screen that is gone.
            m_directoryViewController->metadataQuery()->stop();
            m_directoryViewController->removeFromParentViewController();
        }
        // Only when asked (downloads), and only for a set path that does not exist yet.
        if (createFirst && !path.isEmpty() && !platform::FileManager::fileExists(path))
            platform::FileManager::createDirectory(path, true);
        auto* browser = new DirectoryViewController;
        browser->view()->setGeometry(QRect(QPoint(0, 0), view()->size()));
        browser->setDirectoryPath(path);
        browser->setSideMenuDelegate(this);
        m_directoryViewController = browser;
    }
    // Example: the stack [browser, folder, editor A that fails, preview] becomes [new browser,
    // editor A, preview], set without animation.
    if (m_directoryNavigationController)
        m_directoryNavigationController->setViewControllers(
            QList<platform::ViewController*> {m_directoryViewController.data()} + kept, false);
    // The side menu closes only on the phone so the new folder is in view; the tablet column
    // stays.
    if (platform::Device::isPhone())
        hideLeftView();
}

void MainViewController::refreshDirectoryViewController()
{
    if (m_directoryViewController)
        m_directoryViewController->refresh();
}

void MainViewController::hideLeftView()
{
    hideLeftViewWithCompletionHandler({});
}

void MainViewController::showLeftView()
{
    showLeftViewWithCompletionHandler({});
}

void MainViewController::hideLeftViewWithCompletionHandler(std::function<void(bool)> completion)
{
    // Phone layout: the side menu slides itself, and the completion is called with true right away
    // rather than from the menu's animation.
    if (m_sideMenuController) {
        m_sideMenuController->closeLeftView(true);
        if (completion)
            completion(true);
        return;
    }
    const int height = view()->height();
    auto* group = new QParallelAnimationGroup;
    // Tablet layout: the column moves fully past the left edge, gap included (x = -209), while the
    // browser widens to the whole view over the same kHideShowMs.
    group->addAnimation(platform::Animation::geometryAnimation(m_deviceViewController->view(),
        QRect(-(kPlacesColumnWidth + kGap), 0, kPlacesColumnWidth, height), kHideShowMs));
    group->addAnimation(platform::Animation::geometryAnimation(
        m_directoryNavigationController->view(), QRect(0, 0, view()->width(), height), kHideShowMs));
    platform::Animation::run(group, std::move(completion));
}

void MainViewController::showLeftViewWithCompletionHandler(std::function<void(bool)> completion)
{
    if (m_sideMenuController) {
        m_sideMenuController->openLeftView(true);
        if (completion)
            completion(true);
        return;
    }
    const int width = view()->width();
    const int height = view()->height();
    auto* group = new QParallelAnimationGroup;
    // The reverse of hiding: the column returns to x = 0, and the browser goes back to its place
    // right of the column and the gap.
    group->addAnimation(platform::Animation::geometryAnimation(
        m_deviceViewController->view(), QRect(0, 0, kPlacesColumnWidth, height), kHideShowMs));
    group->addAnimation(platform::Animation::geometryAnimation(m_directoryNavigationController->view(),
        QRect(kPlacesColumnWidth + kGap, 0, width - kPlacesColumnWidth - kGap, height), kHideShowMs));
    platform::Animation::run(group, std::move(completion));
}

void MainViewController::presentShareSheet(const std::shared_ptr<Document>& document)
{
    presentViewController(new ShareActivityViewController(document), true);
}

void MainViewController::presentCloudDocumentUpload(const QString& path)
{
    auto* panel = new GoogleUploadViewController;
    presentViewController(panel, true);
    panel->setFilesToUpload({path});
}

void MainViewController::configureSlidingViewShadow(platform::SideMenuShadow& shadow, const QRect&)
{
    // A soft black shadow with no offset, so it spreads evenly around the sliding view; the bounds
    // are not used.
    shadow.radius = 2;
    shadow.opacity = 0.9;
    shadow.color = Qt::black;
    shadow.offset = QPointF(0, 0);
}

DirectoryViewController* MainViewController::directoryViewController() const
{
    return m_directoryViewController;
}

void MainViewController::refreshPlaces()
{
    if (m_deviceViewController)
        m_deviceViewController->refresh();
}

DeviceViewController* MainViewController::deviceViewController() const
{
    return m_deviceViewController;
}

DocumentsNavigationController* MainViewController::directoryNavigationController() const
{
    return m_directoryNavigationController;
}

platform::SideMenuController* MainViewController::sideMenuController() const
{
    return m_sideMenuController;
}
