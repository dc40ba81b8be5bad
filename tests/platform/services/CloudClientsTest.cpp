/*
 * Exercises the cloud clients against local fake servers. It covers the JSON decoders for Dropbox,
 * Live and Box answers, the Dropbox REST client and its browser sign-in, the shared Box client
 * with paging and token refresh, and the Live client's saved session. It also checks that logs
 * hold no secrets and tests CloudRequest's refresh and busy-retry rules. Each test builds a
 * FakeCloudServer over a temporary tree from makeTree, points the client settings at it, seeds
 * tokens, then waits on signals or callbacks with waitFor, which keeps the event loop turning. Box
 * tests share the process-wide BoxClient session, so they reset its client id and tokens when
 * done.
 */
#include <gtest/gtest.h>

#include <limits>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>

#include "foundation/Keychain.h"
#include "foundation/NotificationCenter.h"
#include "net/OAuthLoopbackFlow.h"
#include "services/BoxClient.h"
#include "services/CloudItem.h"
#include "services/CloudServiceSettings.h"
#include "services/DropboxRestClient.h"
#include "services/DropboxSession.h"
#include "services/LiveClient.h"
#include "services/OAuth2Session.h"
#include "support/FakeCloudServer.h"
#include "support/HttpFixtureServer.h"
#include "support/InMemoryKeychain.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

using namespace platform;
using testsupport::FakeCloudServer;
using testsupport::waitFor;

namespace {

QString makeTree(const QString& name)
{
    const QString root = testsupport::tempFolder() + u'/' + name;
    // mkpath creates Photos and Photos/2013 in one call, so the writes below can open files in
    // both.
    QDir().mkpath(root + QStringLiteral("/Photos/2013"));
    auto write = [&root](const QString& path, const QByteArray& data) {
        QFile file(root + u'/' + path);
        file.open(QIODevice::WriteOnly);
        file.write(data);
    };
    write(QStringLiteral("a.txt"), "alpha");
    write(QStringLiteral("Photos/b.txt"), "beta");
    write(QStringLiteral("Photos/2013/c.txt"), "gamma");
    return root;
}

// Acts as the desktop's browser: loads the sign-in page and follows its
// redirect back to the loopback listener, as a browser would.
class Browser
{
public:
    // The opener is set for the whole OAuthLoopbackFlow class, not per flow. A second Browser
    // would replace it, and either destructor clears it, so each test keeps one Browser alive for
    // as long as it signs in.
    Browser()
    {
        OAuthLoopbackFlow::setBrowserOpener([this](const QUrl& url) {
            opened.append(url);
            // The follow runs from a zero-delay timer, after startSignIn has returned the flow, so
            // a test can connect to the flow's returned signal before the redirect reaches the
            // listener.
            if (autoFollow) // later, as a browser would
                QTimer::singleShot(0, [this, url] { follow(url); });
            // Returning true tells the flow that the page was opened.
            return true;
        });
    }
    ~Browser() { OAuthLoopbackFlow::setBrowserOpener({}); }

    // Loads an address; the status of the last hop.
    int follow(const QUrl& url)
    {
        QNetworkRequest request(url);
        // NoLessSafeRedirectPolicy follows redirects unless one goes from https to http. The
        // sign-in page's redirect to the loopback listener is therefore followed, and the status
        // reported is that of the listener's answer, for example 200 for a good return or 400 for
        // a wrong state.
        request.setAttribute(
            QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        QNetworkReply* reply = m_manager.get(request);
        // -1 marks a reply that has not finished. A reply with no HTTP status, such as a refused
        // connection, gives 0 from toInt, so the wait below still ends.
        int status = -1;
        // Using the reply as context drops the connection along with the reply; deleteLater frees
        // the reply once this handler has run.
        QObject::connect(reply, &QNetworkReply::finished, reply, [&status, reply] {
            status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            reply->deleteLater();
        });
        // On timeout the EXPECT records a failure without leaving the test, and -1 is returned.
        EXPECT_TRUE(waitFor([&status] { return status != -1; }));
        return status;
    }

    // Every address handed to the opener, in order; tests read the sign-in page from here.
    QList<QUrl> opened;
    // Cleared by tests that must send a forged return, or inspect the page, before the real page
    // is loaded.
    bool autoFollow = true;

private:
    QNetworkAccessManager m_manager;
};

// Dropbox drops the entry without a path and the one whose is_dir is a string, keeping a.txt and
// Sub. Live keeps only folder.1; the entry without a type and the one with a numeric id are
// dropped. For Box, pageCount counts all four raw entries while entries keeps three, the entry
// without an id being skipped, and the numeric id 34 comes back as the string "34".
TEST(CloudDecoders, SkipEntriesMissingAFieldAndRefuseOtherShapes)
{
    const auto dropbox = CloudDecoders::dropboxMetadata(
        R"({"path":"/Photos","is_dir":true,"contents":[{"path":"/Photos/a.txt","is_dir":false},)"
        R"({"is_dir":true},{"path":"/Photos/b","is_dir":"yes"},{"path":"/Photos/Sub","is_dir":true}]})");
    ASSERT_TRUE(dropbox);
    ASSERT_EQ(dropbox->contents.size(), 2);
    EXPECT_EQ(dropbox->contents[0].name, QStringLiteral("a.txt"));
    EXPECT_TRUE(dropbox->contents[1].isFolder);

    const auto live = CloudDecoders::liveListing(
        R"({"data":[{"id":"folder.1","name":"F","type":"folder"},{"id":"file.2","name":"x"},{"id":3,"name":"n","type":"file"}]})");
    ASSERT_TRUE(live);
    ASSERT_EQ(live->items.size(), 1);
    EXPECT_TRUE(live->items.first().isFolder);

    const auto box = CloudDecoders::boxItems(
        R"({"total_count":5,"entries":[{"type":"file","id":"12","name":"a"},{"type":"folder","id":34,"name":"b"},)"
        R"({"type":"file","name":"c"},{"type":"web_link","id":"9","name":"l"}]})");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->totalCount, 5);
    EXPECT_EQ(box->pageCount, 4);
    ASSERT_EQ(box->entries.size(), 3);
    EXPECT_EQ(box->entries[1].id, QStringLiteral("34"));

