// The main window used with the keys alone, and laid out to be read: the
// places list, the bar buttons, the share sheet, the preview and the web
// browser answer Tab, Return, Escape and Alt+Left; name fields take the
// keys; the window, its popovers and its menus stay on screen and whole.
#include <cstdlib>
#include <functional>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTest>
#include <QToolButton>

#include "UserInputSupport.h"
#include "app/DeviceTableViewController.h"
#include "app/DeviceViewController.h"
#include "app/DirectoryViewController.h"
#include "app/MainViewController.h"
#include "app/PreviewViewController.h"
#include "cloud/GoogleDocsViewController.h"
#include "cloud/GoogleLoginViewController.h"
#include "cloud/SkyDriveManager.h"
#include "core/Configuration.h"
#include "core_ui/ButtonCell.h"
#include "core_ui/DirectoryTableModel.h"
#include "core_ui/DocumentsNavigationController.h"
#include "core_ui/EditableCell.h"
#include "core_ui/FilePropertyViewController.h"
#include "core_ui/FolderPropertyViewController.h"
#include "core_ui/NewView.h"
#include "core_ui/PasscodeViewController.h"
#include "foundation/Keychain.h"
#include "foundation/UserDefaults.h"
#include "services/BoxClient.h"
#include "services/DropboxSession.h"
#include "services/LiveClient.h"
#include "sharing/WifiViewController.h"
#include "support/FakeReachability.h"
#include "support/InMemoryKeychain.h"
#include "support/TestEnvironment.h"
#include "ui/ActionSheet.h"
#include "ui/ActivityViewController.h"
#include "ui/AlertView.h"
#include "ui/Alpha.h"
#include "ui/BarButtonItem.h"
#include "ui/NavigationBar.h"
#include "ui/TableView.h"
#include "ui/TableViewCell.h"
#include "ui/TableViewCellDelegate.h"
#include "ui/WebView.h"
#include "ui/Window.h"
#include "web/DownloadManager.h"
#include "web/DownloaderViewController.h"

using testsupport::waitFor;

namespace {

// Adds two helpers to UserInputTest: a bounded Tab loop and the window's rectangle in screen
// coordinates. The tests also use start, launch, key, click, places, main and browser, which come
// from the base fixture.
class KeysAndLayout : public UserInputTest
{
protected:
    // Tab until `reached` holds, at most `limit` times.
    bool tabUntil(const std::function<bool()>& reached, int limit = 60)
    {
        // The condition is checked before every Tab, so nothing is pressed if it already holds. At
        // most `limit` Tabs are sent, and the result is the condition after the last one: focus
        // that arrives on the 60th Tab still returns true.
        for (int i = 0; i < limit && !reached(); ++i)
            key(Qt::Key_Tab);
        return reached();
    }
    // The window's rectangle on the screen.
    QRect windowArea() const
    {
        QWidget* window = delegate->window();
        // The window's top-left is mapped to global coordinates so this rectangle can be compared
        // with a popover's frameGeometry, which is in screen coordinates when the popover is its
        // own window.
        return QRect(window->mapToGlobal(QPoint(0, 0)), window->size());
    }
};

// Keyboard-only path through the places list: Tab gives it focus, the arrows move a focus frame,
// and Return opens the framed place and also moves the list's selection to it.
TEST_F(KeysAndLayout, ThePlacesListTakesTabArrowsAndReturn)
{
    start();
    QListWidget* list = places->tableViewController()->tableView();
    ASSERT_TRUE(tabUntil([&] { return list->hasFocus(); })) << "Tab never reaches the places";
    // The row the keys act on is framed.
    auto* frame = list->viewport()->findChild<QWidget*>("placesFocus");
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->isVisible());
    // Down to WiFi, over the gaps between the sections.
    const auto wifi = DeviceTableViewController::indexPathForPlaceType(DeviceTableViewController::WifiPlace);
    ASSERT_TRUE(wifi);
    const QRect wifiRow = places->tableViewController()->cellForRowAtIndexPath(*wifi)->geometry();
    // Each pass compares the vertical centres of the frame and the WiFi row and presses Down or Up
    // toward the row. Twelve presses bound the walk, so a frame that never lands on the row ends
    // the loop instead of spinning.
    for (int i = 0; i < 12 && frame->geometry().center().y() != wifiRow.center().y(); ++i)
        key(frame->geometry().center().y() < wifiRow.center().y() ? Qt::Key_Down : Qt::Key_Up);
    EXPECT_EQ(frame->geometry().center().y(), wifiRow.center().y());
    saveShot("PlacesKeyboardFocus");
    key(Qt::Key_Return);
    EXPECT_TRUE(waitFor([&] { return qobject_cast<WifiViewController*>(topScreen()); }, 5000));
    // Comparing the selected index path with the WiFi path shows that Return moved the selection,
    // not only the frame.
    EXPECT_EQ(places->tableViewController()->indexPathForSelectedRow(), wifi);
}

