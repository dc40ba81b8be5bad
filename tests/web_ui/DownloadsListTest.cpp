// The downloads list: order, icons and progress, the failed row's choices and
// deleting rows.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>

#include "core/Directory.h"
#include "foundation/Paths.h"
#include "foundation/StandardLocations.h"
#include "support/HttpFixtureServer.h"
#include "support/TestEnvironment.h"
#include "ui/AlertView.h"
#include "ui/Application.h"
#include "ui/NavigationController.h"
#include "ui/TableViewCell.h"
#include "ui/Window.h"
#include "web/DownloadManager.h"
#include "web/DownloadsViewController.h"

using testsupport::HttpFixtureServer;
using testsupport::waitFor;

namespace {

// Tests the downloads list in a 320×480 window against the shared DownloadManager, whose lists are
// either set directly from record or filled by real transfers from a fixture server. SetUp resets
// the shared Application and manager before building the window; TearDown drops the window before
// resetting them again and flushes deferred deletes. After each change to the manager's lists a
// test calls refresh, then reads rows through itemAt, cellAt and numberOfRowsInSection, section 0
// being the download list and section 1 the downloaded list. failedWithResumeData makes a real
// transfer fail midway and then serves the whole body; answerAlert selects row 0 and presses a
// button on the alert that follows.
class DownloadsListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::Application::shared().reset();
        DownloadManager::resetShared();
        m_list = new DownloadsViewController;
        m_window = std::make_unique<platform::Window>();
        m_window->resize(320, 480);
        m_window->setRootViewController(new platform::NavigationController(m_list));
        m_window->makeKeyAndVisible();
    }
    void TearDown() override
    {
        m_window.reset();
        DownloadManager::resetShared();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        platform::Application::shared().reset();
    }

    DownloadItem record(const QString& name, int status, qint64 done = 0, qint64 total = 0)
    {
        // Every record carries the message broken, so a failed row always has error text to show.
        DownloadItem item(m_server.url("/" + name).toString());
        item.setDownloadItemStatus(status);
        item.setBytesDownloaded(done);
        item.setBytesTotal(total);
        item.setErrorMessage("broken");
        return item;
    }
    QString imageOf(int section, int row) const
    {
        platform::TableViewCell* cell = m_list->cellAt(section, row);
        // Returns an empty string when the row has no cell.
        return cell ? cell->property("imageName").toString() : QString();
    }
    int barOf(int row) const
    {
        // The row must exist, since its cell is dereferenced; -1 means the cell has no progress
        // bar.
        auto* bar = m_list->cellAt(0, row)->findChild<QProgressBar*>();
        return bar ? bar->value() : -1;
    }
    // A failed record of a cut transfer that carries resume data.
    DownloadItem failedWithResumeData(const QString& path, const QByteArray& body)
    {
        HttpFixtureServer::Response cut;
        cut.body = body;
        cut.etag = "\"e\"";
        // For the 64 KiB bodies used here the connection drops after 32768 bytes, and the ETag
        // lets a resumed request match the same body.
        cut.cutAfter = body.size() / 2;
        m_server.setResponse(path, cut);
        DownloadManager::shared().queue(m_server.url(path).toString());
        EXPECT_TRUE(waitFor([] {
            const QList<DownloadItem> list = DownloadManager::shared().downloadList();
            return !list.isEmpty() && list.first().downloadItemStatus() == DownloadItem::Failed;
        }));
        HttpFixtureServer::Response whole;
        whole.body = body;
        whole.etag = "\"e\"";
        // From now on the full body is served, so a retry or resume can complete.
        m_server.setResponse(path, whole);
        // Later checks then see only requests made by the user's choice.
        m_server.clearRequests();
        // Makes row 0 show the failed item before an alert is opened on it.
        m_list->refresh();
        return DownloadManager::shared().downloadList().first();
    }
    bool answerAlert(const QString& button)
    {
        m_list->didSelectRow(0, 0);
        if (!waitFor([] { return !platform::AlertView::visibleAlerts().isEmpty(); }))
            return false;
        return platform::AlertView::visibleAlerts().first()->pressButton(button);
    }

    HttpFixtureServer m_server;
    std::unique_ptr<platform::Window> m_window;
    DownloadsViewController* m_list = nullptr;
};