    const auto token
        = CloudDecoders::tokenAnswer(R"({"access_token":"a","refresh_token":"r","expires_in":3600})");
    ASSERT_TRUE(token);
    EXPECT_EQ(token->refreshToken, QStringLiteral("r"));
    EXPECT_EQ(token->expiresIn, 3600);

    // Each decoder refuses every one of these: empty input, a top-level array, text that is not
    // JSON, an object where a list is expected, a non-array entries, and an empty access token.
    for (const char* bad :
        {"", "[]", "not json", R"({"data":{}})", R"({"entries":3})", R"({"access_token":""})"}) {
        EXPECT_FALSE(CloudDecoders::liveListing(bad)) << bad;
        EXPECT_FALSE(CloudDecoders::boxItems(bad)) << bad;
        EXPECT_FALSE(CloudDecoders::tokenAnswer(bad)) << bad;
        EXPECT_FALSE(CloudDecoders::dropboxMetadata(bad)) << bad;
    }
}

// The server accepts "linked-token" and the session already holds it, so the client is linked
// without any sign-in. Members are destroyed in reverse order: the client, which is given the
// session's raw pointer, goes before the session, and both go before the server.
class DropboxClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server = std::make_unique<FakeCloudServer>(
            FakeCloudServer::Service::Dropbox, makeTree(QStringLiteral("dropbox")));
        server->configureClientSettings();
        server->addAccessToken(QStringLiteral("linked-token"));
        session = std::make_unique<DropboxSession>(
            QStringLiteral("key"), QStringLiteral("secret"), DropboxSession::Root::Dropbox);
        session->setAccessToken(QStringLiteral("linked-token"));
        client = std::make_unique<DropboxRestClient>(session.get());
    }

    std::unique_ptr<FakeCloudServer> server;
    std::unique_ptr<DropboxSession> session;
    std::unique_ptr<DropboxRestClient> client;
};

// Box numbers are read exactly or the listing is refused: a double past
// 2^63 can't become a 64-bit integer, and one past 2^53 has lost digits.
TEST(CloudDecoders, BoxNumbersAreExactOrTheListingIsRefused)
{
    // 9223372036854775807 is the largest qint64, and 9007199254740993 is 2^53 + 1, which a double
    // cannot hold. The id coming back as the exact decimal string shows the digits were kept.
    const auto exact = CloudDecoders::boxItems(
        R"({"total_count":9223372036854775807,"entries":[{"type":"file","id":9007199254740993,"name":"a"}]})");
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->totalCount, std::numeric_limits<qint64>::max());
    ASSERT_EQ(exact->entries.size(), 1);
    EXPECT_EQ(exact->entries[0].id, QStringLiteral("9007199254740993"));

    // These are refused: an id past the qint64 maximum, a fractional id, a negative id, a total
    // one past the maximum, a total of 1e300 and a negative total.
    for (const char* unreadable : {R"({"entries":[{"type":"file","id":11111111111111111111,"name":"a"}]})",
             R"({"entries":[{"type":"file","id":1.5,"name":"a"}]})",
             R"({"entries":[{"type":"file","id":-3,"name":"a"}]})",
             R"({"total_count":9223372036854775808,"entries":[]})", R"({"total_count":1e300,"entries":[]})",
             R"({"total_count":-1,"entries":[]})"})
        EXPECT_FALSE(CloudDecoders::boxItems(unreadable)) << unreadable;
}

