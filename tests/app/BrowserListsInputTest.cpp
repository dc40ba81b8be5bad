// The browser's downloads and bookmark lists, reached from the places menu
// and clicked as a user clicks them; the downloads list under a stream of
// progress reports.
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QScrollBar>
#include <QTest>

#include "UserInputSupport.h"
#include "app/DeviceViewController.h"
#include "app/MainViewController.h"
#include "core/Directory.h"
#include "core_ui/DocumentsNavigationController.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"
#include "support/HttpFixtureServer.h"
#include "support/TestEnvironment.h"
#include "ui/AlertView.h"
#include "ui/BarButtonItem.h"
#include "ui/TableViewCell.h"
#include "ui/WebView.h"
#include "viewers/TextDocumentViewController.h"
#include "web/BookmarkManager.h"
#include "web/BookmarkViewController.h"
#include "web/DownloadManager.h"
#include "web/DownloaderViewController.h"
#include "web/DownloadsViewController.h"

using testsupport::HttpFixtureServer;
using testsupport::waitFor;

namespace {

// Fixture for the browser list tests. Each test starts from a reset shared download manager and a
// local fixture server that answers "/" and "/marked.html" with the same small HTML page.
class BrowserListsInput : public UserInputTest
{
protected:
    void SetUp() override
    {
        UserInputTest::SetUp();
        // The reset runs in both set-up and tear-down, so download lists set by one test start
        // from the reset state in the next.
        DownloadManager::resetShared();
        HttpFixtureServer::Response page;
        page.contentType = "text/html";
        page.body = "<html><body>page</body></html>";
        m_server.setResponse("/", page);
        m_server.setResponse("/marked.html", page);
        // The browser's root URL points at the fixture server's "/", so the browser's first page
        // load is the "/" that AltLeftGoesBackAPage waits for.
        platform::UserDefaults::standard().setValue("rootUrl", m_server.url("/").toString());
    }
    void TearDown() override
    {
        // The app is quit before the shared manager it reads from is reset.
        quit();
        DownloadManager::resetShared();
        UserInputTest::TearDown();
    }

    // The browser installed by a click on the places menu's Downloader row.
    DownloaderViewController* openBrowser()
    {
        start();
        // Section 1, row 0 of the places menu is the Downloader row. EXPECT rather than ASSERT is
        // used because ASSERT can't return a value, so each caller asserts the returned pointer
        // itself.
        clickPlace(1, 0);
        DownloaderViewController* browser = places->downloaderViewController();
        EXPECT_TRUE(browser);
        return browser;
    }
    // Clicks the browser's toolbar button and answers the list it shows.
    void clickToolbar(DownloaderViewController* browser, const QString& name)
    {
        // Buttons are matched by object name. An unknown name only records a failure, and the
        // caller's following waitFor on the popover then fails too.
        for (platform::BarButtonItem* item : browser->toolbarButtonItems()) {
            if (item->objectName() == name) {
                click(item->shownWidget());
                return;
            }
        }
        ADD_FAILURE() << "no toolbar button " << name.toStdString();
    }
    // Every record has 1000 total bytes, so its downloaded bytes read directly as a share of 1000;
    // for example, 890 downloaded bytes is 89%.
    DownloadItem record(const QString& name, int status)
    {
        DownloadItem item(m_server.url("/" + name).toString());
        item.setDownloadItemStatus(status);
        item.setErrorMessage("broken");
        item.setBytesTotal(1000);
        return item;
    }
    // Used by pointer identity in the scroll test to tell whether rows were rebuilt.
    static QWidget* rowWidget(QListWidget* table, int row) { return table->itemWidget(table->item(row)); }

