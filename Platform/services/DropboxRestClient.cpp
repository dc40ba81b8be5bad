/*
 * Implements the Dropbox client. Each operation builds an HttpRequest against the configured
 * Dropbox bases and wraps it in a CloudRequest parented to this object. The request's signals are
 * forwarded to this object's matching signals, and track() starts it. loadMetadata and loadFile
 * refuse a bad path up front, posting the failure through the event loop so it never fires before
 * the call returns. m_requests holds guarded pointers to the started requests, so
 * cancelAllRequests(), and the destructor through it, can stop them without emitting anything.
 */
#include "DropboxRestClient.h"

#include <optional>

#include <QTimer>

#include "foundation/Log.h"
#include "net/UploadBody.h"
#include "services/CloudRequest.h"
#include "services/CloudServiceSettings.h"
#include "services/DropboxSession.h"

namespace platform {

namespace {

// A total of zero or less gives 0 instead of dividing by zero; 50 of 200 gives 0.25.
float fraction(qint64 done, qint64 total)
{
    return total > 0 ? float(double(done) / double(total)) : 0.0f;
}

Error unreadable()
{
    return Error {HttpReply::UnreadableAnswer, QStringLiteral("the answer cannot be read")};
}

// A component of a Dropbox path that can't be sent ("." and ".." would reach
// another path); nullopt when every one can.
std::optional<QString> refusedName(const QString& path)
{
    // Components are compared as given; empty ones, from a leading or doubled slash, are allowed.
    for (const QString& part : path.split(u'/')) {
        if (part == u"." || part == u"..")
            return part;
    }
    return std::nullopt;
}

Error refusal(const QString& name)
{
    return Error {HttpReply::RefusedAddress,
        QStringLiteral("the name \"%1\" is refused: it would reach another place").arg(name)};
}

} // namespace

DropboxRestClient::DropboxRestClient(DropboxSession* session, QObject* parent)
    : QObject(parent)
    , m_session(session)
{
}

DropboxRestClient::~DropboxRestClient()
{
    cancelAllRequests();
}

QString DropboxRestClient::rootPath(const QString& path) const
{
    // A leading slash is added when missing, then the path is encoded segment by segment after the
    // root name ("dropbox" when there is no session). For example, "a b/c" becomes
    // "/dropbox/a%20b/c".
    QString clean = path.startsWith(u'/') ? path : u'/' + path;
    return u'/' + (m_session ? m_session->rootName() : QStringLiteral("dropbox"))
        + CloudServiceSettings::encodedPath(clean);
}

CloudRequest* DropboxRestClient::track(CloudRequest* request)
{
    // Entries whose request object is gone read as null through QPointer and are pruned here, so
    // the list does not keep growing.
    m_requests.removeAll(nullptr);
    m_requests.append(request);
    request->start();
    return request;
}

void DropboxRestClient::loadMetadata(const QString& path)
{
    if (const std::optional<QString> name = refusedName(path)) {
        // The refusal is queued on a zero timer with this object as context, so the caller's
        // connections see it after the call returns. It is dropped if the client is destroyed
        // first.
        QTimer::singleShot(0, this, [this, error = refusal(*name)] { emit loadMetadataFailed(error); });
        return;
    }
    HttpRequest request;
    request.url = CloudServiceSettings::url(CloudServiceSettings::DropboxApi,
        QStringLiteral("/1/metadata") + rootPath(path) + QStringLiteral("?list=true"));
    auto* call = new CloudRequest(m_session, std::move(request), this);
    connect(call, &CloudRequest::finished, this, [this, call] {
        if (!call->isSuccess()) {
            emit loadMetadataFailed(call->error());
            return;
        }
        // A truncated listing is still delivered, with a warning; only a body that cannot be
        // decoded becomes a failure.
        const auto metadata = CloudDecoders::dropboxMetadata(call->body());
        if (metadata && metadata->truncated)
            qCWarning(lcCloud) << "the folder listing was cut at" << CloudDecoders::listingBound()
                               << "entries";
        if (metadata)
            emit loadedMetadata(*metadata);
        else
            emit loadMetadataFailed(unreadable());
    });
    track(call);
}

void DropboxRestClient::loadFile(const QString& path, std::unique_ptr<DownloadTarget> target)
{
    if (const std::optional<QString> name = refusedName(path)) {
        QTimer::singleShot(0, this, [this, error = refusal(*name)] { emit loadFileFailed(error); });
        return;
    }
    // The target's path is read before the target is moved into the request, because progress
    // reports name it.
    const QString intoPath = target->path();
    HttpRequest request;
    request.url = CloudServiceSettings::url(
        CloudServiceSettings::DropboxContent, QStringLiteral("/1/files") + rootPath(path));
    auto* call = new CloudRequest(m_session, std::move(request), this);
    call->setDownloadTarget(std::move(target));
    connect(call, &CloudRequest::progress, this, [this, intoPath](qint64 received, qint64 total) {
        emit loadProgress(fraction(received, total), intoPath);
    });
    connect(call, &CloudRequest::finished, this, [this, call] {
        if (call->isSuccess())
            emit loadedFile(call->downloadedPath());
        else
            emit loadFileFailed(call->error());
    });
    track(call);
}

void DropboxRestClient::deletePath(const QString& path)
{
    HttpRequest request;
    request.method = "POST";
    request.url
        = CloudServiceSettings::url(CloudServiceSettings::DropboxApi, QStringLiteral("/1/fileops/delete"));
    request.setHeader("Content-Type", "application/x-www-form-urlencoded");
    request.body
        = "root=" + QUrl::toPercentEncoding(m_session ? m_session->rootName() : QStringLiteral("dropbox"))
        + "&path=" + QUrl::toPercentEncoding(path);
    auto* call = new CloudRequest(m_session, std::move(request), this);
    // The path is captured so the success signal names exactly what was asked for.
    connect(call, &CloudRequest::finished, this, [this, call, path] {
        if (call->isSuccess())
            emit deletedPath(path);
        else
            emit deletePathFailed(call->error());
    });
    track(call);
}

void DropboxRestClient::uploadFile(const QString& filename, const QString& toPath, const QString& fromPath)
{
    // Trailing slashes on the folder are removed so the join gives one slash; an empty folder or
    // "/" yields "/filename".
    QString folder = toPath;
    while (folder.endsWith(u'/'))
        folder.chop(1);
    const QString destPath = folder + u'/' + filename;
    auto body = std::make_shared<UploadBody>();
    // A local file that cannot be added to the body fails through a queued signal, and nothing is
    // sent.
    if (!body->appendFile(fromPath)) {
        QTimer::singleShot(0, this, [this] {
            emit uploadFileFailed(
                Error {HttpReply::UnreadableAnswer, QStringLiteral("the file cannot be read")});
        });
        return;
    }
    HttpRequest request;
    request.method = "PUT";
    request.url = CloudServiceSettings::url(CloudServiceSettings::DropboxContent,
        QStringLiteral("/1/files_put") + rootPath(destPath) + QStringLiteral("?overwrite=false"));
    request.setHeader("Content-Type", "application/octet-stream");
    request.bodyDevice = body;
    auto* call = new CloudRequest(m_session, std::move(request), this);
    // The destination and source paths are copied into the lambdas, so progress and completion can
    // name the files after the caller's strings are gone.
    connect(call, &CloudRequest::uploadProgress, this, [this, destPath, fromPath](qint64 sent, qint64 total) {
        emit uploadProgress(fraction(sent, total), destPath, fromPath);
    });
    connect(call, &CloudRequest::finished, this, [this, call, destPath, fromPath] {
        if (call->isSuccess())
            emit uploadedFile(destPath, fromPath);
        else
            emit uploadFileFailed(call->error());
    });
    track(call);
}

void DropboxRestClient::cancelAllRequests()
{
    // The list is copied and cleared before cancelling, so anything reached from cancel() sees an
    // empty list. Disconnecting first keeps a cancelled request from reaching this object's
    // signals.
    const auto requests = m_requests;
    m_requests.clear();
    for (const QPointer<CloudRequest>& request : requests) {
        if (request) {
            request->disconnect(this);
            request->cancel();
        }
    }
}

} // namespace platform