// Runs one of each operation against the fake tree and checks the effect on the server's folder
// after each signal.
TEST_F(DropboxClientTest, ListsLoadsUploadsAndDeletes)
{
    std::optional<DropboxMetadata> listed;
    QObject::connect(
        client.get(), &DropboxRestClient::loadedMetadata, [&](const DropboxMetadata& m) { listed = m; });
    // The trailing slash still lists the Photos folder: the 2013 folder first, then b.txt.
    client->loadMetadata(QStringLiteral("/Photos/"));
    ASSERT_TRUE(waitFor([&] { return listed.has_value(); }));
    ASSERT_EQ(listed->contents.size(), 2);
    EXPECT_EQ(listed->contents[0].path, QStringLiteral("/Photos/2013"));
    EXPECT_TRUE(listed->contents[0].isFolder);
    EXPECT_EQ(listed->contents[1].name, QStringLiteral("b.txt"));

    QString loaded;
    QList<float> progress;
    QObject::connect(
        client.get(), &DropboxRestClient::loadedFile, [&](const QString& path) { loaded = path; });
    QObject::connect(
        client.get(), &DropboxRestClient::loadProgress, [&](float p, const QString&) { progress.append(p); });
    const QString target = testsupport::tempFolder() + QStringLiteral("/b.txt");
    // Replace mode lets the download overwrite whatever is at target; loadedFile reports the path
    // once the content is there.
    client->loadFile(QStringLiteral("/Photos/b.txt"),
        std::make_unique<DownloadTarget>(target, DownloadTarget::Mode::Replace));
    ASSERT_TRUE(waitFor([&] { return !loaded.isEmpty(); }));
    EXPECT_EQ(testfiles::readFile(target), QByteArray("beta"));
    ASSERT_FALSE(progress.isEmpty());
    // The last progress report is the whole file, 1.0.
    EXPECT_FLOAT_EQ(progress.last(), 1.0f);

    // Uploads never replace: the service keeps both.
    QStringList uploaded;
    QObject::connect(client.get(), &DropboxRestClient::uploadedFile,
        [&](const QString& dest, const QString&) { uploaded.append(dest); });
    // Uploading b.txt into Photos, where b.txt already exists, leaves the original with its
    // content and stores the new copy as "b (1).txt".
    client->uploadFile(QStringLiteral("b.txt"), QStringLiteral("/Photos"), target);
    ASSERT_TRUE(waitFor([&] { return uploaded.size() == 1; }));
    EXPECT_EQ(testfiles::readFile(server->root() + QStringLiteral("/Photos/b.txt")), QByteArray("beta"));
    EXPECT_TRUE(QFile::exists(server->root() + QStringLiteral("/Photos/b (1).txt")));

    QString deleted;
    QObject::connect(
        client.get(), &DropboxRestClient::deletedPath, [&](const QString& path) { deleted = path; });
    client->deletePath(QStringLiteral("/Photos/2013"));
    ASSERT_TRUE(waitFor([&] { return !deleted.isEmpty(); }));
    EXPECT_FALSE(QFile::exists(server->root() + QStringLiteral("/Photos/2013")));
}

// Two downloads into a folder holding an older a.txt both fail: one is cut off, the other is
// answered with 500. Each must emit loadFileFailed once, and afterwards the old content and a lone
// a.txt must remain.
TEST_F(DropboxClientTest, AFailedOrCutDownloadLeavesTheOldFileAndNoPartOne)
{
    const QString folder = testsupport::tempFolder() + QStringLiteral("/docs");
    QDir().mkpath(folder);
    const QString target = folder + QStringLiteral("/a.txt");
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old contents");
    old.close();

    int failures = 0;
    QObject::connect(client.get(), &DropboxRestClient::loadFileFailed, [&](const Error&) { ++failures; });
    server->addFault({QStringLiteral("/1/files/"), {}, 0, {}, 2});
    client->loadFile(
        QStringLiteral("/a.txt"), std::make_unique<DownloadTarget>(target, DownloadTarget::Mode::Replace));
    ASSERT_TRUE(waitFor([&] { return failures == 1; }));
    server->addFault({QStringLiteral("/1/files/"), {}, 500});
    client->loadFile(
        QStringLiteral("/a.txt"), std::make_unique<DownloadTarget>(target, DownloadTarget::Mode::Replace));
    ASSERT_TRUE(waitFor([&] { return failures == 2; }));
    EXPECT_EQ(testfiles::readFile(target), QByteArray("old contents"));
    // QDir::Hidden is included so that a leftover temporary file would be listed even if its name
    // hid it.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList {QStringLiteral("a.txt")});

    // An expired link cannot be refreshed: the request fails once, unrepeated.
    server->expireAccessTokens();
    // Clearing the log first makes requests() count only the listing below. One request means the
    // 401 was reported without a refresh attempt or a retry, since a Dropbox link holds no refresh
    // token.
    server->clearRequests();
    bool listingFailed = false;
    QObject::connect(client.get(), &DropboxRestClient::loadMetadataFailed,
        [&](const Error& e) { listingFailed = e.is(HttpStatus::Unauthorized); });
    client->loadMetadata(QStringLiteral("/"));
    ASSERT_TRUE(waitFor([&] { return listingFailed; }));
    EXPECT_EQ(server->requests().size(), 1);
}

