// The folder browser, its property screen, the sharing screens and the
// preview, reached from the main window with the pointer and the keyboard.
#include <cmath>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <QWebEngineView>

#include "UserInputSupport.h"
#include "app/DeviceTableViewController.h"
#include "app/DeviceViewController.h"
#include "app/DirectoryViewController.h"
#include "app/MainViewController.h"
#include "app/PreviewViewController.h"
#include "core/Configuration.h"
#include "core/SoundDocument.h"
#include "core_ui/AboutViewController.h"
#include "core_ui/DirectoryTableModel.h"
#include "core_ui/DocumentViewController.h"
#include "core_ui/DocumentsNavigationController.h"
#include "core_ui/EditableCell.h"
#include "core_ui/FilePropertyViewController.h"
#include "core_ui/FolderPropertyViewController.h"
#include "ftp/BISFtpServer.h"
#include "net/HTTPServer.h"
#include "sharing/SharingManager.h"
#include "sharing/WifiViewController.h"
#include "sharing/localhostAddresses.h"
#include "spreadsheet/Spreadsheet.h"
#include "support/NullBonjourPublisher.h"
#include "support/TestEnvironment.h"
#include "ui/Alpha.h"
#include "ui/NavigationBar.h"
#include "ui/NavigationItem.h"
#include "ui/TableView.h"
#include "ui/TableViewCellDelegate.h"
#include "ui/WebView.h"
#include "ui/Window.h"

using testsupport::waitFor;