TEST_F(KeysAndLayout, ReturnPressesTheFocusedBarButton)
{
    testsupport::writeFile(testsupport::documentsFolder() + "/notes.txt", "words\n");
    start();
    platform::NavigationBar* bar = main->directoryNavigationController()->navigationBar();
    QToolButton* edit = nullptr;
    // The Edit button is matched by its text or its tool tip, so both a text button and an icon
    // button with a tool tip qualify. If several widgets match, the last one found is kept.
    for (QWidget* widget : bar->leftWidgets() + bar->rightWidgets()) {
        auto* button = qobject_cast<QToolButton*>(widget);
        if (button && (button->text() == "Edit" || button->toolTip() == "Edit"))
            edit = button;
    }
    ASSERT_TRUE(edit);
    ASSERT_TRUE(tabUntil([&] { return edit->hasFocus(); }));
    key(Qt::Key_Return);
    EXPECT_TRUE(browser()->isEditing());
}

TEST_F(KeysAndLayout, EscapeClosesTheShareSheet)
{
    testsupport::writeFile(testsupport::documentsFolder() + "/notes.txt", "words\n");
    start();
    // From the file's properties, by the share button of the bar.
    clickRow("notes.txt", true);
    ASSERT_TRUE(waitFor([&] { return qobject_cast<FilePropertyViewController*>(topScreen()); }, 5000));
    platform::NavigationBar* bar = main->directoryNavigationController()->navigationBar();
    ASSERT_FALSE(bar->rightWidgets().isEmpty());
    click(bar->rightWidgets().first());
    platform::ActivityViewController* sheet = nullptr;
    ASSERT_TRUE(waitFor(
        [&] {
            const auto chain = presentedChain();
            // The chain is read again on every poll. The sheet counts only when it is the last
            // presented controller and its view is visible.
            sheet = chain.isEmpty() ? nullptr : qobject_cast<platform::ActivityViewController*>(chain.last());
            return sheet && sheet->view()->isVisible();
        },
        5000));
    saveShot("ShareSheet");
    key(Qt::Key_Escape);
    // Escape must empty the whole presented chain and leave the properties screen on top, not go
    // back further.
    EXPECT_TRUE(waitFor([&] { return presentedChain().isEmpty(); }, 5000));
    EXPECT_TRUE(qobject_cast<FilePropertyViewController*>(topScreen()));
}

