/*
 * Shared base of the cloud upload activities: preparing records the document's file path, and the
 * activity's view is a new panel from the subclass, given this activity and that single file.
 */
#include "CloudUploadActivity.h"

#include "cloud/CloudUploadViewController.h"
#include "document/Document.h"

// The service name is passed as both the activity type and its title.
CloudUploadActivity::CloudUploadActivity(const QString& type, const QString& imageName, QObject* parent)
    : ShareActivity(type, type, imageName, Category::Share, parent)
{
}

void CloudUploadActivity::prepareWithActivityItems(const QVariantList& items)
{
    ShareActivity::prepareWithActivityItems(items);
    m_fileName = document() ? document()->filePath() : QString();
}

platform::ViewController* CloudUploadActivity::activityViewController()
{
    CloudUploadViewController* panel = makeUploadPanel();
    panel->setActivity(this);
    panel->setFilesToUpload({m_fileName});
    return panel;
}
