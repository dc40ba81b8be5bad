#pragma once

#include <QPointer>

#include "cloud/CloudUploadViewController.h"

namespace platform {
class LiveClient;
}

// The SkyDrive upload panel: sends the files one after another into "My
// Documents", replacing files of the same name there, and ends with "Upload
// Complete." once the service has confirmed the last one. Without a session
// it signs in first and goes on from there.
class SkyDriveUploadViewController : public CloudUploadViewController
{
    Q_OBJECT
public:
    explicit SkyDriveUploadViewController(QObject* parent = nullptr);
    ~SkyDriveUploadViewController() override;

    void start() override;
    bool alertShown() const { return m_alertShown; }

protected:
    QString logoName() const override;
    bool isSignedIn() const override;

private:
    platform::LiveClient* liveClient() const;
    void uploadCurrentFile();
    void uploadFinished(bool succeeded);

    bool m_alertShown = false;
    bool m_signingIn = false;
};