TEST_F(DownloadsListTest, NewestFirstWithStatusIconsAndProgress)
{
    DownloadManager& manager = DownloadManager::shared();
    // Rows show newest first: C, added last, is row 0 and A is row 2.
    manager.setDownloadList({record("A.bin", DownloadItem::Running, 50, 100),
        record("B.bin", DownloadItem::Failed, 30, 120), record("C.bin", DownloadItem::Paused)});
    manager.setDownloadedList(
        {record("D.bin", DownloadItem::Finished), record("E.bin", DownloadItem::Finished)});
    m_list->refresh();
    ASSERT_EQ(m_list->numberOfRowsInSection(0), 3);
    EXPECT_EQ(m_list->itemAt(0, 0).filename(), "C.bin");
    EXPECT_EQ(m_list->itemAt(0, 2).filename(), "A.bin");
    EXPECT_EQ(m_list->itemAt(1, 0).filename(), "E.bin");
    EXPECT_EQ(imageOf(0, 0), "pauseFileIcon");
    EXPECT_EQ(imageOf(0, 1), "errorIcon");
    EXPECT_EQ(imageOf(0, 2), "downloadIcon");
    EXPECT_EQ(imageOf(1, 0), "blankIcon");
    // Bars run from 0 to 1000: 50 of 100 gives 500 and 30 of 120 gives 250.
    EXPECT_EQ(barOf(0), 0); // no total yet: an empty bar
    EXPECT_EQ(barOf(1), 250); // a failed row keeps its last progress
    EXPECT_EQ(barOf(2), 500);
    EXPECT_EQ(m_list->cellAt(0, 2)->detailTextLabel()->text(), m_server.url("/A.bin").toString());

    // While a row is being edited, updates leave the table alone.
    m_list->setEditing(true, false);
    // The emptied list must not reach the table while it is being edited; refresh after editing
    // ends clears it.
    manager.setDownloadList({});
    m_list->refresh();
    EXPECT_TRUE(m_list->cellAt(0, 2));
    m_list->setEditing(false, false);
    m_list->refresh();
    EXPECT_FALSE(m_list->cellAt(0, 0));
}

TEST_F(DownloadsListTest, FailedRowChoices)
{
    const QByteArray body(64 * 1024, 'x');
    const struct
    {
        QString button;
        bool finishes;
        bool ranged;
    } cases[] = {{"Ok", false, false}, {"Resume", true, true}, {"Retry", true, false}};
    // The downloaded list grows across iterations, so each finished case waits for one more entry
    // than before.
    int finished = 0;
    for (const auto& c : cases) {
        const QString path = "/" + c.button + ".bin";
        failedWithResumeData(path, body);
        ASSERT_TRUE(answerAlert(c.button)) << c.button.toStdString();
        if (!c.finishes) {
            // Leaves time for a request to arrive before checking that none did.
            waitFor([] { return false; }, 300);
            EXPECT_EQ(
                DownloadManager::shared().downloadList().first().downloadItemStatus(), DownloadItem::Failed);
            EXPECT_TRUE(m_server.requestsFor(path).isEmpty());
            // Removes the still-failed item so the next case's failure becomes row 0.
            DownloadManager::shared().cancelDownloadItem(DownloadManager::shared().downloadList().first());
            continue;
        }
        ASSERT_TRUE(waitFor([&] {
            return DownloadManager::shared().downloadedList().size() == finished + 1;
        })) << c.button.toStdString();
        ++finished;
        EXPECT_EQ(!m_server.requestsFor(path).value(0).header("range").isEmpty(), c.ranged)
            << c.button.toStdString();
        // The saved file is named after the request path, joined to the downloads folder.
        QFile file(Directory::downloadsDirectory() + path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), body);
    }
}

