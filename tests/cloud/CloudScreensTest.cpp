/*
 * Runs the same screen tests against each of Dropbox, SkyDrive and Box, one suite instance per
 * service. The fixture fills a local remote tree, starts a FakeCloudServer for the current service
 * and signs in all three clients before each test. showRoot() and pageFor() build a service's
 * browser or file page the way the app does, and listOf() and names() read what a browser lists.
 * The tests cover drilling down and deleting, downloading into the documents folder with its
 * overwrite question and failure handling, cancelling by closing the page, unusual remote names,
 * empty files and listings cut at a bound.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScopeGuard>

#include "cloud/BoxFilePropertyViewController.h"
#include "cloud/BoxFolderViewController.h"
#include "cloud/CloudListView.h"
#include "cloud/DropBoxFileTableViewController.h"
#include "cloud/DropBoxViewController.h"
#include "cloud/SkyDriveFileViewController.h"
#include "cloud/SkyDriveViewController.h"
#include "core/Configuration.h"
#include "core/Localization.h"
#include "net/OAuthLoopbackFlow.h"
#include "services/BoxClient.h"
#include "services/CloudItem.h"
#include "services/DropboxSession.h"
#include "services/LiveClient.h"
#include "support/Alerts.h"
#include "support/FakeCloudServer.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "ui/AlertView.h"
#include "ui/Application.h"
#include "ui/NavigationController.h"
#include "ui/Window.h"

using namespace platform;
using testsupport::alertTitled;
using testsupport::dismissAlerts;
using testsupport::FakeCloudServer;
using testsupport::waitFor;
using testsupport::writeFile;
using Service = FakeCloudServer::Service;

namespace {

// Every file below a folder (hidden ones too), relative to it.
QStringList filesBelow(const QString& folder)
{
    QStringList files;
    // Hidden and System are included so that dot files and partial files show up as well; an empty
    // or missing folder yields an empty list.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    // Sorting makes the result comparable with a literal list whatever order the iterator walks
    // in.
    files.sort();
    return files;
}

// One service's stand-in with its clients pointed at it and signed in, and
// a window with a navigation controller for the screens.
class CloudScreens : public ::testing::TestWithParam<Service>
{
protected:
    void SetUp() override
    {
        Application::shared().reset();
        root = testsupport::tempFolder() + QStringLiteral("/remote");
        // The root lists Photos and a.txt; Photos lists 2013 and b.txt. That gives two names at
        // each level, which the tests below expect.
        writeFile(root + QStringLiteral("/a.txt"), "alpha");
        writeFile(root + QStringLiteral("/Photos/b.txt"), "beta");
        QDir().mkpath(root + QStringLiteral("/Photos/2013"));
        documents = testsupport::documentsFolder();
        QDir().mkpath(documents);
        server = std::make_unique<FakeCloudServer>(GetParam(), root);
        server->configureClientSettings();
        server->addAccessToken(QStringLiteral("token"));
        // All three clients are signed in whatever the parameter is, so each test only has to pick
        // its screens.
        dropbox = std::make_unique<DropboxSession>(
            QStringLiteral("key"), QStringLiteral("secret"), DropboxSession::Root::Dropbox);
        dropbox->setAccessToken(QStringLiteral("token"));
        DropboxSession::setSharedSession(dropbox.get());
        BoxOAuth2Session& box = BoxClient::shared().oauth2Session();
        box.setClientID(QStringLiteral("id"), QStringLiteral("secret"));
        box.setAccessToken(QStringLiteral("token"));
        box.setAccessTokenExpiration(QDateTime::currentDateTimeUtc().addSecs(3600));
        live = std::make_unique<LiveClient>(
            QStringLiteral("0000000040000000"), QStringList {QStringLiteral("wl.signin")});
        live->session().setAccessToken(QStringLiteral("token"));
        // The window is deleted in TearDown after the alerts are dismissed, and before the shared
        // Dropbox session is cleared.
        window = new Window;
        window->resize(800, 600);
    }

    void TearDown() override
    {
        // Alerts left open by a failed assertion are closed first, so they do not reach the next
        // test.
        dismissAlerts();
        delete window;
        DropboxSession::setSharedSession(nullptr);
        BoxOAuth2Session& box = BoxClient::shared().oauth2Session();
        box.setClientID(QString(), QString());
        box.setAccessToken(QString());
        Application::shared().reset();
    }

    // The root browser of the service, shown.
    ViewController* showRoot()
    {
        // The switch covers all three services, so browser is set before it is wrapped in the
        // navigation controller.
        ViewController* browser = nullptr;
        switch (GetParam()) {
        case Service::Dropbox: {
            auto* screen = new DropBoxViewController;
            screen->setCurrentPath(QStringLiteral("/"));
            browser = screen;
            break;
        }
        case Service::SkyDrive: {
            auto* screen = new SkyDriveViewController;
            screen->setLiveClient(live.get());
            // SkyDrive's root is a path into the live client's folders rather than "/" or a folder
            // ID.
            screen->setCurrentPath(QStringLiteral("me/skydrive/my_documents"));
            browser = screen;
            break;
        }
        case Service::Box: {
            auto* screen = new BoxFolderViewController;
            // Box's root is folder ID "0"; the folder name given here becomes the title "Box" that
            // the first test checks.
            screen->setFolderID(QStringLiteral("0"));
            screen->setFolderName(QStringLiteral("Box"));
            browser = screen;
            break;
        }
        }
        navigation = new NavigationController(browser);
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        return browser;
    }

    static CloudListView* listOf(ViewController* browser)
    {
        // A Dropbox screen holds its list in an inner table controller; anything that is neither
        // Dropbox nor SkyDrive is taken as a Box browser.
        if (auto* dropboxScreen = qobject_cast<DropBoxViewController*>(browser))
            return dropboxScreen->dropboxTableViewController()->listView();
        if (auto* skyDrive = qobject_cast<SkyDriveViewController*>(browser))
            return skyDrive->listView();
        return qobject_cast<BoxFolderViewController*>(browser)->listView();
    }

    static QStringList names(ViewController* browser)
    {
        QStringList list;
        // Names come out in model order, which the tests expect to be folders before files, e.g.
        // Photos before a.txt.
        for (const CloudItem& item : listOf(browser)->model()->items())
            list << item.name;
        return list;
    }

    // The file page of a remote item, as its browser makes it.
    CloudFilePageViewController* pageFor(const CloudItem& item)
    {
        // Each service's page takes different input: Dropbox the whole item, SkyDrive the item
        // plus the live client, Box only the ID and name.
        switch (GetParam()) {
        case Service::Dropbox: {
            auto* page = new DropBoxFileTableViewController;
            page->setMetadata(item);
            return page;
        }
        case Service::SkyDrive: {
            auto* page = new SkyDriveFileViewController;
            page->setFileJSON(item);
            page->setLiveClient(live.get());
            return page;
        }
        case Service::Box: {
            auto* page = new BoxFilePropertyViewController;
            page->setFileID(item.id);
            page->setFileName(item.name);
            return page;
        }
        }
        // Reached only for a value outside the three services.
        return nullptr;
    }

    CloudItem remoteFile(const QString& relative) const
    {
        CloudItem item;
        // For "Photos/b.txt" this gives the name "b.txt", the path "/Photos/b.txt" and the ID the
        // server has given that path.
        item.name = QFileInfo(relative).fileName();
        item.path = u'/' + relative;
        item.id = server->idForPath(relative);
        item.type = QStringLiteral("file");
        return item;
    }

    // Taps "Download" and waits for the download to end.
    void downloadWith(CloudFilePageViewController* page)
    {
        // Row 1 of section 0 is the Download row; the wait ends when the page's isUploading()
        // turns false, whether the download worked or failed.
        page->tableViewDidSelectRow(1, 0);
        EXPECT_TRUE(waitFor([page] { return !page->isUploading(); }));
    }

    QString root;
    QString documents;
    std::unique_ptr<FakeCloudServer> server;
    std::unique_ptr<DropboxSession> dropbox;
    std::unique_ptr<LiveClient> live;
    Window* window = nullptr;
    NavigationController* navigation = nullptr;
};

TEST_P(CloudScreens, BrowsersListDrillDownAndDelete)
{
    ViewController* browser = showRoot();
    // Only the Dropbox root title is localized; the other two titles are fixed strings.
    const QString rootTitle = GetParam() == Service::Dropbox ? localized("DropBox")
        : GetParam() == Service::SkyDrive                    ? QStringLiteral("SkyDrive")
                                                             : QStringLiteral("Box");
    EXPECT_EQ(browser->title(), rootTitle);
    ASSERT_TRUE(waitFor([&] { return names(browser).size() == 2; }))
        << names(browser).join(u',').toStdString();
    EXPECT_EQ(names(browser), (QStringList {QStringLiteral("Photos"), QStringLiteral("a.txt")}));
    EXPECT_FALSE(listOf(browser)->spinner()->isAnimating());

    // Into the folder: a new screen titled by the folder's name.
    emit listOf(browser)->itemTapped(0);
    ASSERT_EQ(navigation->viewControllers().size(), 2);
    ViewController* folder = navigation->viewControllers().last();
    EXPECT_EQ(folder->title(), QStringLiteral("Photos"));
    ASSERT_TRUE(waitFor([&] { return names(folder).size() == 2; }));
    EXPECT_EQ(names(folder), (QStringList {QStringLiteral("2013"), QStringLiteral("b.txt")}));
    // A Dropbox folder keeps its path with a trailing slash.
    if (auto* dropboxFolder = qobject_cast<DropBoxViewController*>(folder))
        EXPECT_EQ(dropboxFolder->currentPath(), QStringLiteral("/Photos/"));

    // A file opens its page.
    emit listOf(folder)->itemTapped(1);
    ASSERT_EQ(navigation->viewControllers().size(), 3);
    auto* page = qobject_cast<CloudFilePageViewController*>(navigation->viewControllers().last());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->fileName(), QStringLiteral("b.txt"));
    EXPECT_EQ(page->title(), localized("Properties"));

    // A delete takes the row away and reaches the service.
    emit listOf(folder)->deleteCommitted(1);
    ASSERT_TRUE(waitFor([&] { return !QFile::exists(root + QStringLiteral("/Photos/b.txt")); }));
    ASSERT_TRUE(waitFor([&] { return names(folder) == QStringList {QStringLiteral("2013")}; }));
    // Deleting a folder deletes what it holds.
    writeFile(root + QStringLiteral("/Photos/2013/c.txt"), "gamma");
    emit listOf(folder)->deleteCommitted(0);
    // The folder is deleted with c.txt still inside, so its deletion must reach everything it
    // holds.
    ASSERT_TRUE(waitFor([&] { return !QFileInfo::exists(root + QStringLiteral("/Photos/2013")); }));
}

TEST_P(CloudScreens, PagesDownloadAskWhenTheFileExistsAndKeepTheOldFileOnFailure)
{
    showRoot();
    CloudFilePageViewController* page = pageFor(remoteFile(QStringLiteral("a.txt")));
    navigation->pushViewController(page, false);
    // Two sections while idle; a running download adds a third, as the next test checks.
    EXPECT_EQ(page->numberOfSections(), 2);

    // A new file: no question.
    downloadWith(page);
    EXPECT_EQ(testfiles::readFile(documents + QStringLiteral("/a.txt")), QByteArray("alpha"));
    ASSERT_TRUE(alertTitled(localized("Download Complete.")));
    dismissAlerts();

    // It exists now: the question, with the next free name.
    writeFile(documents + QStringLiteral("/a.txt"), "local");
    page->tableViewDidSelectRow(1, 0);
    AlertView* question = alertTitled(localized("File already exists"));
    ASSERT_TRUE(question);
    // Buttons are 0 Cancel, 1 Overwrite and 2 save under the next free name; for a.txt that name
    // is "a 1.txt".
    EXPECT_EQ(question->buttonTitleAtIndex(2), QStringLiteral("Save as a 1.txt"));
    EXPECT_EQ(question->buttonTitleAtIndex(1), localized("Overwrite"));
    question->dismissWithClickedButtonIndex(0); // Cancel: nothing
    EXPECT_FALSE(page->isUploading());

    page->tableViewDidSelectRow(1, 0);
    alertTitled(localized("File already exists"))->dismissWithClickedButtonIndex(2);
    waitFor([page] { return !page->isUploading(); });
    EXPECT_EQ(testfiles::readFile(documents + QStringLiteral("/a 1.txt")), QByteArray("alpha"));
    EXPECT_EQ(testfiles::readFile(documents + QStringLiteral("/a.txt")), QByteArray("local"));
    dismissAlerts();

    // A cut body keeps the old file and leaves no partial one.
    server->addFault(
        {GetParam() == Service::Dropbox ? QStringLiteral("/1/files/") : QStringLiteral("/download/"), {}, 0,
            {}, 2});
    page->tableViewDidSelectRow(1, 0);
    // a.txt still exists, so the question is asked again; Overwrite is chosen so that the failure
    // has to leave the old content in place.
    alertTitled(localized("File already exists"))->dismissWithClickedButtonIndex(1);
    waitFor([page] { return !page->isUploading(); });
    EXPECT_EQ(testfiles::readFile(documents + QStringLiteral("/a.txt")), QByteArray("local"));
    // Exactly the two earlier files: no temporary or partial file is left next to them.
    EXPECT_EQ(filesBelow(documents), (QStringList {QStringLiteral("a 1.txt"), QStringLiteral("a.txt")}));
    EXPECT_EQ(page->numberOfSections(), 2); // idle again: Download may be tapped again
    dismissAlerts();

    // Overwrite replaces.
    page->tableViewDidSelectRow(1, 0);
    alertTitled(localized("File already exists"))->dismissWithClickedButtonIndex(1);
    waitFor([page] { return !page->isUploading(); });
    EXPECT_EQ(testfiles::readFile(documents + QStringLiteral("/a.txt")), QByteArray("alpha"));
}

TEST_P(CloudScreens, ASecondTapIsIgnoredAndClosingThePageCancels)
{
    // 4 MiB of 'x' (4,194,304 bytes), so the download is still running while the checks below look
    // at its progress.
    writeFile(root + QStringLiteral("/big.bin"), QByteArray(4 * 1024 * 1024, 'x'));
    // Added before the page exists, so it applies to the download started below.
    server->addFault(
        {GetParam() == Service::Dropbox ? QStringLiteral("/1/files/") : QStringLiteral("/download/"), {}, 0,
            {}, -1, 100});
    auto* page = pageFor(remoteFile(QStringLiteral("big.bin")));
    // Calling view() loads the page without pushing it; no browser or navigation controller is
    // involved in this test.
    page->view();
    page->tableViewDidSelectRow(1, 0);
    EXPECT_TRUE(page->isUploading());
    EXPECT_EQ(page->numberOfSections(), 3);
    ASSERT_TRUE(waitFor([page] { return page->progress() > 0; }));
    const double halfway = page->progress();
    EXPECT_LT(halfway, 1.0);

    page->tableViewDidSelectRow(1, 0); // the target does not exist yet: nothing
    EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
    // The request count taken here must not grow once the page has gone.
    const int requests = int(server->requests().size());

    // Leaving the page cancels: neither the file nor a part of it stays.
    delete page;
    // Runs any pending deleteLater calls straight away, so that objects the page handed off are
    // gone too.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The condition is never true, so this only spins the event loop for the timeout, giving any
    // late request or write time to appear.
    waitFor([] { return false; }, 300);
    EXPECT_EQ(int(server->requests().size()), requests);
    EXPECT_TRUE(filesBelow(documents).isEmpty()) << filesBelow(documents).join(u',').toStdString();
}

TEST_P(CloudScreens, HostileNamesWriteNothingOutsideTheDocumentsFolder)
{
    // The parent of the documents folder is snapshotted, so that writes beside the documents
    // folder would show up as well.
    const QString outside = QFileInfo(documents).absolutePath();
    const QStringList before = filesBelow(outside);
    // A path escape, a backslash, a dot file, an empty name and a 304-character name that is
    // longer than 255 bytes in UTF-8.
    const QStringList hostile {QStringLiteral("../../x"), QStringLiteral("a\\b"), QStringLiteral(".bashrc"),
        QString(), QString(300, u'n') + QStringLiteral(".txt")};
    ViewController* browser = showRoot();
    for (const QString& name : hostile)
        server->addExtra({QString(), name, "payload"});
    // The browser shows them as they are named...
    if (auto* box = qobject_cast<BoxFolderViewController*>(browser))
        box->tableViewDidPullToRefresh();
    else
        navigation->pushViewController(new ViewController, false), navigation->popViewController(false);
    ASSERT_TRUE(waitFor([&] {
        // Two original entries plus five extras, 7 rows; Dropbox lists one fewer, 6.
        return names(browser).size() == 2 + hostile.size() - (GetParam() == Service::Dropbox ? 1 : 0);
    })) << names(browser).join(u',').toStdString();
    // ...and each lands under one safe name inside the documents folder.
    const QList<CloudItem> items = listOf(browser)->model()->items(); // the list is fetched again meanwhile
    for (const CloudItem& item : items) {
        // Only the extras are downloaded; Photos and the original a.txt are skipped.
        if (item.isFolder || item.name == u"a.txt")
            continue;
        CloudFilePageViewController* page = pageFor(item);
        navigation->pushViewController(page, false);
        downloadWith(page);
        // A Dropbox path with ".." cannot be asked for: that download fails.
        const bool refused = item.path.contains(QStringLiteral("/../"));
        EXPECT_EQ(
            alertTitled(localized(refused ? "Download Failed." : "Download Complete.")) != nullptr, true)
            << item.name.toStdString();
        dismissAlerts();
        navigation->popViewController(false);
    }
    QStringList landed = filesBelow(documents);
    // Dropbox lands 3 files: one name is not listed at all and one path is refused; the other
    // services land all 5.
    EXPECT_EQ(landed.size(), GetParam() == Service::Dropbox ? 3 : 5) << landed.join(u',').toStdString();
    for (const QString& file : landed) {
        EXPECT_FALSE(file.contains(u'/')) << file.toStdString();
        EXPECT_FALSE(file.startsWith(u'.')) << file.toStdString();
        // 255 bytes is a common limit for one file name, so the 304-character name has to be
        // shortened to fit.
        EXPECT_LE(file.toUtf8().size(), 255);
        EXPECT_EQ(testfiles::readFile(documents + u'/' + file), QByteArray("payload"));
    }
    QStringList after = filesBelow(outside);
    for (const QString& file : landed)
        after.removeAll(QFileInfo(documents).fileName() + u'/' + file);
    EXPECT_EQ(after, before);
}

TEST_P(CloudScreens, AnEmptyFileCompletesToo)
{
    writeFile(root + QStringLiteral("/empty.txt"), QByteArray());
    showRoot();
    CloudFilePageViewController* page = pageFor(remoteFile(QStringLiteral("empty.txt")));
    navigation->pushViewController(page, false);
    downloadWith(page);
    EXPECT_TRUE(alertTitled(localized("Download Complete.")));
    EXPECT_TRUE(QFileInfo(documents + QStringLiteral("/empty.txt")).isFile());
    // A zero-byte body must still produce a regular file, not skip creating it.
    EXPECT_EQ(QFileInfo(documents + QStringLiteral("/empty.txt")).size(), 0);
}

// A folder holding more entries than a listing takes shows the first ones
// and says on the screen, above the rows, that the list is incomplete; a
// folder within the bound says nothing of the kind.
TEST_P(CloudScreens, AListingCutAtItsBoundSaysTheListIsIncomplete)
{
    // Listings are cut at 3 entries; the guard sets the bound back to 0 when the test returns,
    // including when an ASSERT returns early.
    CloudDecoders::setListingBoundForTesting(3);
    const QScopeGuard restore([] { CloudDecoders::setListingBoundForTesting(0); });
    for (int i = 0; i < 3; ++i)
        server->addExtra({QString(), QStringLiteral("extra %1.txt").arg(i), "x"});
    ViewController* browser = showRoot();
    ASSERT_TRUE(waitFor([&] {
        return names(browser).size() == 3 && listOf(browser)->cutNotice()->isVisible();
    })) << names(browser).join(u',').toStdString();
    CloudListView* list = listOf(browser);
    const QString said = list->cutNotice()->text();
    EXPECT_TRUE(said.contains(QLatin1String("incomplete"))) << said.toStdString();
    EXPECT_TRUE(said.contains(QLatin1String("first 3 items"))) << said.toStdString();
    // Whole on the window, and the rows start below it.
    const QRect notice(list->cutNotice()->mapTo(window, QPoint(0, 0)), list->cutNotice()->size());
    EXPECT_TRUE(window->rect().contains(notice));
    // The notice is at least as tall as its wrapped text needs at the list's width, so no line of
    // it is clipped.
    EXPECT_GE(list->cutNotice()->height(), list->cutNotice()->heightForWidth(list->width()));
    // QRect::bottom() is top plus height minus 1, so "+1" means the table starts on the first row
    // of pixels below the notice.
    EXPECT_EQ(list->tableView()->geometry().top(), list->cutNotice()->geometry().bottom() + 1);
    window->grab().save(QCoreApplication::applicationDirPath() + QStringLiteral("/CloudListingCut.png"));

    // Photos holds two: listed whole, nothing said.
    const int photos = names(browser).indexOf(QStringLiteral("Photos"));
    ASSERT_GE(photos, 0);
    emit list->itemTapped(photos);
    ASSERT_EQ(navigation->viewControllers().size(), 2);
    ViewController* folder = navigation->viewControllers().last();
    ASSERT_TRUE(waitFor([&] { return names(folder).size() == 2; }));
    EXPECT_FALSE(listOf(folder)->cutNotice()->isVisible());
    // Photos holds 2 entries, within the bound, so the notice stays hidden and the table starts at
    // the top of the list.
    EXPECT_EQ(listOf(folder)->tableView()->geometry().top(), 0);
}

INSTANTIATE_TEST_SUITE_P(Services, CloudScreens,
    ::testing::Values(Service::Dropbox, Service::SkyDrive, Service::Box),
    [](const ::testing::TestParamInfo<Service>& info) {
        // These names become the suffixes of the test names, e.g.
        // Services/CloudScreens.AnEmptyFileCompletesToo/Box.
        return info.param == Service::Dropbox ? "Dropbox"
            : info.param == Service::SkyDrive ? "SkyDrive"
                                              : "Box";
    });

} // namespace
