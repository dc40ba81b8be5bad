/*
 * Builds the requests of the Box 2.0 interface on the shared BoxClient, each one a CloudRequest
 * that authorizes with its OAuth2 session and is started before it is returned. Folder listings go
 * through FolderListing, which asks for one page at a time by offset and adds each page's items to
 * one CloudListing, up to CloudDecoders::listingBound(). It then calls back once with the whole
 * listing or with the first failure. An upload is a multipart body that streams the local file
 * between its header part and its closing boundary.
 */
#include "BoxClient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRandomGenerator>

#include "foundation/Log.h"
#include "net/UploadBody.h"
#include "services/CloudServiceSettings.h"

namespace platform {

namespace {

QUrl apiUrl(const QString& path)
{
    return CloudServiceSettings::url(CloudServiceSettings::BoxApi, path);
}

// Fetches the pages of one folder listing in turn. It belongs to its context,
// so a listing still waiting for a page ends with the screen that asked.
class FolderListing : public QObject
{
public:
    // Parented to `context`, so deleting the context also deletes the listing and its pending page
    // request; with a null context it has no parent, and its first page ends it without any
    // callback.
    FolderListing(BoxClient* client, const QString& folderID, QObject* context,
        std::function<void(const CloudListing&)> success, std::function<void(const Error&)> failure)
        : QObject(context)
        , m_client(client)
        , m_folderID(folderID)
        , m_context(context)
        , m_success(std::move(success))
        , m_failure(std::move(failure))
    {
    }

    // The page request is a child of the listing, so it goes when the listing does; at most
    // kPageSize items are asked for from m_offset on.
    void fetch()
    {
        HttpRequest request;
        request.url = apiUrl(QStringLiteral("/2.0/folders/%1/items?limit=%2&offset=%3")
                                 .arg(CloudServiceSettings::pathSegment(m_folderID))
                                 .arg(BoxClient::kPageSize)
                                 .arg(m_offset));
        auto* page = new CloudRequest(&m_client->oauth2Session(), std::move(request), this);
        connect(page, &CloudRequest::finished, this, [this, page] { pageArrived(page); });
        page->start();
    }

private:
    // Each page either ends the listing (a failure, the last page, or the bound reached) or asks
    // for the next one, so pages are fetched strictly one after another.
    void pageArrived(CloudRequest* request)
    {
        if (!m_context) {
            deleteLater();
            return;
        }
        if (!request->isSuccess()) {
            done(request->error());
            return;
        }
        const auto page = CloudDecoders::boxItems(request->body());
        if (!page) {
            done(Error {HttpReply::UnreadableAnswer, QStringLiteral("the folder listing cannot be read")});
            return;
        }
        // Example with the bound at 100000: after 99 pages of 1000 items the listing holds 99000;
        // the 100th page fills it, and if the total says more remain it is marked truncated and no
        // further page is asked for.
        const int bound = CloudDecoders::listingBound();
        QList<CloudItem>& items = m_listing.items;
        for (const CloudItem& item : page->entries) {
            if (items.size() >= bound) {
                m_listing.truncated = true;
                break;
            }
            items.append(item);
        }
        // A page that brings nothing new ends the listing, whatever the total says.
        m_offset += page->pageCount;
        // Example: with a total of 2500, pages of 1000, 1000 and 500 move the offset to 2500,
        // which is not below the total, so the listing ends. An answer without total_count leaves
        // the total at 0, so the listing ends after its first page.
        const bool more = page->pageCount != 0 && m_offset < page->totalCount;
        if (page->truncated || (more && items.size() >= bound))
            m_listing.truncated = true;
        if (m_listing.truncated)
            qCWarning(lcCloud) << "the folder listing was cut at" << bound << "items";
        if (!more || m_listing.truncated) {
            done({});
            return;
        }
        fetch();
    }

    // Runs once per listing: the callback fires only while the context is alive, and a null error
    // means success.
    void done(const Error& error)
    {
        if (m_context) {
            if (error.isNull()) {
                if (m_success)
                    m_success(m_listing);
            } else if (m_failure) {
                m_failure(error);
            }
        }
        deleteLater();
    }

