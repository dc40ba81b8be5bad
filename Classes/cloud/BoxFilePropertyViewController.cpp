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
    m_request = request;
    connect(request, &platform::CloudRequest::progress, this, [this](qint64 received, qint64 total) {
        if (total > 0)
            QMetaObject::invokeMethod(
                this, [this, received, total] { updateProgress(double(received) / double(total)); },
                Qt::QueuedConnection);
    });
    connect(request, &platform::CloudRequest::finished, this, [this, request] {
        if (request->isSuccess()) {
            qCInfo(lcCloud).noquote() << "downloaded file -" << m_fileID;
            downloadFinished(request->downloadedPath());
        } else {
            qCWarning(lcCloud).noquote() << "download error with response code:" << request->status();
            downloadFailed(QString()); // the Box page shows no alert
        }
    });
}

void BoxFilePropertyViewController::cancelTransfer()
{
    if (m_request)
        m_request->cancel();
}
