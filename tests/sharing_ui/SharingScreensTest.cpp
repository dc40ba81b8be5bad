// The sharing and help screens, offscreen, over the real managers with a
// given interface list and the in-process SMB kit.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTcpServer>
#include <QTest>
#include <QWheelEvent>

#include "core/Configuration.h"
#include "core/Context.h"
#include "ftp/BISFtpServer.h"
#include "net/HTTPServer.h"
#include "sharing/EmailUseViewController.h"
#include "sharing/FtpTableViewController.h"
#include "sharing/PageDots.h"
#include "sharing/PagedPicturesView.h"
#include "sharing/SMBManager.h"
#include "sharing/SMBViewController.h"
#include "sharing/SharingManager.h"
#include "sharing/USBViewController.h"
#include "sharing/WifiViewController.h"
#include "sharing/localhostAddresses.h"
#include "support/FakeIdleTimer.h"
#include "support/FakeSmbKit.h"
#include "support/NullBonjourPublisher.h"
#include "support/TestEnvironment.h"
#include "ui/AlertView.h"
#include "ui/Device.h"
#include "ui/NavigationItem.h"
#include "ui/Theme.h"
#include "ui/Window.h"

namespace {

// Binding to port 0 lets the system pick an unused port; the probe closes when it goes out of
// scope at return, so that number is free again for the server the fixture assigns it to.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Titles come in the order visibleAlerts gives them, and the list is empty when no alert shows,
// which is what the "no second tip" checks compare against.
QStringList alertTitles()
{
    QStringList titles;
    for (platform::AlertView* alert : platform::AlertView::visibleAlerts())
        titles.append(alert->title());
    return titles;
}

// Pressing OK on every visible alert is used between steps and in TearDown, so that an alert from
// one step or test is not counted by the next.
void closeAlerts()
{
    for (platform::AlertView* alert : platform::AlertView::visibleAlerts())
        alert->pressButton(QStringLiteral("OK"));
}

// SetUp points the shared singletons (idle timer, address source, HTTP, FTP and SMB managers) at
// test doubles and fresh ports; TearDown undoes each of them, because the managers outlive any one
// test.
class SharingScreensTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::IdleTimer::setShared(&m_idle);
        // The source reads m_snapshot through the captured this, so a test that reassigns
        // m_snapshot before clicking changes the interfaces the managers see; TearDown clears the
        // source before the fixture is destroyed.
        localhostAddresses::setSource([this] { return m_snapshot; });
        SharingManager& sharing = SharingManager::shared();
        // With the null publisher, the HTTP server does not advertise itself while the tests run.
        sharing.httpServer().setPublisher(std::make_unique<platform::NullBonjourPublisher>());
        sharing.httpServer().setInterfaceAddress(QHostAddress::LocalHost);
        sharing.ftpServer().setInterfaceAddress(QHostAddress::LocalHost);
        // New ports for each test, so a port still held from an earlier test cannot make a server
        // fail to start.
        Configuration::current().setPortNumber(freePort());
        Configuration::current().setFtpPortNumber(freePort());
        auto kit = std::make_unique<platform::FakeSmbKit>();
        // The raw pointer is kept before the move hands ownership to SMBManager; it stays usable
        // while the manager holds this kit, and tests use it to steer readiness and the active
        // port.
        m_kit = kit.get();
        SMBManager::shared().setKit(std::move(kit));
        // Alerts show over the main window.
        m_window = std::make_unique<platform::Window>();
        m_window->resize(400, 300);
        m_window->makeKeyAndVisible();
    }
    void TearDown() override
    {
        // Alerts are closed and every server is stopped before the address source and idle timer
        // are cleared, so a stop still running cannot reach the captured fixture or a null timer.
        closeAlerts();
        SharingManager::shared().stopWifiSharing();
        SharingManager::shared().stopFtpSharing();
        SMBManager::shared().stopSharing();
        // Stopping SMB can finish asynchronously; waiting here keeps its work from running into
        // the next test.
        SMBManager::shared().waitUntilIdle();
        localhostAddresses::setSource({});
        platform::IdleTimer::setShared(nullptr);
        m_window.reset();
    }
    // Lets the look-ups and the managers' steps finish, then the posted prompts arrive.
    void settle()
    {
        // The SMB manager is waited on first, so its results are already posted; the second
        // processEvents delivers events that handlers posted during the first.
        SMBManager::shared().waitUntilIdle();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    localhostAddresses::Snapshot m_snapshot {
        {{QStringLiteral("wlan0"), QStringLiteral("10.0.0.7"), true, false}}, QString()};
    platform::FakeIdleTimer m_idle;
    platform::FakeSmbKit* m_kit = nullptr;
    std::unique_ptr<platform::Window> m_window;
};

