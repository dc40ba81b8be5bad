#include "DropBoxUploadViewController.h"

DropBoxUploadViewController::DropBoxUploadViewController(QObject* parent)
    : CloudUploadViewController(parent)
{
}

// The upload itself is not part of this build yet.
bool DropBoxUploadViewController::isServiceConfigured() const
{
    return false;
}

void DropBoxUploadViewController::viewDidAppear(bool animated)
{
    CloudUploadViewController::viewDidAppear(animated);
    start();
}
