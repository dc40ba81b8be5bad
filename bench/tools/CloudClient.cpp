// The cloud clients without a screen, for the cloud benchmark and for trying
// a service by hand:
//
//   cloud-client --service dropbox|skydrive|box --base URL [-v] [--measure] COMMAND
//     list FOLDER                      lines "kind<TAB>name<TAB>id or path"
//     download FOLDER NAME DIR [--overwrite]
//                                      that listed item, fetched as its file page
//                                      does; prints the path it landed at
//     download-all FOLDER DIR          every file of the folder, likewise
//     upload FILE FOLDER               as the upload panels do
//     delete FOLDER NAME
//     signin                           prints "open <address>" instead of starting
//                                      a browser, then "signed-in"
//
// FOLDER is a Dropbox path, a SkyDrive path or id, or a Box folder id. --base
// sets every address of the service. The token, client id and secret come
// from FOLIVANT_CLOUD_TOKEN, FOLIVANT_CLOUD_CLIENT_ID and
// FOLIVANT_CLOUD_CLIENT_SECRET, never from arguments; secrets are kept in
// memory only. -v logs to standard error. --measure prints to standard error
// the main thread's timer lateness and the resident memory at start and at
// most (MainThreadMeasure's lines), and "transfer-us N": the microseconds from
// asking for the first download or the upload to its end (the listing that
// finds the item and the program's start are not counted).
// Exit status: 0 done, 1 failed, 2 usage or refused address.
#include <cstdio>
#include <functional>
#include <memory>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include "core/Directory.h"
#include "foundation/Keychain.h"
#include "foundation/SafeFileName.h"
#include "foundation/UserDefaults.h"
#include "net/HttpClient.h"
#include "net/OAuthLoopbackFlow.h"
#include "services/BoxClient.h"
#include "services/CloudServiceSettings.h"
#include "services/DropboxRestClient.h"
#include "services/DropboxSession.h"
#include "services/LiveClient.h"
#include "support/InMemoryKeychain.h"

#include "MainThreadMeasure.h"
#include "ToolOutput.h"

using namespace platform;

