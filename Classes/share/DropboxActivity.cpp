/*
 * Makes the cloud upload activity a Dropbox one: its type, its image name and the upload panel it
 * opens.
 */
#include "DropboxActivity.h"

#include "cloud/DropBoxUploadViewController.h"

DropboxActivity::DropboxActivity(QObject* parent)
    : CloudUploadActivity(QStringLiteral("Dropbox"), QStringLiteral("linkDropbox"), parent)
{
}

CloudUploadViewController* DropboxActivity::makeUploadPanel() const
{
    return new DropBoxUploadViewController;
}