    HttpFixtureServer m_server;
};

// The failed record sits in the download list and the finished one in the downloaded list, so the
// clicks expect the failed record at row 0 and the finished one at row 1.
TEST_F(BrowserListsInput, ClickedRowsOpenTheFileOfferRetryAndLoadTheBookmark)
{
    const QString folder = Directory::downloadsDirectory();
    testsupport::writeFile(folder + "/done.txt", "finished download\n");
    DownloadItem done = record("done.txt", DownloadItem::Finished);
    // A local file destination lets the finished row open the file it points to.
    done.setDestinationUrlString(QUrl::fromLocalFile(folder + "/done.txt").toString());
    DownloadManager::shared().setDownloadList({record("failed.bin", DownloadItem::Failed)});
    DownloadManager::shared().setDownloadedList({done});
    BookmarkManager::shared().bookmarks().insert("Marked", m_server.url("/marked.html").toString());

    DownloaderViewController* browser = openBrowser();
    ASSERT_TRUE(browser);

    // The failed row offers its choices.
    clickToolbar(browser, "list");
    ASSERT_TRUE(waitFor([&] { return browser->popover() && browser->popover()->isVisible(); }, 5000));
    auto* downloads = browser->downloadsViewController()->view()->findChild<QListWidget*>();
    // The downloads view is either the list widget itself or a view holding one.
    if (!downloads)
        downloads = qobject_cast<QListWidget*>(browser->downloadsViewController()->view());
    ASSERT_TRUE(downloads);
    // Clicking the failed row raises an alert titled with its file name and offering three
    // choices.
    click(rowWidget(downloads, 0));
    ASSERT_TRUE(waitFor([] { return !platform::AlertView::visibleAlerts().isEmpty(); }, 5000));
    EXPECT_EQ(visibleAlertTitles(), QStringList {"failed.bin"});
    platform::AlertView* alert = platform::AlertView::visibleAlerts().first();
    QStringList buttons;
    for (int index = 0; index < alert->numberOfButtons(); ++index)
        buttons.append(alert->buttonTitleAtIndex(index));
    EXPECT_EQ(buttons, (QStringList {"Ok", "Retry", "Resume"}));
    pressAlertButton("failed.bin", "Ok");

    // The finished row opens its file in its editor.
    if (!browser->popover() || !browser->popover()->isVisible())
        clickToolbar(browser, "list");
    // The list is reopened only if the alert hid it, so a popover that is still showing is not
    // clicked a second time.
    ASSERT_TRUE(waitFor([&] { return browser->popover() && browser->popover()->isVisible(); }, 5000));
    click(rowWidget(downloads, 1));
    ASSERT_TRUE(waitFor([&] { return qobject_cast<TextDocumentViewController*>(topScreen()); }, 10000));
    // Pops without animation back to the root, leaving the text viewer before the browser is shown
    // again.
    main->directoryNavigationController()->popToRootViewController(false);

    // A bookmark loads its page.
    places->downloaderClicked();
    clickToolbar(browser, "bookmark");
    ASSERT_TRUE(waitFor([&] { return browser->popover() && browser->popover()->isVisible(); }, 5000));
    auto* bookmarks = qobject_cast<QListWidget*>(browser->bookmarkViewController()->view());
    ASSERT_TRUE(bookmarks);
    click(rowWidget(bookmarks, 0));
    // The server's record of a request for the page is the proof that the bookmark loaded; the
    // default timeout applies.
    EXPECT_TRUE(waitFor([&] { return !m_server.requestsFor("/marked.html").isEmpty(); }));
}

// Alt+Left goes back a page, the keys sent to the window with the focus in
// the page or in the address field, as the toolbar's Back does.
TEST_F(BrowserListsInput, AltLeftGoesBackAPage)
{
    DownloaderViewController* browser = openBrowser();
    ASSERT_TRUE(browser);
    // Waits up to 20 s for the web view to show the given server path.
    const auto shows = [&](const QString& path) {
        return waitFor([&] { return browser->webView()->url() == m_server.url(path); }, 20000);
    };
    ASSERT_TRUE(shows("/"));
    // In each round the test goes to /marked.html and back, so the next round starts again at "/"
    // with Back disabled.
    for (const bool fromPage : {true, false}) {
        SCOPED_TRACE(fromPage ? "from the page" : "from the address field");
        // The next page, typed into the address field.
        QLineEdit* field = browser->urlTextField();
        click(field);
        ASSERT_TRUE(field->hasFocus());
        // Ctrl+A selects the current address so the typed URL replaces it rather than being
        // appended.
        key(Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, m_server.url("/marked.html").toString());
        key(Qt::Key_Return);
        ASSERT_TRUE(shows("/marked.html"));
        platform::BarButtonItem* back = nullptr;
        for (platform::BarButtonItem* item : browser->toolbarButtonItems())
            back = item->objectName() == "back" ? item : back;
        ASSERT_TRUE(back);
        // The toolbar's Back follows the history.
        ASSERT_TRUE(waitFor([&] { return back->isEnabled(); }, 10000));
        if (fromPage) {
            QWidget* page = browser->webView();
            ASSERT_TRUE(waitFor(
                [&] {
                    // The click is repeated inside the wait because focus may reach the page, or a
                    // child of it, only after a later click.
                    click(page);
                    QWidget* focused = QApplication::focusWidget();
                    return focused && (focused == page || page->isAncestorOf(focused));
                },
                10000));
        } else {
            click(field);
        }
        key(Qt::Key_Left, Qt::AltModifier);
        EXPECT_TRUE(shows("/")) << browser->webView()->url().toString().toStdString();
        // Back disabled again means the history is back at its first entry.
        EXPECT_TRUE(waitFor([&] { return !back->isEnabled(); }, 10000));
    }
}

TEST_F(BrowserListsInput, ProgressUpdatesLeaveTheListWhereTheUserScrolledIt)
{
    QList<DownloadItem> running;
    for (int i = 0; i < 40; ++i) {
        DownloadItem item = record(QStringLiteral("part%1.bin").arg(i), DownloadItem::Running);
        item.setBytesDownloaded(10 * i);
        running.append(item);
    }
    DownloadManager::shared().setDownloadList(running);
    DownloaderViewController* browser = openBrowser();
    ASSERT_TRUE(browser);
    clickToolbar(browser, "list");
    ASSERT_TRUE(waitFor([&] { return browser->popover() && browser->popover()->isVisible(); }, 5000));
    auto* table = qobject_cast<QListWidget*>(browser->downloadsViewController()->view());
    ASSERT_TRUE(table);
    QScrollBar* scroll = table->verticalScrollBar();
    // Forty rows must overflow the list for scrolling to mean anything.
    ASSERT_GT(scroll->maximum(), 0);

    // The user pages down with clicks on the scroll bar's track, and picks a row.
    for (int i = 0; i < 3; ++i)
        click(scroll, QPoint(scroll->width() / 2, scroll->height() - 30));
    const int scrolled = scroll->value();
    ASSERT_GT(scrolled, 0);
    // QPointer turns null if the row's widget is deleted, which the check after the reports relies
    // on.
    const QPointer<QWidget> firstCell = rowWidget(table, 0);

    // Reports keep coming while the user looks: the list stays, the bars fill.
    for (int report = 1; report <= 10; ++report) {
        for (int i = 0; i < running.size(); ++i)
            running[i].setBytesDownloaded(qMin<qint64>(1000, 10 * i + 50 * report));
        DownloadManager::shared().setDownloadList(running);
        platform::NotificationCenter::defaultCenter().post(
            DownloadManager::downloadsUpdatedNotification(), &DownloadManager::shared());
        // Events are processed after each post, so every report is handled separately rather than
        // merged into one.
        QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(scroll->value(), scrolled);
    EXPECT_TRUE(firstCell) << "the rows were made again";

    // The newest record heads the list: its bar shows its share, across the row.
    auto* bar = rowWidget(table, 0)->findChild<QProgressBar*>();
    ASSERT_TRUE(bar);
    // Row 0 shows the last record appended, which after ten reports holds 890 of 1000 bytes, so
    // the bar is expected at 890.
    EXPECT_EQ(bar->value(), 1000 * running.last().bytesDownloaded() / 1000);
    // The bar spans the row to within 60 px and must not run past the viewport's right edge.
    EXPECT_GE(bar->width(), table->viewport()->width() - 60);
    EXPECT_LE(bar->mapTo(table->viewport(), QPoint(bar->width(), 0)).x(), table->viewport()->width());
}

} // namespace
