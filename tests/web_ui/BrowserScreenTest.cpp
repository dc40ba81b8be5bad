// The browser, the downloads list and the bookmark list on screen (offscreen),
// against pages and files of a loopback server.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "core/Configuration.h"
#include "core/Directory.h"
#include "foundation/UserDefaults.h"
#include "support/HttpFixtureServer.h"
#include "support/TestEnvironment.h"
#include "ui/ActionSheet.h"
#include "ui/AlertView.h"
#include "ui/Application.h"
#include "ui/BarButtonItem.h"
#include "ui/Device.h"
#include "ui/NavigationController.h"
#include "ui/TableViewCell.h"
#include "ui/Toolbar.h"
#include "ui/Window.h"
#include "web/BookmarkManager.h"
#include "web/BookmarkViewController.h"
#include "web/DownloadManager.h"
#include "web/DownloaderViewController.h"
#include "web/DownloadsViewController.h"

using testsupport::HttpFixtureServer;
using testsupport::waitFor;

namespace {

// Drives a browser screen offscreen against a loopback fixture server and checks long-press
// sheets, downloads the engine or a sheet starts, the one-time site warning, the address field,
// toolbar and screenshot pixels, bookmarks and the list popovers. SetUp resets the shared
// Application and DownloadManager, points the rootUrl default at the server root and registers
// every route; each test then calls openBrowser, which waits for that first page. Loads, script
// results, sheets and alerts all arrive on later event-loop turns, so every check polls with
// waitFor. TearDown drops the window before resetting the shared objects and flushes deferred
// deletes.
constexpr int kLoadTimeoutMs = 120000; // the engine's first start is slow on a loaded machine

QByteArray pngImage()
{
    // The same function builds both the served /img.png and the expected bytes, so a saved image
    // can be compared byte for byte with a fresh call.
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

HttpFixtureServer::Response page(const QByteArray& html)
{
    HttpFixtureServer::Response response;
    // Only the content type and body are set; status and headers keep Response's defaults.
    response.contentType = "text/html; charset=utf-8";
    response.body = html;
    return response;
}

// The title's entities decode to Tom & "Jerry" <3, the key the bookmark test expects. Absolute
// placement fixes the points the tests press: text covers y 10–40, the file link y 60–90 and the
// linked 64-pixel image y 110–174, so (20, 20), (20, 70) and (20, 130) hit each in turn. The red
// body with zero margin is what the screenshot samples.
const QByteArray kFixturePage = R"(<html><head><title>Tom &amp; "Jerry" &lt;3</title>
<style>body{margin:0;background:#ff0000} .at{position:absolute;display:block;margin:0}</style></head><body>
<p class="at" style="left:10px;top:10px;width:200px;height:30px">Plain text</p>
<a class="at" href="/file.bin" style="left:10px;top:60px;width:200px;height:30px">A link</a>
<a class="at" href="/page2.html" style="left:10px;top:110px"><img src="/img.png" width="64" height="64"></a>
</body></html>)";

class BrowserScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each test starts from freshly reset shared objects so nothing an earlier test left
        // behind is seen.
        platform::Application::shared().reset();
        // The browser's first page comes from this default, so openBrowser loads the fixture root.
        platform::UserDefaults::standard().setValue("rootUrl", m_server.url("/").toString());
        DownloadManager::resetShared();
        m_server.setResponse("/", page(kFixturePage));
        HttpFixtureServer::Response image;
        image.contentType = "image/png";
        image.body = pngImage();
        m_server.setResponse("/img.png", image);
        HttpFixtureServer::Response file;
        // No content type is set here; the body is the text the link tests read back from disk.
        file.body = "file body";
        m_server.setResponse("/file.bin", file);
        m_server.setResponse("/page2.html", page("<html><body>two</body></html>"));
    }

    void TearDown() override
    {
        // The window goes first so the browser and its web view are gone before the shared manager
        // they use is reset; the flush then runs any deleteLater queued by that destruction.
        m_window.reset();
        DownloadManager::resetShared();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        platform::Application::shared().reset();
        // Clears the Phone idiom the bookmark test sets, so later tests get the default idiom.
        platform::Device::setIdiom(std::nullopt);
    }