// The page must carry an S256 code challenge and a redirect_uri equal to the flow's loopback
// address on 127.0.0.1. The state check must hold off a forged return, and a real return must link
// the session once and close the listener.
TEST(DropboxSignIn, LinksThroughTheBrowserWithStateAndPkce)
{
    FakeCloudServer server(FakeCloudServer::Service::Dropbox, makeTree(QStringLiteral("dropbox")));
    server.configureClientSettings();
    server.setClient(QStringLiteral("key"), QStringLiteral("secret"));
    DropboxSession session(QStringLiteral("key"), QStringLiteral("secret"), DropboxSession::Root::Dropbox);
    Browser browser;
    // Following is done by hand here so a forged return can be sent before the real page loads.
    browser.autoFollow = false;

    // With no parent the test owns the flow and deletes it at the end.
    OAuthLoopbackFlow* flow = session.startSignIn(nullptr);
    ASSERT_TRUE(flow);
    ASSERT_EQ(browser.opened.size(), 1);
    const QUrl page = browser.opened.first();
    EXPECT_EQ(FakeCloudServer::queryValue(page.toString(), QStringLiteral("code_challenge_method")),
        QStringLiteral("S256"));
    EXPECT_EQ(
        FakeCloudServer::queryValue(page.toString(), QStringLiteral("redirect_uri")), flow->redirectUri());
    EXPECT_TRUE(flow->redirectUri().startsWith(QStringLiteral("http://127.0.0.1:")));

    // A return with another state is turned away and the flow keeps waiting.
    int returns = 0;
    bool linked = false;
    QObject::connect(flow, &OAuthLoopbackFlow::returned, [&](const QUrl& url) {
        ++returns;
        EXPECT_TRUE(session.handleOpenURL(url, [&](bool ok) { linked = ok; }));
    });
    // The listener answers a mismatched state with 400 and does not emit returned.
    EXPECT_EQ(browser.follow(QUrl(flow->redirectUri() + QStringLiteral("?code=forged&state=wrong"))), 400);
    EXPECT_TRUE(flow->isListening());
    EXPECT_EQ(returns, 0);

    // Loading the real page makes the fake server redirect to the listener with a code and the
    // matching state. The listener answers 200 and emits returned, and handleOpenURL exchanges the
    // code; the access token is then stored in the keychain under keychainKey.
    EXPECT_EQ(browser.follow(page), 200);
    ASSERT_TRUE(waitFor([&] { return linked; }));
    EXPECT_EQ(returns, 1);
    EXPECT_EQ(Keychain::shared().readPassword(DropboxSession::keychainKey()).value, session.accessToken());

    // One return only: the listener is gone.
    EXPECT_FALSE(flow->isListening());
    QTcpSocket second;
    // The connection attempt must fail within a second, because nothing listens on that port any
    // more.
    second.connectToHost(QHostAddress::LocalHost, QUrl(flow->redirectUri()).port());
    EXPECT_FALSE(second.waitForConnected(1000));
    // Even the right state is refused once the flow has ended.
    EXPECT_FALSE(
        session.handleOpenURL(QUrl(flow->redirectUri() + QStringLiteral("?code=c&state=") + flow->state())));

    // Unlinking removes the stored token as well, so the keychain reports NotFound.
    session.unlinkAll();
    EXPECT_FALSE(session.isLinked());
    EXPECT_EQ(
        Keychain::shared().readPassword(DropboxSession::keychainKey()).status, KeychainStatus::NotFound);
    delete flow;
}

// Cancelling ends the flow at once and the session leaves the authorizing state. A return whose
// code was issued for a different verifier fails at the token exchange.
TEST(DropboxSignIn, CancelStopsTheFlowAndAForeignVerifierIsRefused)
{
    FakeCloudServer server(FakeCloudServer::Service::Dropbox, makeTree(QStringLiteral("dropbox")));
    server.configureClientSettings();
    DropboxSession session(QStringLiteral("key"), QStringLiteral("secret"), DropboxSession::Root::Dropbox);
    Browser browser;
    browser.autoFollow = false;

    OAuthLoopbackFlow* flow = session.startSignIn(nullptr);
    ASSERT_TRUE(flow);
    bool ended = false;
    // ended holds !returned, so it becomes true only if the flow ended without a return.
    QObject::connect(flow, &OAuthLoopbackFlow::ended, [&](bool returned) { ended = !returned; });
    // ended is checked right after cancel, so the ended signal is emitted within the call.
    flow->cancel();
    EXPECT_TRUE(ended);
    EXPECT_FALSE(session.isAuthorizing());
    EXPECT_TRUE(session.redirectPrefix().isEmpty());
    delete flow;

    // A code obtained for another verifier (an intercepted return) is refused.
    flow = session.startSignIn(nullptr);
    ASSERT_TRUE(flow);
    // This replaces the verifier that startSignIn registered but keeps the flow's state and
    // redirect. The code the page issues for the flow's own challenge is then exchanged with a
    // verifier that does not match, and the fake server refuses it.
    session.beginAuthorization(
        flow->state(), QStringLiteral("another-verifier-of-sufficient-length"), flow->redirectUri());
    bool done = false;
    // Starting at true makes the check below show that the callback itself reported failure.
    bool linked = true;
    QObject::connect(flow, &OAuthLoopbackFlow::returned, [&](const QUrl& url) {
        session.handleOpenURL(url, [&](bool ok) {
            linked = ok;
            done = true;
        });
    });
    // Follows the newest page, the one opened for the second flow.
    browser.follow(browser.opened.last());
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_FALSE(linked);
    EXPECT_EQ(server.refusedTokenRequests(), 1);
    delete flow;
}

// Works on the shared BoxClient session. SetUp gives it a token valid for an hour and no refresh
// token, so a 401 cannot be refreshed unless a test adds one. TearDown clears id and tokens so
// later tests start signed out.
class BoxClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server = std::make_unique<FakeCloudServer>(
            FakeCloudServer::Service::Box, makeTree(QStringLiteral("box")));
        server->configureClientSettings();
        server->addAccessToken(QStringLiteral("box-access"));
        session().setClientID(QStringLiteral("id"), QStringLiteral("secret"));
        session().setAccessToken(QStringLiteral("box-access"));
        session().setAccessTokenExpiration(QDateTime::currentDateTimeUtc().addSecs(3600));
        session().setRefreshToken(QString());
    }
    void TearDown() override
    {
        session().setClientID(QString(), QString());
        session().setAccessToken(QString());
        session().setRefreshToken(QString());
    }
    static BoxOAuth2Session& session() { return BoxClient::shared().oauth2Session(); }

    // Lists a folder by id and waits for the answer. The error callback stores an empty list so
    // the wait ends either way, which means an error reads as an empty folder to callers.
    QList<CloudItem> list(const QString& id)
    {
        QObject context;
        std::optional<QList<CloudItem>> items;
        BoxClient::shared().folderItems(
            id, &context, [&](const CloudListing& got) { items = got.items; },
            [&](const Error&) { items = QList<CloudItem>(); });
        EXPECT_TRUE(waitFor([&] { return items.has_value(); }));
        return items.value_or(QList<CloudItem>());
    }

    std::unique_ptr<FakeCloudServer> server;
};