TEST_F(SharingScreensTest, WifiAndFtpSwitchesRunTheServersAndShowOneTip)
{
    WifiViewController wifi;
    FtpTableViewController ftp;
    wifi.view()->resize(400, 600);
    ftp.view()->resize(400, 600);
    EXPECT_EQ(wifi.title(), "WiFi");
    EXPECT_EQ(ftp.title(), "Ftp");

    // The first switch turned on shows the one-time tip alert, turns Wi-Fi sharing on and disables
    // the idle timer.
    wifi.switchControl()->click();
    EXPECT_EQ(alertTitles(), QStringList {"WiFi Sharing Activated:"});
    EXPECT_TRUE(SharingManager::shared().isWifiOn());
    EXPECT_TRUE(m_idle.isIdleTimerDisabled());
    // The prompt is set asynchronously once the address is known, so it is polled; on failure the
    // streamed text prints the last prompt seen.
    EXPECT_TRUE(testsupport::waitFor([&] {
        return wifi.navigationItem()->prompt().startsWith("WiFi Sharing @ http://10.0.0.7:");
    })) << wifi.navigationItem()->prompt().toStdString();
    closeAlerts();

    // The FTP switch: no second tip; Wi-Fi goes off.
    ftp.switchControl()->click();
    // The tip is not shown again for the FTP switch, and turning FTP on turns Wi-Fi sharing off.
    EXPECT_TRUE(alertTitles().isEmpty());
    EXPECT_TRUE(SharingManager::shared().isFtpOn());
    EXPECT_FALSE(SharingManager::shared().isWifiOn());
    EXPECT_TRUE(testsupport::waitFor([&] {
        return ftp.navigationItem()->prompt().startsWith("Ftp Sharing @ ftp://10.0.0.7:");
    })) << ftp.navigationItem()->prompt().toStdString();
    // Both screens show the same shared prompt text.
    EXPECT_EQ(wifi.navigationItem()->prompt(), ftp.navigationItem()->prompt());

    ftp.switchControl()->click();
    // "Disconnecting..." is set at once on the click; the prompt is cleared only once the stop has
    // finished.
    EXPECT_EQ(ftp.navigationItem()->prompt(), "Disconnecting...");
    EXPECT_FALSE(SharingManager::shared().isFtpOn());
    EXPECT_TRUE(testsupport::waitFor([&] { return ftp.navigationItem()->prompt().isEmpty(); }));
}