// A download that failed for want of disk space keeps its partial file only
// while the user may resume it: its row offers to remove it, and "Delete"
// takes the record and the partial file; other failed rows offer no such thing.
TEST_F(DownloadsListTest, AFailureForSpaceOffersToRemoveThePartialFile)
{
    const QByteArray body(64 * 1024, 'x');
    DownloadItem failed = failedWithResumeData("/full.bin", body);
    const QString sessionFolder
        = platform::Paths::join(platform::StandardLocations::dataFolder(), "backgroundSession");
    // The cut transfer leaves exactly one file in the backgroundSession folder.
    ASSERT_EQ(QDir(sessionFolder).entryList(QDir::Files).size(), 1);
    // First with the flag off, where Ok closes the alert; then on, where Delete removes the record
    // and that file.
    for (const bool forSpace : {false, true}) {
        failed.setFailedForSpace(forSpace);
        DownloadManager::shared().setDownloadList({failed});
        m_list->refresh();
        m_list->didSelectRow(0, 0);
        ASSERT_TRUE(waitFor([] { return !platform::AlertView::visibleAlerts().isEmpty(); }));
        platform::AlertView* alert = platform::AlertView::visibleAlerts().first();
        QStringList titles;
        for (int i = 0; i < alert->numberOfButtons(); ++i)
            titles.append(alert->buttonTitleAtIndex(i));
        EXPECT_EQ(titles.contains("Delete"), forSpace) << titles.join(", ").toStdString();
        ASSERT_TRUE(alert->pressButton(forSpace ? "Delete" : "Ok"));
        ASSERT_TRUE(waitFor([] { return platform::AlertView::visibleAlerts().isEmpty(); }));
    }
    EXPECT_TRUE(DownloadManager::shared().downloadList().isEmpty());
    EXPECT_TRUE(waitFor([&] { return QDir(sessionFolder).entryList(QDir::Files).isEmpty(); }));
    // Neither answer may start a new request.
    EXPECT_TRUE(m_server.requestsFor("/full.bin").isEmpty());
}

TEST_F(DownloadsListTest, DeletingRows)
{
    const QString folder = Directory::downloadsDirectory();
    DownloadItem link = record("link.txt", DownloadItem::Finished);
    DownloadItem mine = record("own.txt", DownloadItem::Finished);
    // A copy of mine with the same address but another file name.
    DownloadItem twin = mine;
    twin.setFilename("twin.txt"); // same address, other file
    DownloadItem escape = record("escape.txt", DownloadItem::Finished);
    const QString outside = testsupport::tempFolder() + "/keep.txt";
    escape.setDestinationUrlString(QUrl::fromLocalFile(outside).toString());
    QFile keep(outside);
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.write("keep");
    keep.close();
    ASSERT_TRUE(QFile::link(outside, folder + "/link.txt"));
    QFile own(folder + "/own.txt");
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.close();

    // Shown newest first as escape, twin, mine, link. Deleting row 0 removes escape; the rows
    // become twin, mine, link, row 1 is mine and its twin goes with it, leaving link alone at row
    // 0.
    DownloadManager::shared().setDownloadedList({link, mine, twin, escape});
    m_list->refresh();

    m_list->commitDelete(1, 0); // escape: a destination outside the folder is never removed
    EXPECT_TRUE(QFile::exists(outside));
    m_list->commitDelete(1, 1); // own.txt, and its twin record with it
    EXPECT_FALSE(QFile::exists(folder + "/own.txt"));
    EXPECT_EQ(DownloadManager::shared().downloadedList().size(), 1);
    m_list->commitDelete(1, 0); // the symlink goes, what it points to stays
    EXPECT_FALSE(QFileInfo::exists(folder + "/link.txt") || QFileInfo(folder + "/link.txt").isSymLink());
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_TRUE(DownloadManager::shared().downloadedList().isEmpty());

    // A running download stops and never shows up as finished.
    HttpFixtureServer::Response slow;
    slow.body = QByteArray(64 * 1024, 's');
    // 1024 bytes every 50 ms spreads the 64 KiB over about 3.2 s, so the transfer is still running
    // when its row is deleted.
    slow.paceBytes = 1024;
    slow.paceMs = 50;
    m_server.setResponse("/slow.bin", slow);
    DownloadManager::shared().queue(m_server.url("/slow.bin").toString());
    m_list->refresh();
    m_list->commitDelete(0, 0);
    EXPECT_EQ(m_list->numberOfRowsInSection(0), 0);
    // Waits long enough that a transfer still running would have had the chance to finish.
    waitFor([] { return false; }, 300);
    EXPECT_TRUE(DownloadManager::shared().downloadedList().isEmpty());
}

} // namespace