TEST_F(KeysAndLayout, NameFieldsTakeTheKeysAndReturnSaves)
{
    testsupport::writeFile(testsupport::documentsFolder() + "/notes.txt", "words\n");
    start();
    // New Folder: the name is selected in a focused field; Return saves.
    click(browser()->newButton());
    auto* panel = qobject_cast<NewView*>(browser()->newView());
    ASSERT_TRUE(panel);
    ASSERT_TRUE(waitFor([&] { return platform::Alpha::get(panel) > 0.99; }, 5000));
    click(panel->button(NewView::Item::Folder));
    FolderPropertyViewController* folder = nullptr;
    // The assignment inside the lambda returns the cast pointer, so waitFor ends once it is
    // non-null, and the outer variable keeps the screen for the lines that follow.
    ASSERT_TRUE(waitFor([&] { return folder = qobject_cast<FolderPropertyViewController*>(topScreen()); }));
    QLineEdit* name = folder->fileNameCell()->textField();
    ASSERT_TRUE(waitFor([&] { return name->hasFocus(); }, 5000));
    saveShot("NewFolderFocus");
    // The keys go to whatever widget has focus, as a user's keys would. Because the field's text
    // was selected, the typed name replaces it.
    QTest::keyClicks(QApplication::focusWidget(), "Projects");
    key(Qt::Key_Return);
    EXPECT_TRUE(waitFor([&] { return QDir(testsupport::documentsFolder() + "/Projects").exists(); }, 5000));
    // The browser has to be back on top before the second half of the test can click a row in it.
    ASSERT_TRUE(waitFor([&] { return browser(); }, 5000));

    // Properties: the name is selected; Return saves it with its extension.
    clickRow("notes.txt", true);
    FilePropertyViewController* properties = nullptr;
    ASSERT_TRUE(
        waitFor([&] { return properties = qobject_cast<FilePropertyViewController*>(topScreen()); }, 5000));
    QLineEdit* field = properties->fileNameCell()->textField();
    // The whole "notes.txt" must be selected. After "renamed" is typed over it, the file appears
    // as renamed.txt, so saving adds the extension back to the typed name.
    ASSERT_TRUE(waitFor([&] { return field->hasFocus() && field->selectedText() == "notes.txt"; }, 5000))
        << field->selectedText().toStdString();
    QTest::keyClicks(QApplication::focusWidget(), "renamed");
    key(Qt::Key_Return);
    EXPECT_TRUE(
        waitFor([&] { return QFile::exists(testsupport::documentsFolder() + "/renamed.txt"); }, 5000));
    EXPECT_FALSE(QFile::exists(testsupport::documentsFolder() + "/notes.txt"));
}

TEST_F(KeysAndLayout, EscapeLeavesThePasscodeSetup)
{
    // The keychain gets an in-memory backend before start, so whatever the passcode setup stores
    // lives only in this process.
    platform::Keychain::shared().setBackend(std::make_shared<platform::InMemoryKeychain>());
    start();
    click(places->settingsButton());
    ASSERT_TRUE(clickMenuEntry(shownMenu(), localized("Enable Passcode")));
    ASSERT_TRUE(waitFor(
        [&] {
            const auto chain = presentedChain();
            return !chain.isEmpty() && qobject_cast<PasscodeViewController*>(chain.last());
        },
        5000));
    // A single digit is entered before Escape. Leaving mid-entry must close the presented chain
    // and leave the configured passcode empty.
    key(Qt::Key_1);
    key(Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return presentedChain().isEmpty(); }, 5000));
    EXPECT_TRUE(Configuration::current().passcode().isEmpty());
}

