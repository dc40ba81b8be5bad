/*
 * Makes the cloud upload activity a SkyDrive one: its type, its image name and the upload panel it
 * opens.
 */
#include "SkyDriveActivity.h"

#include "cloud/SkyDriveUploadViewController.h"

SkyDriveActivity::SkyDriveActivity(QObject* parent)
    : CloudUploadActivity(QStringLiteral("SkyDrive"), QStringLiteral("linkSkyDrive"), parent)
{
}

CloudUploadViewController* SkyDriveActivity::makeUploadPanel() const
{
    return new SkyDriveUploadViewController;
}
