#pragma once

#include "cloud/CloudUploadViewController.h"

// The SkyDrive upload panel.
class SkyDriveUploadViewController : public CloudUploadViewController
{
    Q_OBJECT
public:
    explicit SkyDriveUploadViewController(QObject* parent = nullptr);

protected:
    bool isServiceConfigured() const override;
};