// 2500 files are named f0000 to f2499, padded to four digits so name order matches number order
// and the last is f2499. Three /items? requests cover them, so the client goes on past the first
// page until every entry is in.
TEST_F(BoxClientTest, ListsEveryPageOfALargeFolder)
{
    const QString big = server->root() + QStringLiteral("/big");
    QDir().mkpath(big);
    for (int i = 0; i < 2500; ++i) {
        QFile file(big + QStringLiteral("/f%1").arg(i, 4, 10, QChar(u'0')));
        file.open(QIODevice::WriteOnly);
    }
    const QList<CloudItem> items = list(server->idForPath(QStringLiteral("big")));
    ASSERT_EQ(items.size(), 2500);
    EXPECT_EQ(items.last().name, QStringLiteral("f2499"));
    int pages = 0;
    for (const auto& request : server->requests())
        pages += request.target.contains("/items?") ? 1 : 0;
    EXPECT_EQ(pages, 3);
}

// The fake server rotates refresh tokens and takes each only once.
TEST_F(BoxClientTest, ExpiredTokensAreRefreshedOnceAndRotatedTokensKept)
{
    server->addRefreshToken(QStringLiteral("refresh-0"));
    session().setRefreshToken(QStringLiteral("refresh-0"));
    server->expireAccessTokens();
    int refreshed = 0;
    QObject observer;
    NotificationCenter::defaultCenter().addObserver(&observer,
        BoxOAuth2Session::didRefreshTokensNotification(), &session(),
        [&](const Notification&) { ++refreshed; });

    // Two listings at once share one refresh: a rotated token is good once.
    QObject context;
    int done = 0;
    // Each good listing of the root (a.txt and Photos) adds 1; a failure or a wrong count adds
    // 100. A total of exactly 2 means both succeeded, while one failure would give 101.
    for (int i = 0; i < 2; ++i)
        BoxClient::shared().folderItems(
            QStringLiteral("0"), &context,
            [&](const CloudListing& listing) { done += listing.items.size() == 2 ? 1 : 100; },
            [&](const Error&) { done += 100; });
    ASSERT_TRUE(waitFor([&] { return done >= 2; }));
    EXPECT_EQ(done, 2);
    EXPECT_EQ(refreshed, 1);
    // The session keeps the rotated token the server issued, not the one it started with.
    EXPECT_EQ(session().refreshToken(), server->lastIssuedRefreshToken());
    EXPECT_NE(session().refreshToken(), QStringLiteral("refresh-0"));

    // A refused refresh posts the refresh error and fails the request.
    int refreshErrors = 0;
    NotificationCenter::defaultCenter().addObserver(&observer,
        BoxOAuth2Session::didReceiveRefreshErrorNotification(), &session(),
        [&](const Notification&) { ++refreshErrors; });
    server->expireAccessTokens();
    // refresh-0 was spent by the refresh above, so the server refuses it and the listing fails;
    // list() turns that failure into an empty list.
    session().setRefreshToken(QStringLiteral("refresh-0")); // already spent
    EXPECT_TRUE(list(QStringLiteral("0")).isEmpty());
    EXPECT_EQ(refreshErrors, 1);
}

// Runs a download, an upload and a recursive delete through the shared client, checking the
// server's folder after each finished signal.
TEST_F(BoxClientTest, DownloadsUploadsAndDeletes)
{
    const QString target = testsupport::tempFolder() + QStringLiteral("/c.txt");
    QString downloaded;
    CloudRequest* download
        = BoxClient::shared().downloadFile(server->idForPath(QStringLiteral("Photos/2013/c.txt")),
            std::make_unique<DownloadTarget>(target, DownloadTarget::Mode::Replace));
    QObject::connect(download, &CloudRequest::finished,
        [&] { downloaded = download->isSuccess() ? download->downloadedPath() : QStringLiteral("failed"); });
    ASSERT_TRUE(waitFor([&] { return !downloaded.isEmpty(); }));
    EXPECT_EQ(downloaded, target);
    EXPECT_EQ(testfiles::readFile(target), QByteArray("gamma"));

    bool uploaded = false;
    // Arguments are the local file, the parent folder's id and the name to store it under; the
    // content comes from the c.txt just downloaded.
    CloudRequest* upload = BoxClient::shared().uploadFile(
        target, server->idForPath(QStringLiteral("Photos")), QStringLiteral("up.txt"));
    ASSERT_TRUE(upload);
    QObject::connect(upload, &CloudRequest::finished, [&] { uploaded = upload->isSuccess(); });
    ASSERT_TRUE(waitFor([&] { return uploaded; }));
    EXPECT_EQ(testfiles::readFile(server->root() + QStringLiteral("/Photos/up.txt")), QByteArray("gamma"));

    bool deleted = false;
    // true deletes the folder with its contents, the 2013 folder and the uploaded file included.
    CloudRequest* remove
        = BoxClient::shared().deleteFolder(server->idForPath(QStringLiteral("Photos")), true);
    QObject::connect(remove, &CloudRequest::finished, [&] { deleted = remove->isSuccess(); });
    ASSERT_TRUE(waitFor([&] { return deleted; }));
    EXPECT_FALSE(QFile::exists(server->root() + QStringLiteral("/Photos")));
}