    // A browser on screen with its first page loaded.
    DownloaderViewController* openBrowser()
    {
        // A new controller on each call; the restart test resets the window before calling again.
        m_browser = new DownloaderViewController;
        m_navigation = new platform::NavigationController(m_browser);
        m_window = std::make_unique<platform::Window>();
        // Large enough that the page point (400, 300) sampled by the screenshot test lies inside
        // the view.
        m_window->resize(900, 700);
        m_window->setRootViewController(m_navigation);
        m_window->makeKeyAndVisible();
        waitForLoad();
        return m_browser;
    }

    // Waits until no page loads; given an address, until that page has loaded
    // (the engine reports a load's start later, so the previous page may
    // still look loaded right after the call).
    void waitForLoad(const QUrl& address = {})
    {
        QWebEngineView* engine = m_browser->webView()->engineView();
        EXPECT_TRUE(waitFor(
            [&] {
                // Before the first load starts the view is not loading and its url is empty, so
                // the url checks keep the wait from ending before anything has loaded.
                return !m_browser->webView()->isLoading() && engine->url().isValid()
                    && !engine->url().isEmpty() && (address.isEmpty() || engine->url() == address);
            },
            kLoadTimeoutMs));
        // An always-false predicate just pumps events for 100 ms.
        waitFor([] { return false; }, 100); // the field text follows on the next turn
    }

    QVariant evaluate(const QString& script)
    {
        QVariant result;
        bool done = false;
        // runJavaScript is asynchronous; the callback fills the locals and the wait below pumps
        // events until it has run, up to 20 s, returning an invalid QVariant if it never does.
        m_browser->webView()->engineView()->page()->runJavaScript(script, [&](const QVariant& value) {
            result = value;
            done = true;
        });
        EXPECT_TRUE(waitFor([&] { return done; }, 20000));
        return result;
    }

    QStringList sheetTitles()
    {
        QStringList titles;
        for (platform::ActionSheet* sheet : platform::ActionSheet::visibleSheets())
            titles.append(sheet->title());
        return titles;
    }

    // The sheets a long press at a page point shows, in turn; each is cancelled.
    QStringList sheetsAt(const QPointF& point)
    {
        bool answered = false;
        // The callback only confirms the point was examined; the sheets show afterwards.
        m_browser->openContextualMenuAt(point, [&] { answered = true; });
        EXPECT_TRUE(waitFor([&] { return answered; }, 20000));
        QStringList shown;
        // Cancelling the front sheet lets the next one show, which is how the link-then-image
        // order is read; the loop ends once no sheet appears within 500 ms, so a point over plain
        // text yields an empty list.
        while (waitFor([&] { return !platform::ActionSheet::visibleSheets().isEmpty(); }, 500)) {
            platform::ActionSheet* sheet = platform::ActionSheet::visibleSheets().first();
            shown.append(sheet->title());
            sheet->pressButton("Cancel");
        }
        return shown;
    }

    bool pressSheetButton(const QString& title, const QString& button)
    {
        // Waits the default time for a sheet with that title, returning false if it never shows;
        // otherwise the result is whatever pressButton returns.
        if (!waitFor([&] { return sheetTitles().contains(title); }))
            return false;
        for (platform::ActionSheet* sheet : platform::ActionSheet::visibleSheets()) {
            if (sheet->title() == title)
                return sheet->pressButton(button);
        }
        return false;
    }

    QString downloaded(const QString& name) const
    {
        return Directory::downloadsDirectory() + QLatin1Char('/') + name;
    }

    // Declared first so it is destroyed last, after the window whose pages and downloads still
    // talk to it.
    HttpFixtureServer m_server;
    std::unique_ptr<platform::Window> m_window;
    platform::NavigationController* m_navigation = nullptr;
    DownloaderViewController* m_browser = nullptr;
};

