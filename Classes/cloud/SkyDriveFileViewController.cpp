/*
 * Drives the download of one SkyDrive file for the shared file page. setFileJSON keeps the listing
 * item and shows its name. startTransfer asks the Live client for the item's id + "/content" into
 * the given target and hands the request to followDownload. cancelTransfer cancels that request
 * while it still exists.
 */
#include "SkyDriveFileViewController.h"

#include <QTimer>

#include "core/Localization.h"
#include "services/CloudRequest.h"
#include "services/LiveClient.h"

SkyDriveFileViewController::SkyDriveFileViewController(QObject* parent)
    : CloudFilePageViewController(parent)
{
}

SkyDriveFileViewController::~SkyDriveFileViewController() = default;

void SkyDriveFileViewController::setFileJSON(const platform::CloudItem& item)
{
    m_fileJSON = item;
    setFileName(item.name);
}

void SkyDriveFileViewController::startTransfer(std::unique_ptr<platform::DownloadTarget> target)
{
    const QString failed = Localization::localizedString(QStringLiteral("Error during download."));
    if (!m_liveClient) {
        // Without a client the failure is reported on a later event-loop turn rather than inside
        // startTransfer; the call is dropped if this page is destroyed first.
        QTimer::singleShot(0, this, [this, failed] { downloadFailed(failed); });
        return;
    }
    // Read here because the target is moved into the download call on the next line.
    m_savePath = target->path();
    platform::CloudRequest* request = m_liveClient->download(
        m_fileJSON.id + QStringLiteral("/content"), std::move(target), QStringLiteral("download"), this);
    m_request = request;
    followDownload(request, failed);
}

void SkyDriveFileViewController::cancelTransfer()
{
    if (m_request)
        m_request->cancel();
}