namespace {

// Main returns these values, and finish passes them to QCoreApplication::exit. Usage covers both
// bad arguments and a base address that HttpClient refuses.
enum Exit { Done = 0, Failed = 1, Usage = 2 };

// A listing with its truncated flag set still counts as a success and its items are used. This
// only warns, naming the bound from CloudDecoders.
void complainCut()
{
    complain(QStringLiteral("the listing was cut at %1 entries").arg(CloudDecoders::listingBound()));
}

// One service behind the commands: each call reports once through `done`.
class Service
{
public:
    using Items = std::function<void(bool ok, const QList<CloudItem>& items)>;
    using Result = std::function<void(bool ok, const QString& text)>;
    // The destructor is virtual because main holds the chosen subclass through
    // std::unique_ptr<Service>.
    virtual ~Service() = default;
    virtual void list(const QString& folder, Items done) = 0;
    virtual void download(const CloudItem& item, std::unique_ptr<DownloadTarget> target, Result done) = 0;
    virtual void upload(const QString& file, const QString& folder, Result done) = 0;
    // All three implementations below ignore the folder and act on the item's path or id alone.
    virtual void remove(const QString& folder, const CloudItem& item, Result done) = 0;
    virtual void signIn(Result done) = 0;
};

// On success the text is whatever `text` returns when the request finishes, or empty when none is
// given. On failure it is the error's description. Download callers pass a lambda that reads
// downloadedPath only at that point, after the file has landed.
void reportRequest(CloudRequest* request, Service::Result done, std::function<QString()> text = {})
{
    QObject::connect(request, &CloudRequest::finished, [request, done, text] {
        done(request->isSuccess(),
            request->isSuccess() ? (text ? text() : QString()) : request->error().description);
    });
}

// Follows a loopback sign-in to its return, then the grant.
void followFlow(OAuthLoopbackFlow* flow, OAuth2Session& session, Service::Result done)
{
    // A flow that cannot start is reported at once, before followFlow returns.
    if (!flow) {
        done(false, QStringLiteral("the sign-in cannot start"));
        return;
    }
    // The address the browser came back with is exchanged for a token. If the grant refuses it
    // outright, failure is reported here; otherwise the grant's own callback reports. The session
    // is captured by reference, so it must outlive the flow: a member for Dropbox, the shared
    // client's session for Box.
    QObject::connect(flow, &OAuthLoopbackFlow::returned, [&session, done](const QUrl& url) {
        if (!session.performAuthorizationCodeGrant(
                url, [done](bool ok, const Error& error) { done(ok, error.description); }))
            done(false, QStringLiteral("the sign-in answer was refused"));
    });
    // Only an end without a return is reported here, since a returned flow is reported by the
    // grant above.
    QObject::connect(flow, &OAuthLoopbackFlow::ended, [done](bool returned) {
        if (!returned)
            done(false, QStringLiteral("the sign-in ended without an answer"));
    });
}

// Every command goes through the one DropboxRestClient, whose success and failure signals report
// back.
class Dropbox : public Service
{
public:
    // m_session is declared before m_client, so it is built first and the client can be given its
    // address.
    Dropbox(const QString& id, const QString& secret, const QString& token)
        : m_session(id, secret, DropboxSession::Root::Dropbox)
        , m_client(&m_session)
    {
        m_session.setAccessToken(token);
    }
    void list(const QString& folder, Items done) override
    {
        // The handlers of an earlier call are dropped first. Otherwise their lambdas would fire
        // again for this call's signals. Each method below does the same.
        m_client.disconnect();
        QObject::connect(
            &m_client, &DropboxRestClient::loadedMetadata, [done](const DropboxMetadata& metadata) {
                if (metadata.truncated)
                    complainCut();
                done(true, metadata.contents);
            });
        QObject::connect(
            &m_client, &DropboxRestClient::loadMetadataFailed, [done](const Error&) { done(false, {}); });
        m_client.loadMetadata(folder);
    }
    void download(const CloudItem& item, std::unique_ptr<DownloadTarget> target, Result done) override
    {
        m_client.disconnect();
        QObject::connect(
            &m_client, &DropboxRestClient::loadedFile, [done](const QString& path) { done(true, path); });
        QObject::connect(&m_client, &DropboxRestClient::loadFileFailed,
            [done](const Error& e) { done(false, e.description); });
        m_client.loadFile(item.path, std::move(target));
    }
    void upload(const QString& file, const QString& folder, Result done) override
    {
        m_client.disconnect();
        QObject::connect(&m_client, &DropboxRestClient::uploadedFile,
            [done](const QString& dest, const QString&) { done(true, dest); });
        QObject::connect(&m_client, &DropboxRestClient::uploadFileFailed,
            [done](const Error& e) { done(false, e.description); });
        // The file goes up under its own name into folder, and success reports the destination the
        // client names.
        m_client.uploadFile(QFileInfo(file).fileName(), folder, file);
    }
    void remove(const QString&, const CloudItem& item, Result done) override
    {
        m_client.disconnect();
        QObject::connect(
            &m_client, &DropboxRestClient::deletedPath, [done](const QString&) { done(true, {}); });
        QObject::connect(&m_client, &DropboxRestClient::deletePathFailed,
            [done](const Error& e) { done(false, e.description); });
        // Dropbox items are deleted by path, not id.
        m_client.deletePath(item.path);
    }
    void signIn(Result done) override
    {
        // The flow is parented to the application. A null flow is handled by followFlow.
        OAuthLoopbackFlow* flow = m_session.startSignIn(QCoreApplication::instance());
        followFlow(flow, m_session, done);
    }

private:
    DropboxSession m_session;
    DropboxRestClient m_client;
};

// Live addresses are built from item ids, and the client asks for the three listed scopes.
class SkyDrive : public Service
{
public:
    SkyDrive(const QString& id, const QString& token)
        : m_client(id,
            {QStringLiteral("wl.signin"), QStringLiteral("wl.skydrive"),
                QStringLiteral("wl.skydrive_update")})
    {
        m_client.session().setAccessToken(token);
    }
    void list(const QString& folder, Items done) override
    {
        // A folder's listing is its id or path followed by "/files".
        CloudRequest* request = m_client.get(folder + QStringLiteral("/files"), QStringLiteral("get"));
        QObject::connect(request, &CloudRequest::finished, [request, done] {
            // The body is decoded only for a successful request. A body that does not decode gives
            // no listing, and so counts as a failure even though the request succeeded.
            const auto listing
                = request->isSuccess() ? CloudDecoders::liveListing(request->body()) : std::nullopt;
            if (listing && listing->truncated)
                complainCut();
            done(listing.has_value(), listing ? listing->items : QList<CloudItem>());
        });
    }
    void download(const CloudItem& item, std::unique_ptr<DownloadTarget> target, Result done) override
    {
        // The file's bytes are fetched from the item id followed by "/content", and success
        // reports where the target put them.
        CloudRequest* request = m_client.download(
            item.id + QStringLiteral("/content"), std::move(target), QStringLiteral("download"));
        reportRequest(request, done, [request] { return request->downloadedPath(); });
    }
    void upload(const QString& file, const QString& folder, Result done) override
    {
        CloudRequest* request
            = m_client.upload(folder, QFileInfo(file).fileName(), file, true, QStringLiteral("upload"));
        // A null request means the file could not be read. It fails at once, with no network call.
        if (!request)
            return done(false, QStringLiteral("the file cannot be read"));
        reportRequest(request, done);
    }
    void remove(const QString&, const CloudItem& item, Result done) override
    {
        reportRequest(m_client.remove(item.id, QStringLiteral("delete")), done);
    }
    void signIn(Result done) override
    {
        // Any completed sign-in counts as success, whatever session status it carries.
        QObject::connect(&m_client, &LiveClient::signInCompleted,
            [done](LiveClient::SessionStatus, const QString&) { done(true, {}); });
        QObject::connect(&m_client, &LiveClient::signInFailed,
            [done](const Error& e, const QString&) { done(false, e.description); });
        m_client.login({}, QStringLiteral("login"));
    }

private:
    LiveClient m_client;
};

// Box works through the process-wide BoxClient::shared(), so the session settings made in the
// constructor hold for every later call.
class Box : public Service
{
public:
    Box(const QString& id, const QString& secret, const QString& token)
    {
        BoxOAuth2Session& session = BoxClient::shared().oauth2Session();
        session.setClientID(id, secret);
        session.setAccessToken(token);
        // The token from the environment is given an expiry a year from now.
        session.setAccessTokenExpiration(QDateTime::currentDateTimeUtc().addYears(1));
    }
    void list(const QString& folder, Items done) override
    {
        // The callbacks are tied to the application object as their context.
        BoxClient::shared().folderItems(
            folder, QCoreApplication::instance(),
            [done](const CloudListing& listing) {
                if (listing.truncated)
                    complainCut();
                done(true, listing.items);
            },
            [done](const Error&) { done(false, {}); });
    }
    void download(const CloudItem& item, std::unique_ptr<DownloadTarget> target, Result done) override
    {
        CloudRequest* request = BoxClient::shared().downloadFile(item.id, std::move(target));
        reportRequest(request, done, [request] { return request->downloadedPath(); });
    }
    void upload(const QString& file, const QString& folder, Result done) override
    {
        CloudRequest* request = BoxClient::shared().uploadFile(file, folder, QFileInfo(file).fileName());
        if (!request)
            return done(false, QStringLiteral("the file cannot be read"));
        reportRequest(request, done);
    }
    void remove(const QString&, const CloudItem& item, Result done) override
    {
        BoxClient& box = BoxClient::shared();
        // Folders are deleted with deleteFolder(id, true), files with deleteFile.
        reportRequest(item.isFolder ? box.deleteFolder(item.id, true) : box.deleteFile(item.id), done);
    }
    void signIn(Result done) override
    {
        BoxOAuth2Session& session = BoxClient::shared().oauth2Session();
        followFlow(session.startSignIn(QCoreApplication::instance()), session, done);
    }
};

// Gives the first column of a list line. For example, a folder gives "folder", a file with an
// empty type gives "file", and a file typed "photo" gives "photo".
QString kind(const CloudItem& item)
{
    return item.isFolder      ? QStringLiteral("folder")
        : item.type.isEmpty() ? QStringLiteral("file")
                              : item.type;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    // These flags are removed wherever they stand, before the positional parsing, so they may come
    // anywhere on the line.
    const bool verbose = arguments.removeAll(QStringLiteral("-v")) > 0;
    const bool measure = arguments.removeAll(QStringLiteral("--measure")) > 0;
    const bool overwrite = arguments.removeAll(QStringLiteral("--overwrite")) > 0;
    QString serviceName;
    QString base;
    // Each option must be followed by its value. The pair is then cut out, so "--service box
    // --base URL list 0" leaves ["list", "0"].
    for (const char* option : {"--service", "--base"}) {
        const qsizetype at = arguments.indexOf(QLatin1String(option));
        if (at < 0 || at + 1 >= arguments.size()) {
            complain(QStringLiteral(
                "usage: cloud-client --service dropbox|skydrive|box --base URL [-v] COMMAND ..."));
            return Usage;
        }
        (qstrcmp(option, "--service") == 0 ? serviceName : base) = arguments.at(at + 1);
        arguments.remove(at, 2);
    }
    // Without -v, every logging category under folivant.* is switched off.
    if (!verbose)
        QLoggingCategory::setFilterRules(QStringLiteral("folivant.*=false"));
    // The base is checked before any service address is set from it.
    if (!HttpClient::isAllowedUrl(QUrl(base))) {
        complain(QStringLiteral("refused address: only https, or http to 127.0.0.1 or ::1"));
        return Usage;
    }

    // Settings and secrets of this run stay in a temporary folder and in memory.
    QTemporaryDir scratch;
    // This run's settings file lives in the scratch folder, not in the user's own settings.
    UserDefaults::standard().setStorageFile(scratch.filePath(QStringLiteral("settings.ini")));
    // The settings are written on a thread of their own: all of them before the folder goes.
    const auto written = qScopeGuard([] { UserDefaults::standard().synchronize(); });
    Keychain::shared().setBackend(std::make_shared<InMemoryKeychain>());
    using namespace CloudServiceSettings;
    QList<Address> addresses;
    const QString token = qEnvironmentVariable("FOLIVANT_CLOUD_TOKEN");
    const QString clientID = qEnvironmentVariable("FOLIVANT_CLOUD_CLIENT_ID");
    const QString secret = qEnvironmentVariable("FOLIVANT_CLOUD_CLIENT_SECRET");
    std::unique_ptr<Service> service;
    // Each service owns its own set of addresses. SkyDrive is built without the client secret.
    if (serviceName == u"dropbox") {
        addresses = {DropboxApi, DropboxContent, DropboxWeb};
        service = std::make_unique<Dropbox>(clientID, secret, token);
    } else if (serviceName == u"skydrive") {
        addresses = {SkyDriveApi, SkyDriveAuth};
        service = std::make_unique<SkyDrive>(clientID, token);
    } else if (serviceName == u"box") {
        addresses = {BoxApi, BoxUpload, BoxAuth};
        service = std::make_unique<Box>(clientID, secret, token);
    } else {
        complain(QStringLiteral("unknown service: ") + serviceName);
        return Usage;
    }
    // Every address of the chosen service points at the same base.
    for (Address address : addresses)
        setBase(address, base);

    const QString command = arguments.value(0);
    const QStringList rest = arguments.mid(1);
    // Operand counts per command, checked exactly. --overwrite has already been removed, so
    // download needs exactly FOLDER NAME DIR. A missing command reads as an empty string, which is
    // not a key here, so it falls to usage.
    const QHash<QString, int> counts {{QStringLiteral("list"), 1}, {QStringLiteral("download"), 3},
        {QStringLiteral("download-all"), 2}, {QStringLiteral("upload"), 2}, {QStringLiteral("delete"), 2},
        {QStringLiteral("signin"), 0}};
    if (!counts.contains(command) || rest.size() != counts.value(command)) {
        complain(
            QStringLiteral("usage: cloud-client ... list FOLDER | download FOLDER NAME DIR [--overwrite] | "
                           "download-all FOLDER DIR | upload FILE FOLDER | delete FOLDER NAME | signin"));
        return Usage;
    }

    // The measurement object always exists, but it is started only with --measure.
    MainThreadMeasure measurement;
    if (measure)
        measurement.start();

    int status = Done;
    QElapsedTimer transfer;
    qint64 transferUs = -1;
    // Ends the run for every command. It stops the transfer clock if a transfer started, marks
    // failure, and ends the event loop with the status. The message is printed only on failure.
    auto finish = [&](bool ok, const QString& message) {
        if (transfer.isValid())
            transferUs = transfer.nsecsElapsed() / 1000;
        if (!ok) {
            complain(QStringLiteral("failed: ") + message);
            status = Failed;
        }
        QCoreApplication::exit(status);
    };
    // A download as the file pages do it: the safe name in DIR, a new name
    // never replacing, "--overwrite" replacing.
    auto fetch = [&](const CloudItem& item, const QString& dir, Service::Result done) {
        // The target is the item's safe name inside DIR made absolute. No path means the name has
        // no place there.
        const auto target = safeTargetPath(QFileInfo(dir).absoluteFilePath(), item.name);
        if (!target)
            return done(false, QStringLiteral("no place for ") + item.name);
        // The clock starts at the first fetch only. For download-all it therefore spans every
        // file, from the first request to the last one's end.
        if (!transfer.isValid())
            transfer.start();
        // The existing file is replaced only with --overwrite and only if it exists. Otherwise a
        // taken name is swapped for the unique path Directory derives from it.
        const bool replace = overwrite && QFileInfo::exists(*target);
        service->download(item,
            std::make_unique<DownloadTarget>(*target,
                replace ? DownloadTarget::Mode::Replace : DownloadTarget::Mode::KeepExisting,
                [](const QString& taken) { return Directory::uniqueFilePathLike(taken); }),
            done);
    };
    // Returns the first item whose name matches exactly, so among duplicates the earliest listed
    // wins.
    auto findItem = [](const QList<CloudItem>& items, const QString& name) -> std::optional<CloudItem> {
        for (const CloudItem& item : items) {
            if (item.name == name)
                return item;
        }
        return std::nullopt;
    };

    // The work starts from a zero timer so that it runs inside app.exec(). That way the exit
    // called by finish reaches a running loop.
    QTimer::singleShot(0, [&] {
        if (command == u"signin") {
            // The sign-in address is printed instead of opened. Returning true lets the flow go on
            // waiting for the return.
            OAuthLoopbackFlow::setBrowserOpener([](const QUrl& url) {
                printLine(QStringLiteral("open ") + QString::fromUtf8(url.toEncoded()));
                return true;
            });
            service->signIn([&](bool ok, const QString& message) {
                if (ok)
                    printLine(QStringLiteral("signed-in"));
                finish(ok, message);
            });
            return;
        }
        if (command == u"upload") {
            // An upload needs no listing, so its time runs from this request to its end.
            transfer.start();
            service->upload(rest.at(0), rest.at(1), finish);
            return;
        }
        // Every other command begins by listing FOLDER.
        service->list(rest.at(0), [&](bool ok, const QList<CloudItem>& items) {
            if (!ok)
                return finish(false, QStringLiteral("the listing failed"));
            if (command == u"list") {
                for (const CloudItem& item : items)
                    printLine(
                        kind(item) + u'\t' + item.name + u'\t' + (item.path.isEmpty() ? item.id : item.path));
                return finish(true, {});
            }
            if (command == u"download-all") {
                // Only items that are not folders and are typed "file" or untyped are fetched.
                auto files = std::make_shared<QList<CloudItem>>();
                for (const CloudItem& item : items) {
                    if (!item.isFolder && (item.type.isEmpty() || item.type == u"file"))
                        files->append(item);
                }
                // A file that fails (a refused name, a lost connection) is
                // told and the rest go on; the exit status tells of it.
                auto failures = std::make_shared<int>(0);
                // The downloads run one at a time: each one's callback starts the next. The step
                // holds a copy of its own shared pointer, which keeps it alive while a download is
                // pending.
                auto next = std::make_shared<std::function<void()>>();
                *next = [&, files, next, failures] {
                    // When the list is empty, the step finishes. For example, three files with one
                    // failing gives "1 file(s) could not be downloaded" and status 1, while a
                    // folder with no files succeeds at once.
                    if (files->isEmpty())
                        return finish(*failures == 0,
                            QStringLiteral("%1 file(s) could not be downloaded").arg(*failures));
                    const CloudItem item = files->takeFirst();
                    fetch(item, rest.at(1),
                        [&, next, failures, name = item.name](bool fetched, const QString& path) {
                            if (fetched) {
                                printLine(path);
                            } else {
                                ++*failures;
                                // For a failed fetch, the second argument carries the error text
                                // rather than a path.
                                complain(name + QStringLiteral(": ") + path);
                            }
                            (*next)();
                        });
                };
                return (*next)();
            }
            // Delete and download both need NAME to be in the listing of FOLDER.
            const auto item = findItem(items, rest.at(1));
            if (!item)
                return finish(false, QStringLiteral("no item named ") + rest.at(1));
            if (command == u"delete")
                return service->remove(rest.at(0), *item, finish);
            // On failure the path argument is the error text, which finish prints.
            fetch(*item, rest.at(2), [&](bool fetched, const QString& path) {
                if (fetched)
                    printLine(path);
                finish(fetched, path);
            });
        });
    });
    // The result is the status that finish passed to exit.
    const int result = app.exec();
    // The measurement lines are printed only after the loop ends, so they cover the whole run.
    if (measure) {
        for (const QString& line : measurement.lines())
            complain(line);
        if (transferUs >= 0)
            complain(QStringLiteral("transfer-us %1").arg(transferUs));
    }
    return result;
}