TEST_F(BrowserScreenTest, LongPressOffersTheLinkAndTheImageUnderThePoint)
{
    openBrowser();
    // Plain text offers no sheet at all.
    EXPECT_TRUE(sheetsAt({20, 20}).isEmpty());
    EXPECT_EQ(sheetsAt({20, 70}), QStringList {m_server.url("/file.bin").toString()});
    // An image inside a link: the link's sheet first, then the image's.
    EXPECT_EQ(sheetsAt({20, 130}),
        (QStringList {m_server.url("/page2.html").toString(), m_server.url("/img.png").toString()}));

    // Each sheet downloads its own address.
    m_browser->openContextualMenuAt({20, 130});
    // The link's sheet comes first and must be cancelled before the image's sheet can be answered.
    ASSERT_TRUE(pressSheetButton(m_server.url("/page2.html").toString(), "Cancel"));
    ASSERT_TRUE(pressSheetButton(m_server.url("/img.png").toString(), "Save Image"));
    // Exactly one finished download shows the cancelled link sheet started nothing.
    ASSERT_TRUE(waitFor([] { return DownloadManager::shared().downloadedList().size() == 1; }));
    QFile image(downloaded("img.png"));
    ASSERT_TRUE(image.open(QIODevice::ReadOnly));
    EXPECT_EQ(image.readAll(), pngImage());
}

