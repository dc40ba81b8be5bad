// The places menu's "Downloader" row installs the one web browser, which
// keeps its page while other places are shown.
#include <QCoreApplication>

#include "AppDelegateTestSupport.h"
#include "app/DeviceViewController.h"
#include "app/MainViewController.h"
#include "core_ui/DocumentsNavigationController.h"
#include "foundation/UserDefaults.h"
#include "support/TestEnvironment.h"
#include "web/DownloadManager.h"
#include "web/DownloaderViewController.h"

namespace {

using DownloaderPlace = AppDelegateTest;

TEST_F(DownloaderPlace, TheRowInstallsTheOneBrowser)
{
    platform::UserDefaults::standard().setValue(
        "rootUrl", "http://127.0.0.1:1/"); // nothing leaves the machine
    launch();
    MainViewController* main = delegate->mainViewController();
    DeviceViewController* places = main->deviceViewController();
    places->downloaderClicked();
    DownloaderViewController* browser = places->downloaderViewController();
    ASSERT_TRUE(browser);
    EXPECT_EQ(main->directoryNavigationController()->topViewController(), browser);
    EXPECT_EQ(browser->sideMenuDelegate(), static_cast<MainScreen*>(main));

    main->showHomeDirectory();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(places->downloaderViewController()); // kept while another place is shown
    places->downloaderClicked();
    EXPECT_EQ(places->downloaderViewController(), browser);
    EXPECT_EQ(main->directoryNavigationController()->topViewController(), browser);
    quit();
    DownloadManager::resetShared();
}

} // namespace
