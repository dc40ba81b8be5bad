/*
 * Declares the SkyDrive share activity, which supplies its own upload panel to the cloud upload
 * base.
 */
#pragma once

#include "CloudUploadActivity.h"

// The share sheet's SkyDrive upload.
class SkyDriveActivity : public CloudUploadActivity
{
    Q_OBJECT
public:
    explicit SkyDriveActivity(QObject* parent = nullptr);

protected:
    CloudUploadViewController* makeUploadPanel() const override;
};
