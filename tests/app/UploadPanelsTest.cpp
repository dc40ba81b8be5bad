// The cloud upload panels against the stand-in services: what they send,
// what they show while sending, their sign-ins and how they end.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProgressBar>
#include <QTimer>

#include "AppDelegateTestSupport.h"
#include "app/DeviceTableViewController.h"
#include "app/DeviceViewController.h"
#include "app/DirectoryViewController.h"
#include "app/MainViewController.h"
#include "cloud/BoxUploadViewController.h"
#include "cloud/CloudSignInViewController.h"
#include "cloud/DropBoxUploadViewController.h"
#include "cloud/SkyDriveManager.h"
#include "cloud/SkyDriveUploadViewController.h"
#include "core/Configuration.h"
#include "core/File.h"
#include "net/OAuthLoopbackFlow.h"
#include "services/BoxClient.h"
#include "services/DropboxSession.h"
#include "services/LiveClient.h"
#include "support/FakeCloudServer.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "ui/Activity.h"
#include "ui/AlertView.h"
#include "ui/TableView.h"
#include "ui/TableViewCell.h"

using namespace platform;
using testsupport::FakeCloudServer;
using testsupport::waitFor;
using testsupport::writeFile;
using Service = FakeCloudServer::Service;

namespace {

// Fills the first "%i" with `index` and the second with `count`. Example: uploading(2, 3) on the
// untranslated text gives "Uploading file 2 of 3.".
QString uploading(int index, int count)
{
    QString text = localized("Uploading file %i of %i.");
    text.replace(text.indexOf(QLatin1String("%i")), 2, QString::number(index));
    text.replace(text.indexOf(QLatin1String("%i")), 2, QString::number(count));
    return text;
}

// What a panel showed: the label each time the bar moved, and the bar.
struct Shown
{
    // Each label is recorded once per run of equal labels, not once per bar move.
    QStringList labels;
    // Every value the bar took, in order.
    QList<double> bar;
};

// The connection uses the panel as its context, so it ends with the panel. Example: three files
// give the labels 1 of 3, 2 of 3 and 3 of 3, even though the bar moved many times.
void record(CloudUploadViewController* panel, Shown* shown)
{
    QObject::connect(panel->progressView(), &QProgressBar::valueChanged, panel, [panel, shown] {
        if (shown->labels.isEmpty() || shown->labels.last() != panel->statusText())
            shown->labels.append(panel->statusText());
        shown->bar.append(panel->progress());
    });
}

// A launched application with one service's stand-in, its client pointed at
// it and signed in, and sign-in pages "opened" by following them as a browser
// would.
class UploadPanels : public AppDelegateTest
{
protected:
    // Starts a FakeCloudServer for `service` over `remote` and gives it the token "token". Sign-in
    // pages are sent to the opener below, which records them. Then the app launches, and Dropbox,
    // Box and Live are all set up with tokens, so a panel uploads without signing in unless a test
    // unlinks first.
    void start(Service service)
    {
        remote = testsupport::tempFolder() + QStringLiteral("/remote");
        QDir().mkpath(remote);
        home = testsupport::documentsFolder();
        QDir().mkpath(home);
        server = std::make_unique<FakeCloudServer>(service, remote);
        server->configureClientSettings();
        server->addAccessToken(QStringLiteral("token"));
        // The opener reports every page as opened. `follow` decides whether the page is then
        // actually fetched.
        OAuthLoopbackFlow::setBrowserOpener([this](const QUrl& url) {
            opened = url;
            if (follow)
                QTimer::singleShot(0, [this, url] { get(url); });
            return true;
        });
        Configuration::current().setUsedICloudBefore(true); // no storage question
        launch();
        main = delegate->mainViewController();
        DropboxSession* dropbox = DropboxSession::sharedSession();
        dropbox->setClientID(QStringLiteral("key"), QStringLiteral("secret"));
        dropbox->setAccessToken(QStringLiteral("token"));
        BoxOAuth2Session& box = BoxClient::shared().oauth2Session();
        box.setClientID(QStringLiteral("id"), QStringLiteral("secret"));
        box.setAccessToken(QStringLiteral("token"));
        // The Box token gets an expiration one hour ahead of now.
        box.setAccessTokenExpiration(QDateTime::currentDateTimeUtc().addSecs(3600));
        // The fixture owns the LiveClient and gives SkyDriveManager only a raw pointer to it.
        live = std::make_unique<LiveClient>(QStringLiteral("0000000040000000"), SkyDriveManager::scopes());
        live->session().setAccessToken(QStringLiteral("token"));
        SkyDriveManager::shared().setLiveClient(live.get());
    }