TEST_F(SharingScreensTest, SharedFolderSwitchWaitsForTheServiceAndShowsTheAddresses)
{
    SMBViewController screen;
    screen.view()->resize(400, 600);
    EXPECT_EQ(screen.title(), "Shared Folder");
    EXPECT_FALSE(screen.switchControl()->isChecked());

    // Never ready: the switch stays disabled while the service is busy.
    m_kit->setNeverReady(true);
    SMBManager::shared().setStartTimeout(800);
    screen.switchControl()->click();
    EXPECT_EQ(alertTitles(), QStringList {"Shared Folder Activated:"});
    closeAlerts();
    EXPECT_FALSE(screen.switchControl()->isEnabled());
    EXPECT_EQ(screen.navigationItem()->prompt(), "Connecting...");
    // Letting the address look-up finish and deliver its result must still leave the switch
    // disabled, since the service is still busy starting.
    QCoreApplication::processEvents();
    localhostAddresses::waitUntilIdle();
    QCoreApplication::processEvents();
    EXPECT_FALSE(screen.switchControl()->isEnabled()); // "Initializing Share..." while busy
    // settle outlasts the timeout: the switch comes back enabled but unchecked, and the prompt
    // carries the start error.
    settle();
    EXPECT_TRUE(screen.switchControl()->isEnabled());
    EXPECT_FALSE(screen.switchControl()->isChecked());
    EXPECT_TRUE(screen.navigationItem()->prompt().startsWith("Error starting SMB Server: "));

    // Ready: on, with both addresses on the fourth page; no second tip.
    m_kit->setNeverReady(false);
    // The default timeout is restored for the successful start that follows.
    SMBManager::shared().setStartTimeout(SMBManager::kStartTimeoutMs);
    screen.switchControl()->click();
    EXPECT_TRUE(alertTitles().isEmpty());
    settle();
    EXPECT_TRUE(screen.switchControl()->isEnabled());
    EXPECT_TRUE(screen.switchControl()->isChecked());
    EXPECT_EQ(screen.navigationItem()->prompt(), "Sharing @ \\\\10.0.0.7");
    EXPECT_EQ(screen.macAddressLabel()->text(), "smb://10.0.0.7");
    EXPECT_EQ(screen.pcAddressLabel()->text(), "\\\\10.0.0.7");
    // picture(3) is the fourth page, counting from 0.
    EXPECT_EQ(screen.macAddressLabel()->parentWidget(), screen.carousel()->picture(3));
    EXPECT_EQ(screen.macAddressLabel()->geometry(), QRect(20, 110, 200, 20));
    EXPECT_EQ(screen.pcAddressLabel()->geometry(), QRect(35, 330, 200, 20));

    // Turning sharing off also disables the switch until the stop has finished.
    screen.switchControl()->click();
    EXPECT_FALSE(screen.switchControl()->isEnabled());
    settle();
    EXPECT_TRUE(screen.switchControl()->isEnabled());
    EXPECT_FALSE(screen.switchControl()->isChecked());
}

TEST_F(SharingScreensTest, SharedFolderOnTheFallbackPortShowsAddressesWithThePort)
{
    m_kit->setActivePort(platform::SmbKit::kFallbackPort);
    SMBViewController screen;
    screen.view()->resize(400, 600);
    screen.switchControl()->click();
    settle();
    EXPECT_EQ(screen.navigationItem()->prompt(), "Sharing @ smb://10.0.0.7:4445");
    EXPECT_EQ(screen.macAddressLabel()->text(), "smb://10.0.0.7:4445");
    EXPECT_EQ(screen.pcAddressLabel()->text(), "smb://10.0.0.7:4445");
}

TEST_F(SharingScreensTest, SharedFolderWithoutWifiTurnsTheSwitchBackOff)
{
    // An empty snapshot has no interfaces, so the start ends with the no-connection prompt and the
    // switch back off and usable.
    m_snapshot = {};
    SMBViewController screen;
    screen.view()->resize(400, 600);
    screen.switchControl()->click();
    settle();
    EXPECT_EQ(screen.navigationItem()->prompt(), "WiFi: No Connection !\n");
    EXPECT_FALSE(screen.switchControl()->isChecked());
    EXPECT_TRUE(screen.switchControl()->isEnabled());
}

