/*
 * Declares the Box file page, which adds two things to the base page's table and download flow:
 * the Box file identifier the download asks for, and a guarded handle on the running request.
 */
#pragma once

#include <QPointer>

#include "CloudFilePageViewController.h"
#include "services/CloudRequest.h"

// The page of one Box file.
class BoxFilePropertyViewController : public CloudFilePageViewController
{
    Q_OBJECT
public:
    explicit BoxFilePropertyViewController(QObject* parent = nullptr);
    ~BoxFilePropertyViewController() override;

    QString fileID() const { return m_fileID; }
    void setFileID(const QString& fileID);
    using CloudFilePageViewController::setFileName;

protected:
    void startTransfer(std::unique_ptr<platform::DownloadTarget> target) override;
    void cancelTransfer() override;

private:
    QString m_fileID;
    // QPointer clears itself when the request is destroyed, so a cancel after completion is
    // skipped.
    QPointer<platform::CloudRequest> m_request;
};
