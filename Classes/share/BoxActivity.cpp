/*
 * Box's share activity: titled "Box", shown with the "linkBox" image, it opens a Box upload panel.
 */
#include "BoxActivity.h"

#include "cloud/BoxUploadViewController.h"

BoxActivity::BoxActivity(QObject* parent)
    : CloudUploadActivity(QStringLiteral("Box"), QStringLiteral("linkBox"), parent)
{
}

CloudUploadViewController* BoxActivity::makeUploadPanel() const
{
    return new BoxUploadViewController;
}
