#pragma once

#include <QPointer>

#include "CloudFilePageViewController.h"
#include "services/CloudItem.h"
#include "services/CloudRequest.h"
#include "services/LiveClient.h"

// The page of one SkyDrive file. The file streams into place as it arrives
// and is complete when the answer ends (an empty file too).
class SkyDriveFileViewController : public CloudFilePageViewController
{
    Q_OBJECT
public:
    explicit SkyDriveFileViewController(QObject* parent = nullptr);
    ~SkyDriveFileViewController() override;

    const platform::CloudItem& fileJSON() const { return m_fileJSON; }
    void setFileJSON(const platform::CloudItem& item);
    platform::LiveClient* liveClient() const { return m_liveClient; }
    void setLiveClient(platform::LiveClient* client) { m_liveClient = client; }
    // The target of the running download; empty until one starts.
    QString savePath() const { return m_savePath; }

protected:
    void startTransfer(std::unique_ptr<platform::DownloadTarget> target) override;
    void cancelTransfer() override;

private:
    platform::CloudItem m_fileJSON;
    QPointer<platform::LiveClient> m_liveClient;
    QPointer<platform::CloudRequest> m_request;
    QString m_savePath;
};
