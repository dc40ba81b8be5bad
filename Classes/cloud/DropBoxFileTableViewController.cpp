/*
 * Shows one Dropbox file's page and runs its download through a Dropbox REST client that this page
 * creates on the shared session and parents to itself. The base page calls startTransfer and
 * cancelTransfer. The client's progress, finish and failure signals come back as calls on the base
 * page.
 */
#include "DropBoxFileTableViewController.h"

#include <QTimer>

#include "core/Localization.h"
#include "services/CloudRequest.h"
#include "services/DropboxRestClient.h"
#include "services/DropboxSession.h"

DropBoxFileTableViewController::DropBoxFileTableViewController(QObject* parent)
    : CloudFilePageViewController(parent)
    , m_restClient(new platform::DropboxRestClient(platform::DropboxSession::sharedSession(), this))
{
    connect(m_restClient, &platform::DropboxRestClient::loadProgress, this,
        [this](float progress, const QString&) {
            // The zero-delay timer posts the progress to the event loop, so updateProgress runs
            // after the client's signal handler has returned rather than inside it.
            QTimer::singleShot(0, this, [this, progress] { updateProgress(progress); });
        });
    connect(m_restClient, &platform::DropboxRestClient::loadedFile, this,
        [this](const QString& path) { downloadFinished(path); });
    connect(m_restClient, &platform::DropboxRestClient::loadFileFailed, this,
        [this](const platform::Error& error) {
            // A refused sign-in passes an empty message, so that case gets no "Download Failed."
            // text; every other error gets the localized text.
            downloadFailed(platform::CloudRequest::isSignInRefused(error)
                    ? QString()
                    : Localization::localizedString(QStringLiteral("Download Failed.")));
        });
}

DropBoxFileTableViewController::~DropBoxFileTableViewController() = default;

void DropBoxFileTableViewController::setMetadata(const platform::CloudItem& metadata)
{
    // startTransfer reads m_metadata.path, so the metadata must be set before a transfer starts.
    m_metadata = metadata;
    setFileName(metadata.name);
}

void DropBoxFileTableViewController::startTransfer(std::unique_ptr<platform::DownloadTarget> target)
{
    // The move into loadFile hands ownership of the target away from this method.
    m_restClient->loadFile(m_metadata.path, std::move(target));
}

void DropBoxFileTableViewController::cancelTransfer()
{
    // This cancels every request on this page's client, not just the file download.
    m_restClient->cancelAllRequests();
}