    BoxClient* m_client;
    QString m_folderID;
    QPointer<QObject> m_context;
    std::function<void(const CloudListing&)> m_success;
    std::function<void(const Error&)> m_failure;
    CloudListing m_listing;
    qint64 m_offset = 0;
};

} // namespace

// Built on first use and kept for the process; the private constructor makes this the only
// instance.
BoxClient& BoxClient::shared()
{
    static BoxClient client;
    return client;
}

CloudRequest* BoxClient::send(HttpRequest request, QObject* parent)
{
    auto* call = new CloudRequest(&m_session, std::move(request), parent);
    call->start();
    return call;
}

void BoxClient::folderItems(const QString& folderID, QObject* context,
    std::function<void(const CloudListing&)> success, std::function<void(const Error&)> failure)
{
    auto* listing = new FolderListing(this, folderID, context, std::move(success), std::move(failure));
    listing->fetch();
}

CloudRequest* BoxClient::deleteFolder(const QString& folderID, bool recursive, QObject* parent)
{
    HttpRequest request;
    request.method = "DELETE";
    // Without `recursive` the query is left off entirely.
    request.url = apiUrl(QStringLiteral("/2.0/folders/") + CloudServiceSettings::pathSegment(folderID)
        + (recursive ? QStringLiteral("?recursive=true") : QString()));
    return send(std::move(request), parent);
}

CloudRequest* BoxClient::deleteFile(const QString& fileID, QObject* parent)
{
    HttpRequest request;
    request.method = "DELETE";
    request.url = apiUrl(QStringLiteral("/2.0/files/") + CloudServiceSettings::pathSegment(fileID));
    return send(std::move(request), parent);
}

CloudRequest* BoxClient::downloadFile(
    const QString& fileID, std::unique_ptr<DownloadTarget> target, QObject* parent)
{
    HttpRequest request;
    request.url
        = apiUrl(QStringLiteral("/2.0/files/%1/content").arg(CloudServiceSettings::pathSegment(fileID)));
    // The target must be set before start(), because the answer's body is written there as it
    // arrives.
    auto* call = new CloudRequest(&m_session, std::move(request), parent);
    call->setDownloadTarget(std::move(target));
    call->start();
    return call;
}

CloudRequest* BoxClient::uploadFile(
    const QString& localPath, const QString& parentFolderID, const QString& name, QObject* parent)
{
    // Receivers search the whole body for the boundary: a long one lets the
    // search skip further at each step.
    quint64 random[2];
    // Each random half is written as 16 zero-padded hex digits, so the boundary always has the
    // same length.
    QRandomGenerator::global()->fillRange(random);
    const QByteArray boundary = "----------------folivant"
        + QByteArray::number(random[0], 16).rightJustified(16, '0')
        + QByteArray::number(random[1], 16).rightJustified(16, '0');
    QJsonObject attributes {{QStringLiteral("name"), name},
        {QStringLiteral("parent"), QJsonObject {{QStringLiteral("id"), parentFolderID}}}};
    QByteArray escapedName = name.toUtf8();
    // Backslashes are doubled before quotes are escaped, so the backslash added before a quote is
    // not doubled in turn; CR and LF become spaces so that a name cannot end the header line.
    // Example: a"b\c becomes a\"b\\c.
    escapedName.replace('\\', "\\\\").replace('"', "\\\"").replace('\r', ' ').replace('\n', ' ');
    auto body = std::make_shared<UploadBody>();
    body->append("--" + boundary + "\r\nContent-Disposition: form-data; name=\"attributes\"\r\n\r\n"
        + QJsonDocument(attributes).toJson(QJsonDocument::Compact) + "\r\n--" + boundary
        + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + escapedName
        + "\"\r\nContent-Type: application/octet-stream\r\n\r\n");
    // A file that cannot be added stops the upload before any request is made.
    if (!body->appendFile(localPath))
        return nullptr;
    body->append("\r\n--" + boundary + "--\r\n");
    HttpRequest request;
    request.method = "POST";
    request.url
        = CloudServiceSettings::url(CloudServiceSettings::BoxUpload, QStringLiteral("/2.0/files/content"));
    request.setHeader("Content-Type", "multipart/form-data; boundary=" + boundary);
    request.bodyDevice = body;
    return send(std::move(request), parent);
}

} // namespace platform
