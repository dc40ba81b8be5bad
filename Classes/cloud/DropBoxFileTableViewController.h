/*
 * Declares the single-file Dropbox page. It keeps the listed item's metadata and owns a REST
 * client whose signals drive the base page's download.
 */
#pragma once

#include <QPointer>

#include "CloudFilePageViewController.h"
#include "services/CloudItem.h"
#include "services/DropboxRestClient.h"

// The page of one Dropbox file.
class DropBoxFileTableViewController : public CloudFilePageViewController
{
    Q_OBJECT
public:
    explicit DropBoxFileTableViewController(QObject* parent = nullptr);
    ~DropBoxFileTableViewController() override;

    const platform::CloudItem& metadata() const { return m_metadata; }
    void setMetadata(const platform::CloudItem& metadata);
    platform::DropboxRestClient* restClient() const { return m_restClient; }

protected:
    void startTransfer(std::unique_ptr<platform::DownloadTarget> target) override;
    void cancelTransfer() override;

private:
    platform::CloudItem m_metadata;
    // The client is a child of this page; the QPointer turns null if that client object is
    // destroyed first.
    QPointer<platform::DropboxRestClient> m_restClient;
};