TEST(SlideshowTest, PagesFollowDragsWheelKeysAndDots)
{
    USBViewController usb;
    EmailUseViewController email;
    usb.view()->resize(400, 600);
    email.view()->resize(400, 600);
    // Only the USB view is shown and processed, so it has a laid-out page width for the drags
    // below; the email screen is checked only for its page count.
    usb.view()->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(usb.title(), "USB");
    EXPECT_EQ(email.title(), "Email");
    EXPECT_EQ(usb.slideshow()->numberOfPages(), 6);
    EXPECT_EQ(email.slideshow()->numberOfPages(), 4);
    EXPECT_EQ(usb.slideshow()->pageControl()->numberOfPages(), 6);

    PagedPicturesView* show = usb.slideshow();
    QWidget* viewport = show->scrollView()->viewport();
    const int width = show->pageWidth();
    ASSERT_GT(width, 0);
    // dotDuring is read right after the action (-1 skips it); pageAfter, when not -1, is checked
    // against the page, the scroll offset and the dot.
    struct Step
    {
        const char* what;
        std::function<void()> act;
        int dotDuring; // -1: not looked at
        int pageAfter;
    };
    // The press is 10 px from the right edge and the move goes left by distance, pulling the next
    // page in; the move event carries LeftButton as held, and the release is optional so a step
    // can look at the dot mid-drag.
    auto drag = [&](int distance, bool release) {
        QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(width - 10, 100));
        QMouseEvent move(QEvent::MouseMove, QPointF(width - 10 - distance, 100),
            viewport->mapToGlobal(QPointF(width - 10 - distance, 100)), Qt::NoButton, Qt::LeftButton,
            Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &move);
        if (release)
            QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(width - 10 - distance, 100));
    };
    // Traced: dragging width/2+5 without release already lights dot 1, and releasing settles on
    // page 1; a drag of width/2-20 snaps back, staying on 1; Right and Left keys go to 2 and back
    // to 1; one wheel notch goes to 2; dot 5 jumps to 5; Right on page 5, the last of six, stays
    // there.
    const Step steps[] = {
        {"drag a little past half", [&] { drag(width / 2 + 5, false); }, 1, -1},
        {"release", [&] { QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(10, 100)); }, -1, 1},
        {"drag less than half", [&] { drag(width / 2 - 20, true); }, -1, 1},
        {"right key", [&] { QTest::keyClick(show, Qt::Key_Right); }, -1, 2},
        {"left key", [&] { QTest::keyClick(show, Qt::Key_Left); }, -1, 1},
        {"wheel right",
            [&] {
                // An angle delta of (-120, 0) is one horizontal wheel notch.
                QWheelEvent wheel(QPointF(100, 100), viewport->mapToGlobal(QPointF(100, 100)), QPoint(),
                    QPoint(-120, 0), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                QCoreApplication::sendEvent(viewport, &wheel);
            },
            -1, 2},
        {"dot 5",
            [&] {
                QTest::mouseClick(show->pageControl(), Qt::LeftButton, {}, show->pageControl()->dotCenter(5));
            },
            -1, 5},
        {"right key at the end", [&] { QTest::keyClick(show, Qt::Key_Right); }, -1, 5},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        if (step.dotDuring >= 0)
            EXPECT_EQ(show->pageControl()->currentPage(), step.dotDuring);
        if (step.pageAfter >= 0) {
            EXPECT_EQ(show->currentPage(), step.pageAfter);
            // The scroll offset is page × pageWidth, so each step lands exactly on a page
            // boundary.
            EXPECT_EQ(show->scrollOffset(), step.pageAfter * width);
            EXPECT_EQ(show->pageControl()->currentPage(), step.pageAfter);
        }
    }

    // A new size keeps the page and centres its picture.
    usb.view()->resize(600, 500);
    QCoreApplication::processEvents();
    const int newWidth = show->pageWidth();
    EXPECT_EQ(show->scrollOffset(), 5 * newWidth);
    const QLabel* picture = show->picture(5);
    EXPECT_EQ(picture->x() + picture->width() / 2, 5 * newWidth + newWidth / 2);
}