TEST_F(KeysAndLayout, TheGearMenuOpensAtItsButtonWithItsTitleWhole)
{
    start();
    QPushButton* gear = places->settingsButton();
    // Opening and closing the menu five times catches a menu that is placed correctly only the
    // first time.
    for (int attempt = 0; attempt < 5; ++attempt) {
        click(gear);
        QMenu* menu = shownMenu();
        ASSERT_TRUE(menu);
        // The expected title is the application name from the configuration. It is looked for
        // among the texts of the menu's QLabel children.
        const QString title = Configuration::current().applicationName();
        QStringList lines;
        for (QLabel* label : menu->findChildren<QLabel*>())
            lines.append(label->text());
        EXPECT_TRUE(lines.contains(title)) << lines.join('|').toStdString();
        // Beside the button, not in the middle of the window.
        const QRect button(gear->mapToGlobal(QPoint(0, 0)), gear->size());
        const QRect shown = menu->geometry();
        // The left edge may be off by up to the button's width plus 4. For a button at x 100 that
        // is 30 wide, a menu left edge from 70 to 130 passes.
        EXPECT_LE(std::abs(shown.left() - button.left()), button.width() + 4)
            << shown.left() << " for a button at " << button.left();
        // Either side of the button is accepted, each within 4 pixels. For a button spanning y 10
        // to 40, a menu top at 42 or a menu bottom at 7 both pass.
        EXPECT_TRUE(
            std::abs(shown.top() - button.bottom()) <= 4 || std::abs(shown.bottom() - button.top()) <= 4)
            << shown.top() << "-" << shown.bottom() << " for a button at " << button.top() << "-"
            << button.bottom();
        // Only the first attempt saves a picture, next to the test executable.
        if (attempt == 0)
            menu->grab().save(QCoreApplication::applicationDirPath() + "/GearMenu.png");
        key(Qt::Key_Escape);
        ASSERT_TRUE(waitFor([] { return platform::ActionSheet::visibleSheets().isEmpty(); }, 5000));
    }
}

TEST_F(KeysAndLayout, TheFirstWindowFitsTheScreen)
{
    Configuration::current().setUsedICloudBefore(true);
    launch();
    platform::Window* window = delegate->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // availableGeometry leaves out the parts of the screen the desktop reserves, so the window's
    // frame, decorations included, must fit inside the usable area.
    const QRect available = window->screen()->availableGeometry();
    EXPECT_TRUE(available.contains(window->frameGeometry()))
        << window->frameGeometry().width() << "x" << window->frameGeometry().height() << "+"
        << window->frameGeometry().x() << "+" << window->frameGeometry().y() << " on " << available.width()
        << "x" << available.height();
    // The bottom toolbar (+, Home, path) is inside the window.
    DirectoryViewController* shown = qobject_cast<DirectoryViewController*>(topScreen());
    ASSERT_TRUE(shown);
    QToolButton* plus = shown->newButton();
    // Only the centre of the + button is mapped into window coordinates and checked, so a button
    // partly clipped at an edge still passes.
    const QPoint centre = plus->mapTo(window, plus->rect().center());
    EXPECT_TRUE(window->rect().contains(centre))
        << centre.x() << "," << centre.y() << " in " << window->width() << "x" << window->height();
    window->grab().save(QCoreApplication::applicationDirPath() + "/FirstWindow.png");
}

