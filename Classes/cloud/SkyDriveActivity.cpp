/*
 * Plugs SkyDrive into the shared cloud upload activity: the base gets the two strings "SkyDrive"
 * and "linkSkyDrive", and every panel it asks for is a new SkyDriveUploadViewController.
 */
#include "SkyDriveActivity.h"

#include "SkyDriveUploadViewController.h"

SkyDriveActivity::SkyDriveActivity(QObject* parent)
    : CloudUploadActivity(QStringLiteral("SkyDrive"), QStringLiteral("linkSkyDrive"), parent)
{
}

CloudUploadViewController* SkyDriveActivity::makeUploadPanel() const
{
    return new SkyDriveUploadViewController;
}