    // The browser opener and SkyDriveManager's pointer are cleared, and Dropbox is unlinked,
    // before the base TearDown. `live` is freed last, once the manager no longer points to it.
    void TearDown() override
    {
        OAuthLoopbackFlow::setBrowserOpener({});
        SkyDriveManager::shared().setLiveClient(nullptr);
        if (DropboxSession* dropbox = DropboxSession::sharedSession()) {
            dropbox->unlinkAll();
            dropbox->setClientID(QString(), QString());
        }
        BoxOAuth2Session& box = BoxClient::shared().oauth2Session();
        box.setClientID(QString(), QString());
        AppDelegateTest::TearDown();
        live.reset();
    }

    // Fetches `url` the way a browser would. It follows redirects except those that lose security,
    // and frees the reply when it finishes. The reply itself is never read; only what the server
    // does with the request matters.
    void get(const QUrl& url)
    {
        QNetworkRequest request(url);
        request.setAttribute(
            QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        QNetworkReply* reply = browser.get(request);
        QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    }

    // Ticks `names` in the root folder browser and sends them with `send`.
    void sendTicked(const QStringList& names, void (DirectoryViewController::*send)())
    {
        DirectoryViewController* browser = main->directoryViewController();
        // The table is refreshed so files written after launch appear, then edit mode is turned on
        // for ticking.
        browser->updateDirectoryTableView();
        browser->editClicked();
        TableView* table = browser->directoryTableView();
        QStringList rows;
        // A name's position in directoryItems is used as its row in the table's model.
        for (const File& file : browser->directoryItems())
            rows << file.localizedFilename();
        for (const QString& name : names) {
            const int row = int(rows.indexOf(name));
            // A name that is not listed fails the test and returns from sendTicked before anything
            // is sent.
            ASSERT_GE(row, 0) << name.toStdString();
            table->selectionModel()->select(
                table->model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        (browser->*send)();
    }

    // The first screen in the presented chain, cast to `Panel`. The result is null when nothing is
    // presented or the screen is of another type.
    template <class Panel> Panel* shownPanel()
    {
        const QList<ViewController*> chain = presentedChain();
        return chain.isEmpty() ? nullptr : qobject_cast<Panel*>(chain.first());
    }

    // Presents a panel for `files` from the main screen, as the share sheet's
    // screen would be.
    template <class Panel> Panel* present(const QStringList& files)
    {
        // The panel is created on the heap and handed to presentViewController. The test keeps
        // only the raw pointer.
        auto* panel = new Panel;
        panel->setFilesToUpload(files);
        main->presentViewController(panel, true);
        return panel;
    }

    // Counts visible alerts with exactly this title, so a repeated alert counts 2.
    int alertsTitled(const QString& title) const { return int(visibleAlertTitles().count(title)); }
    // True once nothing is presented over the main screen.
    bool gone() const { return presentedChain().isEmpty(); }

    QString remote;
    QString home;
    std::unique_ptr<FakeCloudServer> server;
    std::unique_ptr<LiveClient> live;
    MainViewController* main = nullptr;
    // A network manager of its own, acting as the user's browser for sign-in pages.
    QNetworkAccessManager browser;
    // The last page the app asked the opener to show.
    QUrl opened;
    bool follow = true;
};

// destinationFolder gives the file's folder relative to `current`, or "/" for files outside it.
// Example: "/h/docs/x/y/b.txt" under "/h/docs" gives "/x/y", and a trailing slash on `current`
// changes nothing. "/h/docs2" is not inside "/h/docs". An empty `current` gives "/", and under "/"
// the file "/x/c.txt" gives "/x".
TEST_F(UploadPanels, TheDropboxFolderOfAFile)
{
    struct Case
    {
        const char* file;
        const char* current;
        const char* folder;
    };
    const Case cases[] = {
        {"/h/docs/a.txt", "/h/docs", "/"},
        {"/h/docs/x/y/b.txt", "/h/docs", "/x/y"},
        {"/h/docs/x/y/b.txt", "/h/docs/", "/x/y"},
        {"/h/other/c.txt", "/h/docs", "/"},
        {"/h/docs2/c.txt", "/h/docs", "/"}, // a name that only begins like the folder
        {"/h/docs/c.txt", "", "/"},
        {"/x/c.txt", "/", "/x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DropBoxUploadViewController::destinationFolder(c.file, c.current), QString(c.folder))
            << c.file << " in " << c.current;
}

TEST_F(UploadPanels, ThreeTickedFilesGoToDropboxOneAfterAnother)
{
    start(Service::Dropbox);
    // Each file holds 200 KB. b and c carry one extra byte each, so every remote copy can be told
    // apart.
    const QByteArray data(200 * 1024, 'x');
    writeFile(home + "/a.txt", data);
    writeFile(home + "/b.txt", data + "b");
    writeFile(home + "/Trips/c.txt", data + "c");
    sendTicked({"a.txt", "b.txt", "Trips"}, &DirectoryViewController::dropboxClicked);
    auto* panel = shownPanel<DropBoxUploadViewController>();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->statusText(), uploading(1, 3));
    // Sending the ticked files also ends the browser's edit mode.
    EXPECT_FALSE(main->directoryViewController()->isEditing());
    Shown shown;
    // Recording starts once the panel already shows 1 of 3. The first bar move adds that label.
    record(panel, &shown);

    ASSERT_TRUE(waitFor([&] { return alertsTitled(localized("Upload Complete.")) > 0; }));
    EXPECT_EQ(alertsTitled(localized("Upload Complete.")), 1);
    EXPECT_EQ(visibleAlertTitles().size(), 1);
    EXPECT_EQ(shown.labels, QStringList({uploading(1, 3), uploading(2, 3), uploading(3, 3)}));
    ASSERT_FALSE(shown.bar.isEmpty());
    // A sorted bar never drops back, so one bar covers the whole batch and does not restart for
    // each file.
    EXPECT_TRUE(std::is_sorted(shown.bar.begin(), shown.bar.end())) << "the bar runs once";
    EXPECT_DOUBLE_EQ(shown.bar.last(), 1.0);
    EXPECT_EQ(testfiles::readFile(remote + "/a.txt"), data);
    EXPECT_EQ(testfiles::readFile(remote + "/b.txt"), data + "b");
    EXPECT_EQ(testfiles::readFile(remote + "/Trips/c.txt"), data + "c"); // below the current folder
    ASSERT_TRUE(waitFor([&] { return gone(); }));
}

// The server answers 500 to a PUT whose path contains "/b.txt". a.txt arrives, b.txt fails and
// c.txt is never stored. A single "Upload Failed." alert appears, and "Ok" closes the panel.
TEST_F(UploadPanels, AFailedDropboxUploadStopsTheRest)
{
    start(Service::Dropbox);
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        writeFile(home + '/' + name, name);
    FakeCloudServer::Fault fault;
    fault.pathContains = QStringLiteral("/b.txt");
    fault.method = "PUT";
    fault.status = 500;
    server->addFault(fault);
    sendTicked({"a.txt", "b.txt", "c.txt"}, &DirectoryViewController::dropboxClicked);
    ASSERT_TRUE(waitFor([&] { return alertsTitled(localized("Upload Failed.")) == 1; }));
    EXPECT_TRUE(pressAlertButton(localized("Upload Failed."), localized("Ok")));
    ASSERT_TRUE(waitFor([&] { return gone(); }));
    EXPECT_TRUE(QFile::exists(remote + "/a.txt"));
    EXPECT_FALSE(QFile::exists(remote + "/b.txt"));
    EXPECT_FALSE(QFile::exists(remote + "/c.txt"));
    EXPECT_TRUE(visibleAlertTitles().isEmpty());
}

// Dropbox is unlinked and `follow` is off, so the panel opens sign-in and the page is recorded but
// not fetched. The test itself sends the refusal back, after which the panel closes with no alert
// and nothing uploaded. With `follow` on again, the second send links by fetching the page and
// then uploads.
TEST_F(UploadPanels, DropboxSignsInFirstAndAReturnWithoutLinkEndsSilently)
{
    start(Service::Dropbox);
    writeFile(home + "/a.txt", "alpha");
    DropboxSession::sharedSession()->unlinkAll();
    follow = false;
    sendTicked({"a.txt"}, &DirectoryViewController::dropboxClicked);
    auto* panel = shownPanel<DropBoxUploadViewController>();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(waitFor([&] { return panel->signInPanel() != nullptr; }));
    EXPECT_TRUE(panel->isAwaitingLogin());
    ASSERT_TRUE(opened.isValid());
    // The service sends the browser back refusing the link.
    QUrl back(FakeCloudServer::queryValue(opened.toString(), QStringLiteral("redirect_uri")));
    back.setQuery(QStringLiteral("error=access_denied&state=")
        + FakeCloudServer::queryValue(opened.toString(), QStringLiteral("state")));
    get(back);
    ASSERT_TRUE(waitFor([&] { return gone(); }));
    EXPECT_TRUE(visibleAlertTitles().isEmpty());
    EXPECT_FALSE(QFile::exists(remote + "/a.txt"));

    // Linking goes on with the first file.
    follow = true;
    sendTicked({"a.txt"}, &DirectoryViewController::dropboxClicked);
    ASSERT_TRUE(waitFor([&] { return alertsTitled(localized("Upload Complete.")) == 1; }));
    EXPECT_TRUE(DropboxSession::sharedSession()->isLinked());
    EXPECT_EQ(testfiles::readFile(remote + "/a.txt"), "alpha");
    // The places menu shows the new link.
    EXPECT_TRUE(
        main->deviceViewController()->tableViewController()->cellForRowAtIndexPath({2, 5})->accessoryView());
}

// The Box panel is presented directly. Its success alert names the identifier the server gave
// report.txt and has one "OK" button. The bar never moves, so nothing is recorded, yet all 100 KB
// arrive.
TEST_F(UploadPanels, BoxNamesTheNewFilesIdentifierAndLeavesItsBarEmpty)
{
    start(Service::Box);
    writeFile(home + "/report.txt", QByteArray(100 * 1024, 'r'));
    auto* panel = present<BoxUploadViewController>({home + "/report.txt"});
    Shown shown;
    record(panel, &shown);
    ASSERT_TRUE(waitFor([&] { return alertsTitled(QStringLiteral("File Upload Successful")) == 1; }));
    const AlertView* alert = AlertView::visibleAlerts().first();
    EXPECT_EQ(
        alert->message(), QStringLiteral("File has id: ") + server->idForPath(QStringLiteral("report.txt")));
    EXPECT_EQ(alert->buttonTitleAtIndex(0), QStringLiteral("OK"));
    EXPECT_TRUE(shown.bar.isEmpty());
    EXPECT_EQ(testfiles::readFile(remote + "/report.txt").size(), 100 * 1024);
    ASSERT_TRUE(waitFor([&] { return gone(); }));
}

// The remote b.txt starts as "old" and must be replaced. The connection captures a.txt the first
// time the bar moves while the label reads 2 of 2. Matching the full data shows the first file was
// stored whole before the second started. The panel stays until its alert is answered.
TEST_F(UploadPanels, SkyDriveSendsTheNextFileOnlyOnceTheServiceHasTheLast)
{
    start(Service::SkyDrive);
    const QByteArray data(300 * 1024, 's');
    writeFile(home + "/a.txt", data);
    writeFile(home + "/b.txt", data + "b");
    writeFile(remote + "/b.txt", "old"); // replaced
    sendTicked({"a.txt", "b.txt"}, &DirectoryViewController::skyDriveClicked);
    auto* panel = shownPanel<SkyDriveUploadViewController>();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isUploading()); // started at once
    // When the label moves on, the first file is already stored whole.
    QByteArray firstWhenMovingOn;
    QObject::connect(panel->progressView(), &QProgressBar::valueChanged, panel, [&] {
        if (panel->statusText() == uploading(2, 2) && firstWhenMovingOn.isNull()
            && QFile::exists(remote + "/a.txt"))
            firstWhenMovingOn = testfiles::readFile(remote + "/a.txt");
    });
    ASSERT_TRUE(waitFor([&] { return alertsTitled(localized("Upload Complete.")) == 1; }));
    EXPECT_EQ(firstWhenMovingOn, data);
    EXPECT_EQ(testfiles::readFile(remote + "/b.txt"), data + "b");
    EXPECT_TRUE(panel->alertShown());
    EXPECT_FALSE(gone()); // until the alert is answered
    EXPECT_TRUE(pressAlertButton(localized("Upload Complete."), localized("Ok")));
    ASSERT_TRUE(waitFor([&] { return gone(); }));
}

// The share sheet's side of an upload activity.
class SheetActivity : public Activity
{
public:
    QString activityType() const override { return QStringLiteral("Dropbox"); }
    QString activityTitle() const override { return QStringLiteral("Dropbox"); }
    QIcon activityImage() const override { return {}; }
    bool canPerformWithActivityItems(const QVariantList&) const override { return true; }
};

// A panel that holds an activity finishes it with `completed` true once the upload ends, and still
// shows "Upload Complete.". It leaves itself presented, so the test dismisses it at the end.
TEST_F(UploadPanels, APanelOfTheShareSheetEndsByFinishingItsActivity)
{
    start(Service::Dropbox);
    writeFile(home + "/a.txt", "alpha");
    SheetActivity activity;
    bool finished = false;
    QObject::connect(&activity, &Activity::finished, [&](bool completed) { finished = completed; });
    auto* panel = new DropBoxUploadViewController;
    panel->setActivity(&activity);
    panel->setFilesToUpload({home + "/a.txt"});
    main->presentViewController(panel, true);
    ASSERT_TRUE(waitFor([&] { return finished; }));
    EXPECT_EQ(alertsTitled(localized("Upload Complete.")), 1);
    EXPECT_EQ(presentedChain(), QList<ViewController*>({panel})); // the sheet takes it away
    main->dismissViewController(false);
}

} // namespace