TEST_F(SharingScreensTest, ScreenshotsShowRowsPicturesAndDots)
{
    const QColor barTint = Configuration::current().barTintColor();
    const QColor background = Configuration::current().backgroundColor();
    const QColor heading(0x3d, 0x7b, 0xd9); // the help pictures' heading band
    struct Shot
    {
        const char* name;
        std::function<platform::ViewController*()> make;
        // The colour expected below and beside the picture differs per screen: black for Wi-Fi,
        // the configured background for FTP.
        QColor belowPicture;
    } shots[] = {
        {"wifi", [] { return new WifiViewController; }, Qt::black},
        {"ftp", [] { return new FtpTableViewController; }, background},
    };
    for (const Shot& shot : shots) {
        SCOPED_TRACE(shot.name);
        std::unique_ptr<platform::ViewController> screen(shot.make());
        screen->view()->resize(400, 600);
        screen->view()->show();
        QCoreApplication::processEvents();
        const QImage image = screen->view()->grab().toImage();
        // Pixel (5, 20) lies in the switch row at the top, painted in the bar tint.
        EXPECT_EQ(image.pixel(5, 20), barTint.rgb()); // the switch row
        // These offsets assume the help picture starts at y 45, is 420 high and 300 wide, centred
        // on x 200, so x 10 lies beside it and y 45+420+40 lies below it.
        EXPECT_EQ(image.pixel(200, 45 + 20), heading.rgb()); // the picture's heading, centred at the top
        EXPECT_EQ(image.pixel(200, 45 + 420 + 40), shot.belowPicture.rgb());
        EXPECT_EQ(image.pixel(10, 45 + 300), shot.belowPicture.rgb()); // beside the 300-wide picture
        screen->view()->hide();
    }

    SMBViewController smb;
    smb.view()->resize(400, 600);
    smb.view()->show();
    QCoreApplication::processEvents();
    const QImage image = smb.view()->grab().toImage();
    EXPECT_EQ(image.pixel(5, 20), barTint.rgb());
    const QPoint carouselTop = smb.carousel()->mapTo(smb.view(), QPoint(0, 0));
    // The SMB picture is centred vertically in the carousel, so its top is the carousel's top plus
    // half of (carousel height − 420).
    const int pictureTop = carouselTop.y() + (smb.carousel()->height() - 420) / 2;
    EXPECT_EQ(image.pixel(200, pictureTop + 20), heading.rgb());
    const QPoint dot = smb.pageControl()->mapTo(smb.view(), smb.pageControl()->dotCenter(0));
    // The current dot (page 0) is drawn in the theme tint and any other dot in gray.
    EXPECT_EQ(image.pixel(dot), platform::Theme::current().tintColor.rgb());
    const QPoint otherDot = smb.pageControl()->mapTo(smb.view(), smb.pageControl()->dotCenter(1));
    EXPECT_EQ(image.pixel(otherDot), QColor(Qt::gray).rgb());
}

} // namespace

namespace {

TEST(SharingScreensMenuTest, MenuButtonOnlyInThePhoneLayout)
{
    using platform::Device;
    const std::function<platform::ViewController*()> screens[] = {
        [] { return new WifiViewController; },
        [] { return new FtpTableViewController; },
        [] {
            auto* screen = new SMBViewController;
            // For these three screens view() is called before the navigation item is read; the
            // first two are checked without it.
            screen->view();
            return screen;
        },
        [] {
            auto* screen = new USBViewController;
            screen->view();
            return screen;
        },
        [] {
            auto* screen = new EmailUseViewController;
            screen->view();
            return screen;
        },
    };
    // Each screen is built afresh under each idiom, and only the Phone idiom should give it a left
    // bar button.
    for (const auto idiom : {Device::Idiom::Pad, Device::Idiom::Phone}) {
        Device::setIdiom(idiom);
        for (const auto& make : screens) {
            std::unique_ptr<platform::ViewController> screen(make());
            EXPECT_EQ(screen->navigationItem()->leftBarButtonItem() != nullptr, idiom == Device::Idiom::Phone)
                << screen->title().toStdString();
        }
    }
    // Clearing the override returns later tests to the default device idiom.
    Device::setIdiom(std::nullopt);
}

} // namespace
