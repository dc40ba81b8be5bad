// The main screen on both layouts: layout, root folders, the side menu, and a
// rendered picture checked at known pixels.
#include <QDir>
#include <QFile>
#include <QImage>

#include "AppDelegateTestSupport.h"
#include "app/DeviceViewController.h"
#include "app/DirectoryViewController.h"
#include "app/MainViewController.h"
#include "core/Directory.h"
#include "core_ui/AboutViewController.h"
#include "core_ui/DocumentsNavigationController.h"
#include "support/TestEnvironment.h"
#include "support/TestImages.h"
#include "ui/BarButtonItem.h"
#include "ui/Device.h"
#include "ui/NavigationBar.h"
#include "ui/NavigationItem.h"
#include "ui/Window.h"

namespace {

// Expected fills of the browser area and the places column, matched within a tolerance of 2 by
// colorsNear.
const QColor kThemeBackground = QColor::fromRgbF(0.168f, 0.168f, 0.168f);
const QColor kPlacesBackground = QColor::fromRgbF(0.19f, 0.19f, 0.19f);

// Renders the window offscreen into a PNG beside the test's other files.
QImage screenshot(platform::Window* window, const QString& name)
{
    // Saved and read back, so the pixels checked are the ones the PNG holds, and the image read
    // back must be the window's size.
    const QImage image = window->grab().toImage();
    const QString path = testsupport::tempFolder() + QLatin1Char('/') + name;
    EXPECT_TRUE(image.save(path, "PNG"));
    QImage reloaded(path);
    EXPECT_EQ(reloaded.size(), window->size());
    // Kept for a look when asked for.
    if (const QString keep = qEnvironmentVariable("FOLIVANT_SCREENSHOT_DIR"); !keep.isEmpty())
        image.save(keep + QLatin1Char('/') + name, "PNG");
    // Converted to RGB32 so pixelColor reads every sampled point in one format.
    return reloaded.convertToFormat(QImage::Format_RGB32);
}

using MainScreen = AppDelegateTest;

// On the tablet idiom the places column is 208 wide and the browser starts at x 209, leaving a
// one-pixel gap, and fills the rest of the window; there is no side menu.
TEST_F(MainScreen, TabletLayoutHasThePlacesColumn)
{
    platform::Device::setIdiom(platform::Device::Idiom::Pad);
    launch();
    MainViewController* main = delegate->mainViewController();
    QWidget* places = main->deviceViewController()->view();
    QWidget* navigation = main->directoryNavigationController()->view();
    EXPECT_EQ(places->width(), 208);
    EXPECT_EQ(navigation->x(), 209);
    EXPECT_EQ(navigation->width(), delegate->window()->width() - 209);
    EXPECT_FALSE(main->sideMenuController());

    const QImage image = screenshot(delegate->window(), "main-pad.png");
    // Samples at mid-height: column at x 100, gap at 208, browser area at 509 and 100 rows lower;
    // the bar is read near the top at y 20 and its hairline at y 43.
    const int y = image.height() / 2;
    EXPECT_TRUE(testimages::colorsNear(image.pixelColor(100, y), kPlacesBackground, 2))
        << image.pixelColor(100, y).name().toStdString();
    EXPECT_TRUE(testimages::colorsNear(image.pixelColor(208, y), Qt::black, 2)); // the gap
    EXPECT_TRUE(testimages::colorsNear(
        image.pixelColor(209 + 300, y + 100), kThemeBackground, 2)); // the browser area
    EXPECT_TRUE(testimages::colorsNear(image.pixelColor(209 + 5, 20), Qt::black, 2)); // the bar
    EXPECT_TRUE(testimages::colorsNear(
        image.pixelColor(209 + 5, 43), QColor::fromRgbF(0.25f, 0.25f, 0.25f), 2)); // its hairline

    // Hiding the column gives the browser the whole width; showing it restores it.
    bool finished = false;
    // The completion receives true before the call returns.
    main->hideLeftViewWithCompletionHandler([&](bool done) { finished = done; });
    EXPECT_TRUE(finished);
    // Hidden, the column sits at x -209, which is its width plus the gap, past the left edge.
    EXPECT_EQ(places->geometry(), QRect(-209, 0, 208, main->view()->height()));
    EXPECT_EQ(navigation->geometry(), main->view()->rect());
    main->showLeftView();
    EXPECT_EQ(places->geometry(), QRect(0, 0, 208, main->view()->height()));
    // The menu button does nothing on this layout.
    main->menuClicked(nullptr);
    // The column is still at its shown place after menuClicked.
    EXPECT_EQ(places->geometry(), QRect(0, 0, 208, main->view()->height()));
}

// On the phone idiom a side menu exists and starts closed; menuClicked opens it, the places view
// is 253 wide and the browser slides to x 253.
TEST_F(MainScreen, PhoneLayoutSlidesTheMenuIn)
{
    platform::Device::setIdiom(platform::Device::Idiom::Phone);
    launch();
    MainViewController* main = delegate->mainViewController();
    platform::SideMenuController* menu = main->sideMenuController();
    ASSERT_TRUE(menu);
    EXPECT_FALSE(menu->isLeftViewOpen());
    QWidget* navigation = main->directoryNavigationController()->view();
    EXPECT_EQ(navigation->x(), 0);

    main->menuClicked(nullptr);
    EXPECT_TRUE(menu->isLeftViewOpen());
    EXPECT_EQ(main->deviceViewController()->view()->width(), 253);
    EXPECT_EQ(navigation->x(), 253);

    const QImage image = screenshot(delegate->window(), "main-phone.png");
    const int y = image.height() / 2;
    EXPECT_TRUE(testimages::colorsNear(image.pixelColor(100, y), kPlacesBackground, 2));
    // The browser's bar, slid aside (above its menu button).
    EXPECT_TRUE(testimages::colorsNear(image.pixelColor(253 + 20, 4), Qt::black, 2));

    // A completion runs at once, before the slide ends.
    bool called = false;
    // The handler has seen true and the menu already reports closed right after the call.
    main->hideLeftViewWithCompletionHandler([&](bool done) { called = done; });
    EXPECT_TRUE(called);
    EXPECT_FALSE(menu->isLeftViewOpen());
}

// showHomeDirectory keeps the same home controller and pops the stack back to it, while another
// root folder gets a new controller, has its missing folder created and uses the main controller
// as its side menu delegate.
TEST_F(MainScreen, RootFoldersReplaceTheBrowserOnlyWhenTheFolderChanges)
{
    launch();
    MainViewController* main = delegate->mainViewController();
    DirectoryViewController* home = main->directoryViewController();
    EXPECT_EQ(home->directoryPath(), Directory::homeDirectory());
    main->directoryNavigationController()->pushViewController(new platform::ViewController, false);

    main->showHomeDirectory();
    EXPECT_EQ(main->directoryViewController(), home);
    EXPECT_EQ(
        main->directoryNavigationController()->viewControllers(), QList<platform::ViewController*>({home}));

    const QString downloads = Directory::downloadsDirectory();
    // Removed first, so showing the downloads folder has to create it.
    QDir(downloads).removeRecursively();
    main->showDownloadsDirectory();
    EXPECT_NE(main->directoryViewController(), home);
    EXPECT_EQ(main->directoryViewController()->directoryPath(), downloads);
    EXPECT_TRUE(QDir(downloads).exists());
    EXPECT_EQ(main->directoryViewController()->sideMenuDelegate(), main);
}

// aboutText joins About, AboutVLC and AboutFooter in that order and skips one that is missing or
// not valid UTF-8; the About screen has its title on both idioms but a left menu button only on
// the phone, where it opens the side menu.
TEST_F(MainScreen, AboutShowsTheTextsAndAMenuButtonOnlyOnThePhone)
{
    const QString root = testsupport::tempFolder() + "/about";
    QDir().mkpath(root);
    auto write = [&](const char* name, const QByteArray& bytes) {
        QFile file(root + "/" + name);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    };
    write("About.txt", "one ");
    write("AboutFooter.txt", "three");
    EXPECT_EQ(AboutViewController::aboutText(root), "one three"); // a missing text adds nothing
    write("AboutVLC.txt", "\xC3\x28 bad");
    EXPECT_EQ(AboutViewController::aboutText(root), "one three"); // nor does one that is not UTF-8
    write("AboutVLC.txt", "two ");
    EXPECT_EQ(AboutViewController::aboutText(root), "one two three");

    // Each pass launches and quits, so every launch picks up the idiom just set.
    for (auto idiom : {platform::Device::Idiom::Pad, platform::Device::Idiom::Phone}) {
        platform::Device::setIdiom(idiom);
        launch();
        MainViewController* main = delegate->mainViewController();
        auto* about = new AboutViewController;
        about->setSideMenuDelegate(main);
        main->directoryNavigationController()->setViewControllers({about}, false);
        EXPECT_EQ(about->navigationItem()->title(), localized("About"));
        platform::BarButtonItem* menuButton = about->navigationItem()->leftBarButtonItem();
        if (idiom == platform::Device::Idiom::Pad) {
            EXPECT_FALSE(menuButton);
        } else {
            ASSERT_TRUE(menuButton);
            menuButton->trigger();
            EXPECT_TRUE(main->sideMenuController()->isLeftViewOpen());
        }
        quit();
    }
}

} // namespace