// A refresh token saved in the keychain and known to the server lets the new client restore its
// session on construction. It then reports signInCompleted with the state "init" without any
// browser.
TEST(LiveClientTest, RestoresTheSavedSessionAtStartAndAsksForOfflineAccess)
{
    FakeCloudServer server(FakeCloudServer::Service::SkyDrive, makeTree(QStringLiteral("skydrive")));
    server.configureClientSettings();
    server.addRefreshToken(QStringLiteral("saved"));
    Keychain::shared().writePassword(LiveClient::keychainKey(), QStringLiteral("saved"));

    LiveClient client(
        QStringLiteral("0000000040000000"), {QStringLiteral("wl.signin"), QStringLiteral("wl.skydrive")});
    QString state;
    QObject::connect(&client, &LiveClient::signInCompleted,
        [&](LiveClient::SessionStatus, const QString& s) { state = s; });
    ASSERT_TRUE(waitFor([&] { return !state.isEmpty(); }));
    EXPECT_EQ(state, QStringLiteral("init"));
    EXPECT_TRUE(client.hasSession());

    // The root listing, then a file's content through the content server.
    QByteArray listing;
    // The Live listing holds the tree's root, a.txt and the Photos folder, hence two items.
    CloudRequest* get = client.get(QStringLiteral("me/skydrive/my_documents/files"), QStringLiteral("get"));
    QObject::connect(get, &CloudRequest::finished, [&] { listing = get->body(); });
    ASSERT_TRUE(waitFor([&] { return !listing.isEmpty(); }));
    const auto items = CloudDecoders::liveListing(listing);
    ASSERT_TRUE(items);
    EXPECT_EQ(items->items.size(), 2);

    // A new sign-in asks for offline access, without which no refresh token comes.
    Browser browser;
    QString loginState;
    QObject::connect(&client, &LiveClient::signInCompleted,
        [&](LiveClient::SessionStatus, const QString& s) { loginState = s; });
    // Only wl.signin is asked for, yet the scope the server received includes wl.offline_access,
    // and the keychain then holds the refresh token the server just issued.
    client.login({QStringLiteral("wl.signin")}, QStringLiteral("login"));
    ASSERT_TRUE(waitFor([&] { return !loginState.isEmpty(); }));
    EXPECT_EQ(loginState, QStringLiteral("login"));
    EXPECT_TRUE(server.lastScope().split(u' ').contains(QStringLiteral("wl.offline_access")));
    EXPECT_EQ(
        Keychain::shared().readPassword(LiveClient::keychainKey()).value, server.lastIssuedRefreshToken());

    // Logging out drops the session and deletes the saved refresh token.
    client.logout();
    EXPECT_FALSE(client.hasSession());
    EXPECT_EQ(Keychain::shared().readPassword(LiveClient::keychainKey()).status, KeychainStatus::NotFound);
}

} // namespace

namespace {

// A Qt message handler is a plain function pointer with no user data, so captured lines go to this
// global.
QStringList g_log;

// Each line is prefixed with its category; a null category gives an empty prefix.
void captureLog(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    g_log.append(QString::fromLatin1(context.category ? context.category : "") + u' ' + message);
}

// Signs in, lists with an expired token so a refresh happens, and downloads a file, all while
// capturing the log. It then checks that no secret seen on the way appears in the log, neither raw
// nor percent-encoded: the client secret, state, verifier, code, and both token pairs.
TEST(CloudLog, SignInListingAndDownloadLogNoSecret)
{
    FakeCloudServer server(FakeCloudServer::Service::Box, makeTree(QStringLiteral("box")));
    server.configureClientSettings();
    const QString secret = QStringLiteral("client-secret-1234");
    server.setClient(QStringLiteral("client-id"), secret);
    // A one-second lifetime lets the sleep below expire the first access token.
    server.setAccessTokenLifetime(1);
    BoxOAuth2Session& session = BoxClient::shared().oauth2Session();
    session.setClientID(QStringLiteral("client-id"), secret);
    Browser browser;
    g_log.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureLog);
    // Turns on every category under the client's logging prefix, so debug lines are captured too.
    QLoggingCategory::setFilterRules(QStringLiteral("folivant.*=true"));

    QStringList secrets {secret};
    OAuthLoopbackFlow* flow = session.startSignIn(nullptr);
    ASSERT_TRUE(flow);
    secrets << flow->state() << flow->codeVerifier();
    bool signedIn = false;
    QObject::connect(flow, &OAuthLoopbackFlow::returned, [&](const QUrl& url) {
        secrets << QUrlQuery(url).queryItemValue(QStringLiteral("code"));
        session.performAuthorizationCodeGrant(url, [&](bool ok, const Error&) { signedIn = ok; });
    });
    ASSERT_TRUE(waitFor([&] { return signedIn; }));
    secrets << session.accessToken() << session.refreshToken();

    // The token expires: the listing refreshes it (a new pair) on the way.
    QThread::msleep(1100);
    QObject context;
    bool listed = false;
    BoxClient::shared().folderItems(
        QStringLiteral("0"), &context, [&](const CloudListing&) { listed = true; }, {});
    ASSERT_TRUE(waitFor([&] { return listed; }));
    secrets << session.accessToken() << session.refreshToken();
    bool downloaded = false;
    CloudRequest* download = BoxClient::shared().downloadFile(server.idForPath(QStringLiteral("a.txt")),
        std::make_unique<DownloadTarget>(
            testsupport::tempFolder() + QStringLiteral("/a.txt"), DownloadTarget::Mode::Replace));
    QObject::connect(download, &CloudRequest::finished, [&] { downloaded = true; });
    ASSERT_TRUE(waitFor([&] { return downloaded; }));

    // The handler and filter rules are restored and the shared session cleared before the checks,
    // so other tests start signed out.
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    session.setClientID(QString(), QString());
    session.setAccessToken(QString());
    session.setRefreshToken(QString());
    delete flow;

