#pragma once

#include <functional>
#include <memory>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include "foundation/Error.h"
#include "net/DownloadTarget.h"
#include "services/CloudItem.h"

namespace platform {

class CloudRequest;
class DropboxSession;

// A Dropbox client object on a session (the Dropbox v1 interface): loads the
// metadata of a path, loads a file into a local path, deletes a path,
// uploads a file. It reports through its signals on the main thread; its
// requests end with it. A path holding a "." or ".." component is refused
// with a failure that names it, nothing sent.
class DropboxRestClient : public QObject
{
    Q_OBJECT
public:
    explicit DropboxRestClient(DropboxSession* session, QObject* parent = nullptr);
    ~DropboxRestClient() override;

    void loadMetadata(const QString& path);
    // Loads the file at the Dropbox path into the target (see DownloadTarget).
    void loadFile(const QString& path, std::unique_ptr<DownloadTarget> target);
    void deletePath(const QString& path);
    // Uploads a local file as `filename` into the Dropbox folder `toPath`; an
    // existing remote file is never replaced (the service keeps both).
    void uploadFile(const QString& filename, const QString& toPath, const QString& fromPath);
    void cancelAllRequests();

signals:
    void loadedMetadata(const platform::DropboxMetadata& metadata);
    void loadMetadataFailed(const platform::Error& error);
    void loadProgress(float progress, const QString& destPath);
    void loadedFile(const QString& destPath);
    void loadFileFailed(const platform::Error& error);
    void deletedPath(const QString& path);
    void deletePathFailed(const platform::Error& error);
    void uploadProgress(float progress, const QString& destPath, const QString& srcPath);
    void uploadedFile(const QString& destPath, const QString& srcPath);
    void uploadFileFailed(const platform::Error& error);

private:
    QString rootPath(const QString& path) const;
    CloudRequest* track(CloudRequest* request);

    DropboxSession* m_session;
    QList<QPointer<CloudRequest>> m_requests;
};

} // namespace platform
