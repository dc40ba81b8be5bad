#pragma once

#include <QPointer>
#include <QStringList>

#include "ui/Activity.h"
#include "ui/ViewController.h"

class QLabel;

// The panel that uploads files to a cloud service, presented modally: it shows
// "Uploading file %i of %i." and, at the end, dismisses itself and shows
// "Upload Complete." or "Upload Failed.". A service without an app key in
// this build can't upload: starting fails at once.
class CloudUploadViewController : public platform::ViewController
{
    Q_OBJECT
public:
    explicit CloudUploadViewController(QObject* parent = nullptr);

    QStringList filesToUpload() const { return m_filesToUpload; }
    // At least one absolute file path.
    void setFilesToUpload(const QStringList& files);
    QString statusText() const;
    // The share sheet's activity that opened the panel, not owned: the panel
    // then ends by reporting it finished, and the sheet takes it away.
    platform::Activity* activity() const { return m_activity; }
    void setActivity(platform::Activity* activity) { m_activity = activity; }
    virtual void start();

protected:
    void loadView() override;
    // Whether this build can talk to the service at all.
    virtual bool isServiceConfigured() const = 0;
    void finish(bool succeeded);

private:
    QStringList m_filesToUpload;
    QLabel* m_statusLabel = nullptr;
    QPointer<platform::Activity> m_activity;
    bool m_finished = false;
};