    EXPECT_GE(g_log.size(), 4); // one line per request
    const QString all = g_log.join(u'\n');
    for (const QString& value : std::as_const(secrets)) {
        // An empty value would be found in any log, so each value must be non-empty for the check
        // below to mean anything.
        ASSERT_FALSE(value.isEmpty());
        EXPECT_FALSE(all.contains(value)) << value.toStdString() << " in\n" << all.toStdString();
        // Values sent in a query string would be logged percent-encoded, so that form is searched
        // for as well.
        EXPECT_FALSE(all.contains(QString::fromLatin1(QUrl::toPercentEncoding(value))))
            << value.toStdString();
    }
}

} // namespace

namespace {

// A request to a service on a loopback server, signed in with a session
// whose access token the service no longer takes.
class TokenRefreshTest : public ::testing::Test
{
protected:
    // /api answers 200 only to "Bearer fresh" and 401 otherwise. The session starts with "stale",
    // so every call first gets 401 and must go to /token for a new token. m_endings counts
    // signInNoLongerValid posts from this session.
    void SetUp() override
    {
        m_server.setHandler(
            QStringLiteral("/api"), [](const testsupport::HttpFixtureServer::Request& request) {
                testsupport::HttpFixtureServer::Response response;
                response.contentType = "application/json";
                response.status = request.header("authorization") == "Bearer fresh" ? 200 : 401;
                response.body = response.status == 200 ? "{}" : R"({"error":"expired"})";
                return response;
            });
        m_session.setClientID(QStringLiteral("id"), QStringLiteral("secret"));
        m_session.setTokenUrl(m_server.url(QStringLiteral("/token")));
        m_session.setAccessToken(QStringLiteral("stale"));
        m_session.setRefreshToken(QStringLiteral("refresh-1"));
        NotificationCenter::defaultCenter().addObserver(&m_observer,
            OAuth2Session::signInNoLongerValidNotification(), &m_session,
            [this](const Notification&) { ++m_endings; });
    }

    // The error the request ended with (null on success).
    Error call(const QString& path = QStringLiteral("/api"))
    {
        HttpRequest request;
        request.url = m_server.url(path);
        auto* call = new CloudRequest(&m_session, std::move(request));
        std::optional<Error> ended;
        // call->error() is null when the request succeeded.
        QObject::connect(call, &CloudRequest::finished, [&ended, call] { ended = call->error(); });
        call->start();
        EXPECT_TRUE(waitFor([&] { return ended.has_value(); }));
        return ended.value_or(Error {HttpReply::NetworkError, QStringLiteral("no end")});
    }

    testsupport::HttpFixtureServer m_server;
    OAuth2Session m_session;
    QObject m_observer;
    int m_endings = 0;
};

// Builds a JSON answer with the given status and body for the fixture server.
testsupport::HttpFixtureServer::Response answer(int status, const QByteArray& body)
{
    testsupport::HttpFixtureServer::Response response;
    response.status = status;
    response.body = body;
    response.contentType = "application/json";
    return response;
}

} // namespace