// The Downloads popover opens inside the window with its bar's title whole,
// also on a desktop of large letters.
TEST_F(KeysAndLayout, TheDownloadsPopoverStaysInsideTheWindow)
{
    // The browser's root URL is set before start, as in the downloader row's test.
    platform::UserDefaults::standard().setValue("rootUrl", "http://127.0.0.1:1/");
    const QFont desktop = QApplication::font();
    // The guard restores the desktop font however the test ends, including the early return of a
    // failed ASSERT.
    const QScopeGuard restore([desktop] { QApplication::setFont(desktop); });
    QFont large = desktop;
    large.setPointSizeF(16);
    QApplication::setFont(large);
    start();
    places->downloaderClicked();
    DownloaderViewController* web = places->downloaderViewController();
    ASSERT_TRUE(web);
    QCoreApplication::processEvents();
    platform::BarButtonItem* downloads = nullptr;
    for (platform::BarButtonItem* item : web->toolbarButtonItems())
        if (item->toolTip() == localized("Downloads"))
            downloads = item;
    ASSERT_TRUE(downloads && downloads->shownWidget());
    // The large font is tested first, then the desktop font. Each round sets the font and
    // processes events so layouts update before the click. The popover has to be gone before the
    // next round starts.
    for (const QFont& font : {large, desktop}) {
        QApplication::setFont(font);
        QCoreApplication::processEvents();
        click(downloads->shownWidget());
        QWidget* popover = web->popover();
        ASSERT_TRUE(popover && popover->isVisible());
        EXPECT_TRUE(windowArea().contains(popover->frameGeometry()))
            << popover->frameGeometry().x() << "," << popover->frameGeometry().y() << " " << popover->width()
            << "x" << popover->height();
        // Its bar's title reads whole, clear of the Open Folder button.
        auto* title = popover->findChild<QLabel*>("title");
        ASSERT_TRUE(title && title->isVisible());
        EXPECT_EQ(title->text(), localized("Downloads"));
        // sizeHint is the width the label needs for its text in the current font. For example, a
        // hint of 90 at 16 pt requires a width of at least 90, so a clipped title fails.
        EXPECT_GE(title->width(), title->sizeHint().width())
            << title->width() << " for " << title->sizeHint().width() << " at " << font.pointSizeF() << " pt";
        // The first NavigationBar inside the popover is taken as its bar. None of its left-hand
        // widgets may overlap the title.
        for (QWidget* item : popover->findChildren<platform::NavigationBar*>().value(0)->leftWidgets())
            EXPECT_FALSE(item->geometry().intersects(title->geometry()));
        saveShot("DownloadsPopover");
        popover->grab().save(QCoreApplication::applicationDirPath()
            + QStringLiteral("/DownloadsPopover%1pt.png").arg(font.pointSizeF()));
        web->dismissList();
        // Waiting until popover() is null means the next round's click opens a fresh popover
        // rather than finding the old one.
        ASSERT_TRUE(waitFor([&] { return !web->popover(); }, 5000));
    }
    DownloadManager::resetShared();
}

TEST_F(KeysAndLayout, EscapeAndAltLeftLeaveThePdfPreview)
{
    {
        QPdfWriter pdf(testsupport::documentsFolder() + "/doc.pdf");
        QPainter painter(&pdf);
        painter.drawText(QPointF(100, 100), "A page");
    }
    start();
    // Round one sends Escape with no modifier; round two sends Alt+Left. The modifier is kept as
    // an int so zero can choose the key.
    for (const int modifier : {int(Qt::NoModifier), int(Qt::AltModifier)}) {
        clickRow("doc.pdf");
        PreviewViewController* preview = nullptr;
        ASSERT_TRUE(
            waitFor([&] { return preview = qobject_cast<PreviewViewController*>(topScreen()); }, 10000));
        // The keys go to the page once it was clicked.
        auto* page = preview->view()->findChild<platform::WebView*>();
        ASSERT_TRUE(page);
        const auto inPage = [&] {
            QWidget* focused = QApplication::focusWidget();
            return focused && (focused == page || page->isAncestorOf(focused));
        };
        ASSERT_TRUE(waitFor(
            [&] {
                // The click is repeated on every poll until focus lands in the page, so a page
                // that takes focus only after loading still passes within 10 s.
                click(page);
                return inPage();
            },
            10000));
        key(modifier ? Qt::Key_Left : Qt::Key_Escape, Qt::KeyboardModifiers(modifier));
        EXPECT_TRUE(waitFor([&] { return browser(); }, 5000)) << (modifier ? "Alt+Left" : "Escape");
        // If the browser did not come back, the next round has no row to click, so the test stops
        // here.
        if (!browser())
            return;
    }
}

