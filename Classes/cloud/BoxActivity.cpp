/*
 * Makes the Box upload activity by passing its title and the "linkBox" string to the base, and
 * hands out a new Box upload panel on each call.
 */
#include "BoxActivity.h"

#include "BoxUploadViewController.h"

BoxActivity::BoxActivity(QObject* parent)
    : CloudUploadActivity(QStringLiteral("Box"), QStringLiteral("linkBox"), parent)
{
}

CloudUploadViewController* BoxActivity::makeUploadPanel() const
{
    return new BoxUploadViewController;
}