// A refresh that fails for a passing reason (the token endpoint's server
// error, an answer that can't be read, no answer at all) keeps the sign-in
// and says the service could not be reached; only invalid_grant ends it.
TEST_F(TokenRefreshTest, OnlyARefusedGrantEndsTheSignIn)
{
    // Each case sets what /token does. Only the 400 invalid_grant answer must end the sign-in,
    // posting the notification and clearing the refresh token; the others keep refresh-1 and give
    // the unreachable description.
    const struct
    {
        const char* name;
        std::optional<testsupport::HttpFixtureServer::Response> token; // none: nothing listens
        bool ends;
    } cases[] = {
        {"server error", answer(500, R"({"error":"server_error"})"), false},
        {"unreadable answer", answer(200, "{\"access_token\": "), false},
        {"no answer", std::nullopt, false},
        {"refused grant", answer(400, R"({"error":"invalid_grant"})"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.token) {
            m_server.setResponse(QStringLiteral("/token"), *c.token);
        } else {
            // Listening and then closing frees a local port nothing uses, so the refresh meets a
            // refused connection.
            QTcpServer closed;
            ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
            const quint16 port = closed.serverPort();
            closed.close();
            m_session.setTokenUrl(QUrl(QStringLiteral("http://127.0.0.1:%1/token").arg(port)));
        }
        const Error error = call();
        if (c.ends) {
            EXPECT_TRUE(CloudRequest::isSignInRefused(error)) << error.description.toStdString();
            EXPECT_EQ(m_endings, 1);
            EXPECT_TRUE(m_session.refreshToken().isEmpty());
        } else {
            EXPECT_FALSE(CloudRequest::isSignInRefused(error));
            EXPECT_EQ(error.description, QStringLiteral("the service could not be reached"));
            EXPECT_EQ(m_endings, 0);
            EXPECT_EQ(m_session.refreshToken(), QStringLiteral("refresh-1"));
        }
        // Points /token back at the fixture server for the next case.
        m_session.setTokenUrl(m_server.url(QStringLiteral("/token")));
    }
    // Once the service answers again, the kept sign-in goes on.
    m_session.setRefreshToken(QStringLiteral("refresh-1"));
    m_server.setResponse(QStringLiteral("/token"), answer(200, R"({"access_token":"fresh"})"));
    EXPECT_TRUE(call().isNull());
}

// 429 and 503 with Retry-After are sent again after the time asked, a few
// times at most; a longer wait, or a service still busy, fails with the reason.
TEST_F(TokenRefreshTest, BusyAnswersAreRetriedAfterTheTimeAsked)
{
    // "fresh" is accepted by /api, so no refresh happens and only the busy answers are tested.
    m_session.setAccessToken(QStringLiteral("fresh"));
    int asked = 0;
    m_server.setHandler(QStringLiteral("/busy"), [&asked](const testsupport::HttpFixtureServer::Request&) {
        const int n = ++asked;
        // The first ask gets 429 with Retry-After 1, the second 503 with 0, the third 200. That is
        // three asks, at least about one second apart in total, checked as 900 ms to allow for
        // timer slack.
        testsupport::HttpFixtureServer::Response response = answer(n == 1 ? 429 : n == 2 ? 503 : 200, "{}");
        if (n < 3)
            response.headers = {{"Retry-After", n == 1 ? "1" : "0"}};
        return response;
    });
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(call(QStringLiteral("/busy")).isNull());
    EXPECT_EQ(asked, 3);
    EXPECT_GE(clock.elapsed(), 900);

    int busyAsked = 0;
    m_server.setHandler(
        QStringLiteral("/still-busy"), [&busyAsked](const testsupport::HttpFixtureServer::Request&) {
            ++busyAsked;
            testsupport::HttpFixtureServer::Response response = answer(503, "{}");
            response.headers = {{"Retry-After", "0"}};
            return response;
        });
    Error error = call(QStringLiteral("/still-busy"));
    // A service that always answers 503 is asked once plus kMaxBusyRetries more times, then fails
    // with 503 and a description mentioning busy.
    EXPECT_EQ(busyAsked, 1 + CloudRequest::kMaxBusyRetries);
    EXPECT_TRUE(error.is(HttpStatus(503)));
    EXPECT_TRUE(error.description.contains(QLatin1String("busy"))) << error.description.toStdString();

    int longAsked = 0;
    m_server.setHandler(
        QStringLiteral("/later"), [&longAsked](const testsupport::HttpFixtureServer::Request&) {
            ++longAsked;
            testsupport::HttpFixtureServer::Response response = answer(429, "{}");
            response.headers = {{"Retry-After", "3600"}};
            return response;
        });
    // A Retry-After of 3600 is longer than the client waits, so there is one ask only and the
    // error names the time asked.
    error = call(QStringLiteral("/later"));
    EXPECT_EQ(longAsked, 1);
    EXPECT_TRUE(error.is(HttpStatus(429)));
    EXPECT_TRUE(error.description.contains(QLatin1String("3600"))) << error.description.toStdString();
}

// A Dropbox entry named ".." can't be fetched as it stands: it is refused by
// name and the other files of the folder still come.
TEST_F(DropboxClientTest, ANameThatWouldReachElsewhereIsRefusedAndTheRestGoOn)
{
    // Adds a root entry named "..". With a.txt, the root then lists two files beside the Photos
    // folder, which is skipped below.
    server->addExtra({QString(), QStringLiteral(".."), "outside"});
    std::optional<DropboxMetadata> listed;
    QObject::connect(
        client.get(), &DropboxRestClient::loadedMetadata, [&](const DropboxMetadata& m) { listed = m; });
    client->loadMetadata(QStringLiteral("/"));
    ASSERT_TRUE(waitFor([&] { return listed.has_value(); }));
    QStringList loaded;
    QStringList failures;
    QObject::connect(
        client.get(), &DropboxRestClient::loadedFile, [&](const QString& path) { loaded.append(path); });
    QObject::connect(client.get(), &DropboxRestClient::loadFileFailed,
        [&](const Error& e) { failures.append(e.description); });
    const QString folder = testsupport::tempFolder() + QStringLiteral("/all");
    QDir().mkpath(folder);
    int files = 0;
    for (const CloudItem& item : listed->contents) {
        if (item.isFolder)
            continue;
        ++files;
        // Each file goes to its own numbered target so the two downloads cannot collide.
        client->loadFile(item.path,
            std::make_unique<DownloadTarget>(
                folder + u'/' + QString::number(files), DownloadTarget::Mode::Replace));
    }
    ASSERT_EQ(files, 2);
    // Waits until every download has reported, by success or failure.
    ASSERT_TRUE(waitFor([&] { return loaded.size() + failures.size() == files; }));
    EXPECT_EQ(loaded.size(), 1);
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures[0].contains(QLatin1String("\"..\" is refused"))) << failures[0].toStdString();
}

// A listing longer than the decoders take is cut, and says so.
TEST(CloudDecoders, ADropboxListingCutAtItsBoundSaysSo)
{
    // Builds a listing of n file entries named /f0, /f1 and so on. At exactly kMaxListingEntries
    // nothing is cut; one more is cut back to the bound and marked truncated.
    auto listing = [](int entries) {
        QByteArray json = R"({"path":"/","is_dir":true,"contents":[)";
        for (int i = 0; i < entries; ++i)
            json += (i ? "," : "") + QByteArray(R"({"path":"/f)") + QByteArray::number(i)
                + R"(","is_dir":false})";
        return json + "]}";
    };
    const auto whole = CloudDecoders::dropboxMetadata(listing(CloudDecoders::kMaxListingEntries));
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->contents.size(), CloudDecoders::kMaxListingEntries);
    EXPECT_FALSE(whole->truncated);
    const auto cut = CloudDecoders::dropboxMetadata(listing(CloudDecoders::kMaxListingEntries + 1));
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->contents.size(), CloudDecoders::kMaxListingEntries);
    EXPECT_TRUE(cut->truncated);
}
