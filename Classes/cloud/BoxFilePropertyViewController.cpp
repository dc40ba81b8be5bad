/*
 * The Box side of the file page keeps the file's identifier and starts a Box download into the
 * target that the base page supplies. It logs the outcome and lets the base follow progress and
 * completion. A cancel reaches the request only while that request still exists.
 */
#include "BoxFilePropertyViewController.h"

#include "foundation/Log.h"
#include "services/BoxClient.h"

BoxFilePropertyViewController::BoxFilePropertyViewController(QObject* parent)
    : CloudFilePageViewController(parent)
{
}

BoxFilePropertyViewController::~BoxFilePropertyViewController() = default;

void BoxFilePropertyViewController::setFileID(const QString& fileID)
{
    m_fileID = fileID;
    setFileName(fileName()); // shows the table again
}

void BoxFilePropertyViewController::startTransfer(std::unique_ptr<platform::DownloadTarget> target)
{
    platform::CloudRequest* request
        = platform::BoxClient::shared().downloadFile(m_fileID, std::move(target), this);
    // The request is held in a guarded pointer, so cancelTransfer does nothing once the request
    // object has been destroyed.
    m_request = request;
    connect(request, &platform::CloudRequest::finished, this, [this, request] {
        if (request->isSuccess())
            qCInfo(lcCloud).noquote() << "downloaded file -" << m_fileID;
        else
            qCWarning(lcCloud).noquote() << "download error with response code:" << request->status();
    });
    followDownload(request, QString()); // the Box page shows no alert on failure
}

void BoxFilePropertyViewController::cancelTransfer()
{
    if (m_request)
        m_request->cancel();
}
