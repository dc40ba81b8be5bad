#include "SkyDriveUploadViewController.h"

SkyDriveUploadViewController::SkyDriveUploadViewController(QObject* parent)
    : CloudUploadViewController(parent)
{
}

// The upload itself is not part of this build yet.
bool SkyDriveUploadViewController::isServiceConfigured() const
{
    return false;
}
