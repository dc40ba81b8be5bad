#pragma once

#include "ShareActivity.h"

class CloudUploadViewController;

// The share sheet's cloud uploads: the service's upload panel, given this
// activity and the document's file, which it ends by finishing the activity.
class CloudUploadActivity : public ShareActivity
{
    Q_OBJECT
public:
    // The title is the service's name, not localized.
    CloudUploadActivity(const QString& type, const QString& imageName, QObject* parent = nullptr);

    void prepareWithActivityItems(const QVariantList& items) override;
    platform::ViewController* activityViewController() override;

    // The full path of the document's file.
    QString fileName() const { return m_fileName; }

protected:
    virtual CloudUploadViewController* makeUploadPanel() const = 0;

private:
    QString m_fileName;
};
