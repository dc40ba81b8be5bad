#include "CloudUploadActivity.h"

#include <utility>

#include "cloud/CloudUploadViewController.h"
#include "document/Document.h"

CloudUploadActivity::CloudUploadActivity(
    const QString& type, const QString& imageName, PanelMaker makeUploadPanel, QObject* parent)
    : ShareActivity(type, type, imageName, Category::Share, parent)
    , m_makeUploadPanel(std::move(makeUploadPanel))
{
}

void CloudUploadActivity::prepareWithActivityItems(const QVariantList& items)
{
    ShareActivity::prepareWithActivityItems(items);
    m_fileName = document() ? document()->filePath() : QString();
}

platform::ViewController* CloudUploadActivity::activityViewController()
{
    CloudUploadViewController* panel = m_makeUploadPanel();
    panel->setActivity(this);
    panel->setFilesToUpload({m_fileName});
    return panel;
}