namespace {

// The WCAG contrast ratio of two colours.
double contrast(const QColor& a, const QColor& b)
{
    // Relative luminance: each channel in 0..1 is turned from its sRGB encoding back to linear
    // light, then the three are weighted with green most and blue least, giving 0 for black and 1
    // for white.
    const auto luminance = [](const QColor& c) {
        // Small channel values are linear in the encoding, and larger ones follow the power curve.
        const auto channel
            = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    // The lighter luminance goes on top and 0.05 is added to both, so the ratio runs from 1 for
    // equal colours to 21 for black on white, (1 + 0.05) / (0 + 0.05) = 21, whichever order the
    // colours are passed in.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Port 0 lets the system pick a free local port, and the probe closes when it leaves scope, so the
// sharing server can listen on that number.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    // serverPort() is read while the probe still listens; it is 0 if listen failed.
    return probe.serverPort();
}

// The fixture adds nothing: start(), the click and key helpers, browser(), topScreen() and
// saveShot() come from UserInputTest.
class ScreensInput : public UserInputTest
{
};

TEST_F(ScreensInput, EditModeShowsAllFiveButtonsOnceTheRootBrowserIsMadeAgain)
{
    start();
    // gear → About → Documents → Edit
    click(places->settingsButton());
    ASSERT_TRUE(clickMenuEntry(shownMenu(), "About"));
    // qobject_cast gives null until the About screen is on top, which waitFor reads as not yet.
    ASSERT_TRUE(waitFor([&] { return qobject_cast<AboutViewController*>(topScreen()); }, 5000));
    const auto documents
        = DeviceTableViewController::indexPathForPlaceType(DeviceTableViewController::LocalPlace);
    // The index path must exist before it is used, because clickPlace needs its section and row.
    ASSERT_TRUE(documents);
    clickPlace(documents->section, documents->row);
    ASSERT_TRUE(waitFor([&] { return browser(); }, 5000));
    // One more pass of the event loop lets the rebuilt browser finish laying out before Edit is
    // clicked.
    QCoreApplication::processEvents();
    clickBarButton("Edit");
    ASSERT_TRUE(browser()->isEditing());

    DirectoryViewController* shown = browser();
    QWidget* window = delegate->window();
    const QList<QToolButton*> buttons = {shown->rubbishButton(), shown->moveButton(), shown->copyButton(),
        shown->emailButton(), shown->shareButton()};
    // taken holds only the previous button's frame and starts empty, and an empty rectangle
    // intersects nothing, so the first button passes and each later one is checked against its
    // neighbour in the list.
    QRect taken;
    for (QToolButton* button : buttons) {
        ASSERT_TRUE(button);
        const QRect frame = button->geometry();
        // A frame reaching past the toolbar's width would leave the button clipped or hidden.
        EXPECT_TRUE(frame.left() >= 0 && frame.right() < shown->toolBar()->width())
            << button->objectName().toStdString() << " at " << frame.x() << "," << frame.y() << " in "
            << shown->toolBar()->width();
        EXPECT_FALSE(taken.intersects(frame)) << button->objectName().toStdString();
        taken = frame;
        // What the pointer finds there is the button.
        const QPoint centre = button->mapTo(window, button->rect().center());
        // childAt finds the topmost widget at the button's centre in window coordinates, so this
        // fails if anything covers the button.
        EXPECT_EQ(window->childAt(centre), button) << button->objectName().toStdString();
        EXPECT_FALSE(button->toolTip().isEmpty());
    }
    expectIconButtonsNamed();
    saveShot("EditModeToolbar");
}

TEST_F(ScreensInput, FolderBrowserKeysGoUpOneFolder)
{
    // The two nested folders give two levels to climb before the root.
    QDir(testsupport::documentsFolder()).mkpath("Inner/Deeper");
    start();
    expectIconButtonsNamed();
    DirectoryViewController* root = browser();
    ASSERT_TRUE(root);
    const struct
    {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {
        {"Backspace", Qt::Key_Backspace, Qt::NoModifier},
        {"Alt+Left", Qt::Key_Left, Qt::AltModifier},
        {"Escape", Qt::Key_Escape, Qt::NoModifier},
    };
    for (const auto& k : keys) {
        clickRow("Inner");
        // Comparing pointers shows that a new browser screen was pushed, not just that the path
        // changed.
        ASSERT_TRUE(waitFor([&] { return browser() && browser() != root; }, 5000)) << k.name;
        clickRow("Deeper");
        ASSERT_TRUE(
            waitFor([&] { return browser() && browser()->directoryPath().endsWith("Deeper"); }, 5000));
        key(k.key, k.modifiers);
        EXPECT_TRUE(waitFor([&] { return browser() && browser()->directoryPath().endsWith("Inner"); }, 5000))
            << k.name;
        key(k.key, k.modifiers);
        // Equality with the saved pointer shows that the original root browser came back, not a
        // new one for the same folder.
        EXPECT_TRUE(waitFor([&] { return browser() == root; }, 5000)) << k.name;
        // At the top there is no folder above: the key does nothing.
        key(k.key, k.modifiers);
        EXPECT_EQ(browser(), root) << k.name;
    }
    // Backspace in the search field edits the text, nothing else.
    click(root->searchBar());
    // The keys go to whatever has focus after the click, which is the search field.
    QTest::keyClicks(QApplication::focusWidget(), "Inn");
    key(Qt::Key_Backspace);
    // Three letters typed and one erased leave "In", and the browser is still the root, so
    // Backspace was not also taken as going up.
    EXPECT_EQ(root->searchBar()->text(), "In");
    EXPECT_EQ(browser(), root);
}

TEST_F(ScreensInput, PropertyScreenNameFieldIsReadable)
{
    testsupport::writeFile(testsupport::documentsFolder() + "/notes.txt", "some words\n");
    QDir(testsupport::documentsFolder()).mkpath("Folder");
    start();
    for (const QString& name : {QStringLiteral("notes.txt"), QStringLiteral("Folder")}) {
        clickRow(name, true);
        // Opening with the second argument true must take the browser off the top, leaving the
        // other screen to search.
        ASSERT_TRUE(waitFor([&] { return !browser(); }, 5000)) << name.toStdString();
        QLineEdit* field = nullptr;
        // The name field is found by its text: a visible cell whose field holds exactly the row's
        // name, and if several match, the last one is kept.
        for (EditableCell* cell : topScreen()->view()->findChildren<EditableCell*>()) {
            if (cell->isVisible() && cell->textField()->text() == name)
                field = cell->textField();
        }
        ASSERT_TRUE(field) << name.toStdString();
        // The colours the field is drawn in, read from its picture: the
        // background at its left edge and the darkest or lightest text pixel.
        const QImage picture = field->grab().toImage();
        // Two pixels in from the left edge at mid-height is taken as the background, clear of the
        // text.
        const QColor background = picture.pixelColor(2, picture.height() / 2);
        QColor text = background;
        // Every pixel is scanned and the one farthest in contrast from the background is kept;
        // text starts as the background, contrast 1, so a field with no visible text stays at 1
        // and fails.
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                const QColor pixel = picture.pixelColor(x, y);
                if (contrast(pixel, background) > contrast(text, background))
                    text = pixel;
            }
        }
        saveShot("PropertyScreen-" + name);
        // 4.5:1 is the threshold for normal text, and black on white would reach 21.
        EXPECT_GE(contrast(text, background), 4.5) << name.toStdString() << ": " << text.name().toStdString()
                                                   << " on " << background.name().toStdString();
        // The browser must be back before the next row can be clicked.
        key(Qt::Key_Escape);
        ASSERT_TRUE(waitFor([&] { return browser(); }, 5000)) << name.toStdString();
    }
}

TEST_F(ScreensInput, ATappedFileAndItsPropertyScreenAgreeOnItsKind)
{
    // Upper-case extensions and a CAF recording: the tap and the detail
    // button open the same class of document.
    testsupport::writeFile(testsupport::documentsFolder() + "/Budget.CSV", "1,2\n3,4\n");
    testsupport::writeFile(testsupport::documentsFolder() + "/memo.caf", "caff");
    const struct
    {
        const char* name;
        const char* screen;
        // A plain function pointer is enough because the lambdas below capture nothing.
        bool (*isKind)(const std::shared_ptr<Document>&);
    } cases[] = {
        {"Budget.CSV", "SpreadsheetViewController",
            [](const std::shared_ptr<Document>& d) {
                return bool(std::dynamic_pointer_cast<Spreadsheet>(d));
            }},
        {"memo.caf", "AudioPlayerViewController",
            [](const std::shared_ptr<Document>& d) {
                return bool(std::dynamic_pointer_cast<SoundDocument>(d));
            }},
    };
    start();
    for (const auto& c : cases) {
        const QString name = QString::fromLatin1(c.name);
        clickRow(name);
        DocumentViewController* editor = nullptr;
        // The assignment inside the lambda both stores the editor and returns it, so editor is set
        // once the wait succeeds.
        ASSERT_TRUE(
            waitFor([&] { return editor = qobject_cast<DocumentViewController*>(topScreen()); }, 5000))
            << c.name;
        EXPECT_STREQ(editor->metaObject()->className(), c.screen);
        EXPECT_TRUE(c.isKind(editor->document())) << c.name;
        // The stack goes straight back to the root browser for the property-screen half of the
        // case.
        main->directoryNavigationController()->popToRootViewController(false);
        ASSERT_TRUE(waitFor([&] { return browser(); }, 5000)) << c.name;

        clickRow(name, true);
        FilePropertyViewController* properties = nullptr;
        ASSERT_TRUE(waitFor(
            [&] { return properties = qobject_cast<FilePropertyViewController*>(topScreen()); }, 5000))
            << c.name;
        // The property screen's document must pass the same kind check as the editor's.
        EXPECT_TRUE(c.isKind(properties->document())) << c.name;
        key(Qt::Key_Escape);
        ASSERT_TRUE(waitFor([&] { return browser(); }, 5000)) << c.name;
    }
}

TEST_F(ScreensInput, SharingSwitchStaysUnderThePointer)
{
    SharingManager& sharing = SharingManager::shared();
    // SharingManager is shared across tests, so the null publisher, the loopback interface, a free
    // port and one fixed wireless address keep the server local and predictable.
    sharing.httpServer().setPublisher(std::make_unique<platform::NullBonjourPublisher>());
    sharing.httpServer().setInterfaceAddress(QHostAddress::LocalHost);
    Configuration::current().setPortNumber(freePort());
    localhostAddresses::setSource([] {
        return localhostAddresses::Snapshot {
            {{QStringLiteral("wlan0"), QStringLiteral("10.0.0.7"), true, false}}, QString()};
    });
    start();
    clickPlace(2, DeviceTableViewController::WifiPlace - 2);
    auto* wifi = qobject_cast<WifiViewController*>(topScreen());
    ASSERT_TRUE(wifi);
    QCheckBox* control = wifi->switchControl();
    QWidget* window = delegate->window();
    // The switch's centre is kept in window coordinates, and both clicks go to this same point.
    const QPoint place = control->mapTo(window, control->rect().center());

    // The click is sent to the window's native handle, as a real pointer would, rather than to the
    // check box.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, place);
    // Both sharing and the screen's prompt must be on before the switch's position is compared
    // again.
    ASSERT_TRUE(waitFor([&] { return sharing.isWifiOn() && !wifi->navigationItem()->prompt().isEmpty(); }));
    // Alerts raised by switching on are answered with OK, so nothing lies over the switch for the
    // second click.
    for (const QString& title : visibleAlertTitles())
        pressAlertButton(title, "OK");
    QCoreApplication::processEvents();
    EXPECT_EQ(control->mapTo(window, control->rect().center()), place);

    saveShot("WifiSharingOn");
    // The second click, where the first one was, turns sharing off.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, place);
    // Read right after the click with no wait, so switching off is expected to take effect at
    // once.
    EXPECT_FALSE(control->isChecked());
    EXPECT_FALSE(sharing.isWifiOn());
    EXPECT_TRUE(waitFor([&] { return wifi->navigationItem()->prompt().isEmpty(); }));
    EXPECT_EQ(control->mapTo(window, control->rect().center()), place);
    // The shared sharing state and the address source are reset for later tests.
    sharing.stopWifiSharing();
    localhostAddresses::setSource({});
}

// The switch is of a normal size and stands out from its row: its track
// and knob at least 3:1 against the row's colour, on and off.
TEST_F(ScreensInput, TheSharingSwitchIsReadable)
{
    // The same local set-up as the test above, so the switch can be turned on without reaching the
    // network.
    SharingManager& sharing = SharingManager::shared();
    sharing.httpServer().setPublisher(std::make_unique<platform::NullBonjourPublisher>());
    sharing.httpServer().setInterfaceAddress(QHostAddress::LocalHost);
    Configuration::current().setPortNumber(freePort());
    localhostAddresses::setSource([] {
        return localhostAddresses::Snapshot {
            {{QStringLiteral("wlan0"), QStringLiteral("10.0.0.7"), true, false}}, QString()};
    });
    start();
    clickPlace(2, DeviceTableViewController::WifiPlace - 2);
    auto* wifi = qobject_cast<WifiViewController*>(topScreen());
    ASSERT_TRUE(wifi);
    QCheckBox* control = wifi->switchControl();
    // At least 40 by 24 pixels, so the switch is not drawn smaller than a usual control.
    EXPECT_GE(control->width(), 40);
    EXPECT_GE(control->height(), 24);
    QWidget* row = control->parentWidget();
    // The row's window colour is the reference that both pictures of the switch are measured
    // against.
    const QColor background = row->palette().color(QPalette::Window);
    // The most distinct colour in the middle band of the switch's picture.
    const auto standsOut = [&] {
        const QImage picture = control->grab().toImage();
        // best starts at 1, the contrast of a colour with itself, and only the middle row of
        // pixels is scanned.
        double best = 1;
        for (int x = 0; x < picture.width(); ++x)
            best = std::max(best, contrast(picture.pixelColor(x, picture.height() / 2), background));
        return best;
    };
    EXPECT_GE(standsOut(), 3.0) << "off";
    saveShot("SharingSwitchOff");
    // Switching on can raise alerts, which are answered before the switch is grabbed again.
    click(control);
    ASSERT_TRUE(waitFor([&] { return sharing.isWifiOn(); }));
    for (const QString& title : visibleAlertTitles())
        pressAlertButton(title, "OK");
    EXPECT_GE(standsOut(), 3.0) << "on";
    saveShot("SharingSwitchOn");
    sharing.stopWifiSharing();
    localhostAddresses::setSource({});
}

TEST_F(ScreensInput, PreviewOfAFileItCannotShowSaysSo)
{
    const QString path = testsupport::documentsFolder() + "/disk.img";
    QFile image(path);
    ASSERT_TRUE(image.open(QIODevice::WriteOnly));
    // 1 << 30 is 1,073,741,824 bytes, the figure the page must show with its separators.
    ASSERT_TRUE(image.resize(qint64(1) << 30)); // sparse: takes no room on disk
    image.close();
    start();
    clickRow("disk.img");
    // A file this large may take a while to reach the preview, so the waits are longer than
    // elsewhere.
    ASSERT_TRUE(waitFor([&] { return qobject_cast<PreviewViewController*>(topScreen()); }, 10000));
    auto* preview = qobject_cast<PreviewViewController*>(topScreen());
    const auto page = [&] { return preview->view()->findChild<QWidget*>("cannotShowView"); };
    ASSERT_TRUE(waitFor([&] { return page() && page()->isVisible(); }, 60000));
    QStringList shown;
    // The labels' texts are joined with '|' only to show everything the page holds when a check
    // fails.
    for (QLabel* label : page()->findChildren<QLabel*>())
        shown.append(label->text());
    EXPECT_TRUE(shown.contains("disk.img")) << shown.join('|').toStdString();
    EXPECT_TRUE(shown.join('|').contains("1,073,741,824 bytes")) << shown.join('|').toStdString();
    EXPECT_TRUE(shown.contains("This file cannot be shown here.")) << shown.join('|').toStdString();
    // Its share button stays beside it.
    platform::NavigationBar* bar = main->directoryNavigationController()->navigationBar();
    // The bar must have at least one right-hand widget, and the first must be visible on the
    // cannot-show page.
    ASSERT_FALSE(bar->rightWidgets().isEmpty());
    EXPECT_TRUE(bar->rightWidgets().first()->isVisible());
    saveShot("PreviewCannotShow");
}

} // namespace