// A link that the page's own session cookie opens downloads with that cookie
// and with the page as Referer, as the page would fetch it.
TEST_F(BrowserScreenTest, ALinkDownloadsWithThePagesCookieAndReferer)
{
    HttpFixtureServer::Response withCookie = page(kFixturePage);
    withCookie.headers.append(
        qMakePair(QByteArray("Set-Cookie"), QByteArray("session=s3cr3t; Path=/; HttpOnly")));
    m_server.setResponse("/", withCookie);
    m_server.setHandler("/file.bin", [](const HttpFixtureServer::Request& request) {
        HttpFixtureServer::Response response;
        // Without the cookie the file is refused, so a finished download proves the cookie was
        // sent.
        if (!request.header("cookie").contains("session=s3cr3t")) {
            response.status = 403;
            response.body = "Forbidden";
            return response;
        }
        response.body = "file body";
        return response;
    });
    openBrowser();
    m_browser->openContextualMenuAt({20, 70});
    ASSERT_TRUE(pressSheetButton(m_server.url("/file.bin").toString(), "Download"));
    ASSERT_TRUE(waitFor([] {
        const DownloadManager::State state = DownloadManager::shared().state();
        // The wait also ends on a failed item, so the assertion below prints its error message
        // instead of timing out silently.
        return state.downloadedList.size() == 1
            || (!state.downloadList.isEmpty()
                && state.downloadList.first().downloadItemStatus() == DownloadItem::Failed);
    }));
    ASSERT_EQ(DownloadManager::shared().downloadedList().size(), 1)
        << DownloadManager::shared().downloadList().value(0).errorMessage().toStdString();
    QFile file(downloaded("file.bin"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "file body");
    // The Referer must be the encoded root address of the page the link sits on.
    EXPECT_EQ(m_server.requestsFor("/file.bin").last().header("referer"), m_server.url("/").toEncoded());
}

TEST_F(BrowserScreenTest, ARightClickOrAOneSecondPressOpensTheSheetInsteadOfTheEnginesMenu)
{
    openBrowser();
    // QWebEngineView takes mouse input through its focus proxy, so events go there rather than to
    // the view.
    QWidget* input = m_browser->webView()->engineView()->focusProxy();
    ASSERT_TRUE(input);
    const QPoint onLink
        = input->mapFromGlobal(m_browser->webView()->engineView()->mapToGlobal(QPoint(20, 70)));
    QTest::mouseClick(input, Qt::RightButton, {}, onLink);
    ASSERT_TRUE(waitFor([&] { return !sheetTitles().isEmpty(); }, 20000));
    EXPECT_EQ(sheetTitles(), QStringList {m_server.url("/file.bin").toString()});
    platform::ActionSheet::visibleSheets().first()->pressButton("Cancel");
    ASSERT_TRUE(waitFor([&] { return sheetTitles().isEmpty(); }));

    QTest::mousePress(input, Qt::LeftButton, {}, onLink);
    // The sheet must appear while the button is still held, from the long press alone, before the
    // release below.
    ASSERT_TRUE(waitFor([&] { return !sheetTitles().isEmpty(); }, 20000));
    QTest::mouseRelease(input, Qt::LeftButton, {}, onLink);
    EXPECT_EQ(sheetTitles(), QStringList {m_server.url("/file.bin").toString()});
    platform::ActionSheet::visibleSheets().first()->pressButton("Cancel");
}

TEST_F(BrowserScreenTest, ADownloadTheEngineStartsWaitsForTheUsersChoice)
{
    HttpFixtureServer::Response attachment;
    attachment.body = "attached bytes";
    // The attachment disposition makes the engine hand the navigation over as a download instead
    // of showing it.
    attachment.headers.append(
        qMakePair(QByteArray("Content-Disposition"), QByteArray("attachment; filename=\"attach.bin\"")));
    m_server.setResponse("/attach.bin", attachment);
    openBrowser();
    // Navigating from script starts the engine's download; the trailing 1 gives the script a plain
    // result.
    evaluate("location.href = '/attach.bin'; 1");
    ASSERT_TRUE(pressSheetButton(m_server.url("/attach.bin").toString(), "Download"));
    ASSERT_TRUE(waitFor([] { return DownloadManager::shared().downloadedList().size() == 1; }));
    QFile file(downloaded("attach.bin"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "attached bytes");
    // A single entry shows the engine wrote no file of its own beside the one the chosen Download
    // saved.
    EXPECT_EQ(QDir(Directory::downloadsDirectory()).entryList(QDir::Files), QStringList {"attach.bin"});
}

TEST_F(BrowserScreenTest, TheVideoSiteWarningShowsOnceAcrossRestarts)
{
    // Makes the fixture server's host count as the warned-about site, so the first page triggers
    // the alert.
    platform::UserDefaults::standard().setValue("videoSiteHost", "127.0.0.1");
    openBrowser();
    ASSERT_TRUE(waitFor([] { return !platform::AlertView::visibleAlerts().isEmpty(); }));
    EXPECT_EQ(platform::AlertView::visibleAlerts().first()->title(), "Youtube");
    platform::AlertView::visibleAlerts().first()->pressButton("Ok");
    EXPECT_TRUE(Configuration::current().shownYoutubeWarning());

    // Dropping the window and opening a new browser stands in for a restart; the flag stored by
    // the first answer keeps the alert away on the first load and on a second navigation.
    m_window.reset();
    openBrowser();
    m_browser->loadPage(m_server.url("/page2.html").toString());
    waitForLoad(m_server.url("/page2.html"));
    EXPECT_TRUE(platform::AlertView::visibleAlerts().isEmpty());
}

TEST_F(BrowserScreenTest, FieldToolbarAndScreenshot)
{
    openBrowser();
    // The engine's launch page shows the engine's display text (empty here).
    EXPECT_EQ(m_browser->urlTextField()->text(), "");
    m_browser->loadPage(m_server.url("/page2.html").toString());
    waitForLoad(m_server.url("/page2.html"));
    const QString field = m_server.url("/page2.html").toString().mid(7);
    EXPECT_TRUE(waitFor([&] { return m_browser->urlTextField()->text() == field; }))
        << m_browser->urlTextField()->text().toStdString();
    EXPECT_TRUE(m_browser->progressView()->isHidden());

    QStringList names;
    for (platform::BarButtonItem* item : m_browser->toolbarButtonItems())
        names.append(item->objectName());
    EXPECT_EQ(names, (QStringList {"back", "forward", "download", "bookmark", "add", "list"}));
    EXPECT_EQ(m_browser->filesButtonImageName(), "list");
    // None of these paths has a route; queueing three addresses is what turns the files icon from
    // list to list3.
    for (const char* path : {"/gone1.bin", "/gone2.bin", "/gone3.bin"})
        DownloadManager::shared().queue(m_server.url(path).toString());
    ASSERT_TRUE(waitFor([&] { return m_browser->filesButtonImageName() == "list3"; }));

    m_browser->backClicked();
    waitForLoad(m_server.url("/"));
    ASSERT_TRUE(waitFor([&] { return m_browser->webView()->url() == m_server.url("/"); }));
    // Below every placed element, so only the red body shows there.
    const QPoint pageArea = m_browser->webView()->mapTo(m_window.get(), QPoint(400, 300));
    const QPoint barArea
        = m_browser->toolBar()->mapTo(m_window.get(), QPoint(m_browser->toolBar()->width() / 2 + 30, 40));
    // The engine paints the page some frames after it has loaded.
    QImage shot;
    // Grabs repeatedly until the page area turns red, keeping the last shot so the checks below
    // report what was actually painted.
    waitFor([&] {
        shot = m_window->grab().toImage();
        return shot.pixelColor(pageArea) == QColor(Qt::red);
    });
    EXPECT_EQ(shot.pixelColor(pageArea), QColor(Qt::red)) << shot.pixelColor(pageArea).name().toStdString();
    EXPECT_EQ(shot.pixelColor(barArea), QColor(Qt::black)) << shot.pixelColor(barArea).name().toStdString();
}

TEST_F(BrowserScreenTest, BookmarksOfHostileTitlesRoundTripAndListRows)
{
    // Starts from no bookmarks so the row counts below are exact.
    BookmarkManager::shared().bookmarks().clear();
    openBrowser();
    // Bookmarks the current page under its title, which the engine has decoded from the entities.
    m_browser->addClicked();
    ASSERT_TRUE(waitFor([] { return !platform::AlertView::visibleAlerts().isEmpty(); }));
    EXPECT_EQ(platform::AlertView::visibleAlerts().first()->title(), "Bookmark Added");
    platform::AlertView::visibleAlerts().first()->pressButton("Ok");
    const QString title = QStringLiteral("Tom & \"Jerry\" <3");
    EXPECT_EQ(BookmarkManager::shared().bookmarks().value(title), m_server.url("/").toString());
    // Re-reading from storage and finding the same entry shows the quotes, ampersand and angle
    // bracket survive being stored and parsed.
    BookmarkManager::shared().load();
    EXPECT_EQ(BookmarkManager::shared().bookmarks().value(title), m_server.url("/").toString());

    BookmarkViewController* list = m_browser->bookmarkViewController();
    // Forces the controller's view to load before reloadData touches its table.
    list->view();
    list->reloadData();
    EXPECT_FALSE(list->hasAddRow()); // the tablet layout adds with the toolbar button
    EXPECT_EQ(list->bookmarkTableView()->count(), 1);
    list->commitDelete(0);
    EXPECT_TRUE(BookmarkManager::shared().bookmarks().isEmpty());
    // After the only bookmark is deleted the stored value is the empty element.
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey("Bookmarks"), "<Bookmarks></Bookmarks>");

    platform::Device::setIdiom(platform::Device::Idiom::Phone);
    list->reloadData();
    // The Phone idiom shows the add row even with no bookmarks.
    EXPECT_EQ(list->bookmarkTableView()->count(), 1); // "Add Bookmark"
    // Adds the current page again through the add row.
    list->commitInsert();
    EXPECT_EQ(BookmarkManager::shared().bookmarks().size(), 1);
}

TEST_F(BrowserScreenTest, ListPopoverOpensAndClosesFromItsButton)
{
    openBrowser();
    platform::BarButtonItem* listButton = m_browser->toolbarButtonItems().last();
    // Opening and closing go through the same button; a second click on it closes the open
    // popover.
    m_browser->downloadsClicked(listButton);
    ASSERT_TRUE(m_browser->popover());
    EXPECT_TRUE(m_browser->downloadsViewController()->isVisible());
    m_browser->downloadsClicked(listButton);
    EXPECT_TRUE(waitFor([&] { return !m_browser->popover(); }));
    EXPECT_FALSE(m_browser->downloadsViewController()->isVisible());
    m_browser->bookmarkClicked(listButton);
    EXPECT_TRUE(m_browser->bookmarkViewController()->isVisible());
    // After an outside close the browser must drop its popover, or the next click would not reopen
    // it.
    m_browser->popover()->close(); // a click outside
    EXPECT_TRUE(waitFor([&] { return !m_browser->popover(); }));
    m_browser->bookmarkClicked(listButton);
    EXPECT_TRUE(m_browser->popover());
}

} // namespace
