/*
 * Makes the cloud upload activity a Google one: its type, its image name and the upload panel it
 * opens.
 */
#include "GoogleActivity.h"

#include "cloud/GoogleUploadViewController.h"

GoogleActivity::GoogleActivity(QObject* parent)
    : CloudUploadActivity(QStringLiteral("Google"), QStringLiteral("linkGoogleDrive"), parent)
{
}

CloudUploadViewController* GoogleActivity::makeUploadPanel() const
{
    return new GoogleUploadViewController;
}