// A PDF preview takes the keys in its page, and its back button is a
// Shift+Tab or two away, not past the places list: Return on it leaves, and
// Tab from it goes back into the page.
TEST_F(KeysAndLayout, ThePdfPreviewsBackButtonIsNearInTheTabOrder)
{
    {
        QPdfWriter pdf(testsupport::documentsFolder() + "/doc.pdf");
        QPainter painter(&pdf);
        painter.drawText(QPointF(100, 100), "A page");
    }
    start();
    clickRow("doc.pdf");
    PreviewViewController* preview = nullptr;
    ASSERT_TRUE(waitFor([&] { return preview = qobject_cast<PreviewViewController*>(topScreen()); }, 10000));
    QToolButton* back = main->directoryNavigationController()->navigationBar()->backButton();
    ASSERT_TRUE(back && back->isVisible());
    QWidget* page = preview->webView();
    const auto inPage = [&] {
        QWidget* focused = QApplication::focusWidget();
        return focused && (focused == page || page->isAncestorOf(focused));
    };
    // The document is shown and has the keys.
    ASSERT_TRUE(waitFor([&] { return !preview->activityIndicatorView()->isAnimating() && inPage(); }, 20000));
    QStringList walked;
    // The class of the focused widget is recorded before each Shift+Tab, for at most six presses.
    // A walk of size 1 means one Shift+Tab from the page reached the back button.
    for (int i = 0; i < 6 && !back->hasFocus(); ++i) {
        QWidget* focused = QApplication::focusWidget();
        walked << (focused ? focused->metaObject()->className() : "nothing");
        key(Qt::Key_Backtab, Qt::ShiftModifier);
        // A condition that never holds makes this a plain 100 ms wait with events running.
        waitFor([] { return false; }, 100); // the engine moves its focus on its own thread
    }
    ASSERT_TRUE(back->hasFocus()) << walked.join(" > ").toStdString();
    EXPECT_EQ(walked.size(), 1) << walked.join(" > ").toStdString();
    saveShot("PdfPreviewBackFocus");
    key(Qt::Key_Tab);
    EXPECT_TRUE(waitFor(inPage, 5000));
    // Up to two Shift+Tabs, each followed by a wait of up to 500 ms, must bring focus back to the
    // back button.
    for (int i = 0; i < 2 && !back->hasFocus(); ++i) {
        key(Qt::Key_Backtab, Qt::ShiftModifier);
        waitFor([&] { return back->hasFocus(); }, 500);
    }
    ASSERT_TRUE(back->hasFocus());
    key(Qt::Key_Return);
    EXPECT_TRUE(waitFor([&] { return browser(); }, 5000));
}

