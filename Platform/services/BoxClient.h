#pragma once

#include <functional>
#include <memory>

#include <QList>
#include <QObject>
#include <QString>

#include "foundation/Error.h"
#include "net/DownloadTarget.h"
#include "services/BoxOAuth2Session.h"
#include "services/CloudItem.h"
#include "services/CloudRequest.h"

namespace platform {

// The Box client: its one shared instance holds the OAuth2 session and does
// the folders and files requests of the Box 2.0 interface. Requests report
// on the main thread; a callback's `context` going away silences it.
class BoxClient
{
public:
    static constexpr int kPageSize = 1000;

    static BoxClient& shared();
    BoxOAuth2Session& oauth2Session() { return m_session; }

    // Folders: every item of a folder, page after page; a folder holding
    // more than CloudDecoders::listingBound() items gives the first ones,
    // marked truncated.
    void folderItems(const QString& folderID, QObject* context,
        std::function<void(const CloudListing&)> success, std::function<void(const Error&)> failure);
    // Deletes a folder; `recursive` takes its contents with it.
    CloudRequest* deleteFolder(const QString& folderID, bool recursive, QObject* parent = nullptr);

    // Files.
    CloudRequest* deleteFile(const QString& fileID, QObject* parent = nullptr);
    CloudRequest* downloadFile(
        const QString& fileID, std::unique_ptr<DownloadTarget> target, QObject* parent = nullptr);
    // Uploads a local file as `name` into the folder (multipart: the
    // "attributes" part, then the "file" part); null when it cannot be read.
    CloudRequest* uploadFile(const QString& localPath, const QString& parentFolderID, const QString& name,
        QObject* parent = nullptr);

private:
    BoxClient() = default;
    CloudRequest* send(HttpRequest request, QObject* parent);

    BoxOAuth2Session m_session;
};

} // namespace platform
