#pragma once

#include <functional>

#include "ShareActivity.h"

class CloudUploadViewController;

// The share sheet's cloud uploads: the service's upload panel, given this
// activity and the document's file, which it ends by finishing the activity.
class CloudUploadActivity : public ShareActivity
{
    Q_OBJECT
public:
    using PanelMaker = std::function<CloudUploadViewController*()>;

    // The title is the service's name, not localized; `makeUploadPanel`
    // makes the service's upload panel each time the activity is chosen.
    CloudUploadActivity(
        const QString& type, const QString& imageName, PanelMaker makeUploadPanel, QObject* parent = nullptr);

    void prepareWithActivityItems(const QVariantList& items) override;
    platform::ViewController* activityViewController() override;

    // The full path of the document's file.
    QString fileName() const { return m_fileName; }

private:
    PanelMaker m_makeUploadPanel;
    QString m_fileName;
};