// The cloud places as a user meets them with no service to reach: Google's
// sign-in says the service cannot be reached, and so does its list after
// Cancel, never the transport's words; a service not set up in this build
// says so and leaves the highlight on the place still shown.
TEST_F(KeysAndLayout, CloudPlacesSayWhatHappenedAndKeepTheHighlightOnWhatIsShown)
{
    platform::FakeReachability network;
    // The fake reachability is installed as the shared instance. The guard resets it to null on
    // any exit.
    platform::Reachability::setShared(&network);
    const QScopeGuard restore([] { platform::Reachability::setShared(nullptr); });
    // All three Google URLs point at this machine, so sign-in cannot reach a real service.
    for (const char* key : {"googleAccountsUrl", "googleDocsUrl", "googleSpreadsheetsUrl"})
        platform::UserDefaults::standard().setValue(QString::fromLatin1(key), "http://127.0.0.1:1");
    start();
    // Dropbox and Box get empty client IDs, and a LiveClient with an empty ID replaces the places'
    // client. The app's own client pointer is kept so it can be put back at the end.
    platform::DropboxSession::sharedSession()->setClientID(QString(), QString());
    platform::BoxClient::shared().oauth2Session().setClientID(QString(), QString());
    platform::LiveClient unconfigured(QString(), SkyDriveManager::scopes());
    platform::LiveClient* appClient = places->liveClient();
    places->setLiveClient(&unconfigured);
    DeviceTableViewController* table = places->tableViewController();
    const auto google
        = DeviceTableViewController::indexPathForPlaceType(DeviceTableViewController::GooglePlace);
    ASSERT_TRUE(google);
    clickPlace(google->section, google->row);
    ASSERT_TRUE(waitFor([&] { return qobject_cast<GoogleDocsViewController*>(topScreen()); }, 5000));
    GoogleLoginViewController* login = nullptr;
    ASSERT_TRUE(waitFor(
        [&] {
            const auto chain = presentedChain();
            // The login screen counts only when it is the last controller in the presented chain.
            // The assignment keeps it for the clicks that follow.
            return login = chain.isEmpty() ? nullptr : qobject_cast<GoogleLoginViewController*>(chain.last());
        },
        5000));
    click(login->loginCell()->textField());
    QTest::keyClicks(QApplication::focusWidget(), "me@example.com");
    click(login->passwordCell()->textField());
    QTest::keyClicks(QApplication::focusWidget(), "secret");
    key(Qt::Key_Return);
    // Sign-in may wait up to 30 s for its failure alert, and exactly one alert with the localized
    // title is expected.
    ASSERT_TRUE(waitFor([] { return !platform::AlertView::visibleAlerts().isEmpty(); }, 30000));
    EXPECT_EQ(visibleAlertTitles(), QStringList {localized("Google Docs cannot be reached.")});
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([] { return platform::AlertView::visibleAlerts().isEmpty(); }, 5000));
    // Cancel must empty the presented chain, which leaves the Google list screen on top.
    click(login->buttonCell(GoogleLoginViewController::CancelRow));
    ASSERT_TRUE(waitFor([&] { return presentedChain().isEmpty(); }, 5000));
    // Whatever the list says now is in words.
    waitFor([] { return !platform::AlertView::visibleAlerts().isEmpty(); }, 1000);
    QStringList said = visibleAlertTitles();
    for (platform::AlertView* alert : platform::AlertView::visibleAlerts())
        said.append(alert->message());
    for (const QString& text : std::as_const(said)) {
        EXPECT_FALSE(text.contains("connection failed")) << text.toStdString();
        EXPECT_FALSE(text.contains("Access Denied")) << text.toStdString();
    }
    saveShot("GoogleAfterCancel");
    // Return is pressed and events are processed for as long as any alert remains, so the case
    // loop below starts with none shown.
    while (!platform::AlertView::visibleAlerts().isEmpty()) {
        key(Qt::Key_Return);
        QCoreApplication::processEvents();
    }

    // Each case pairs a place type with the exact alert title expected when that place is clicked.
    struct Case
    {
        int place;
        const char* alert;
    };
    for (const Case& c :
        {Case {DeviceTableViewController::DropboxPlace, "DropBox is not set up in this build."},
            Case {DeviceTableViewController::SkyDrivePlace, "SkyDrive is not set up in this build."},
            Case {DeviceTableViewController::BoxPlace, "Box is not set up in this build."}}) {
        SCOPED_TRACE(c.alert);
        const auto path = DeviceTableViewController::indexPathForPlaceType(c.place);
        ASSERT_TRUE(path);
        clickPlace(path->section, path->row);
        ASSERT_TRUE(waitFor([] { return !platform::AlertView::visibleAlerts().isEmpty(); }, 5000));
        EXPECT_EQ(visibleAlertTitles(), QStringList {QString::fromLatin1(c.alert)});
        // The selection is checked both while the alert is up and after it is dismissed. It must
        // stay on Google both times.
        EXPECT_EQ(table->indexPathForSelectedRow(), google);
        key(Qt::Key_Return);
        ASSERT_TRUE(waitFor([] { return platform::AlertView::visibleAlerts().isEmpty(); }, 5000));
        EXPECT_TRUE(qobject_cast<GoogleDocsViewController*>(topScreen()));
        EXPECT_EQ(table->indexPathForSelectedRow(), google);
        // The highlight drawn is Google's row alone.
        for (int row = 0; row < table->tableView()->count(); ++row) {
            auto* cell = qobject_cast<platform::TableViewCell*>(
                table->tableView()->itemWidget(table->tableView()->item(row)));
            if (cell && cell->isSelected())
                EXPECT_EQ(cell, table->cellForRowAtIndexPath(*google));
        }
    }
    saveShot("PlacesHighlightAfterNotSetUp");
    // The app's client is put back before `unconfigured`, a local, is destroyed at the end of the
    // test body.
    places->setLiveClient(appClient);
}

} // namespace
