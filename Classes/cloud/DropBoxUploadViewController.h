#pragma once

#include <QPointer>

#include "cloud/CloudUploadViewController.h"

namespace platform {
class DropboxRestClient;
}

// The Dropbox upload panel: sends the files one after another, each into the
// Dropbox folder that matches its folder below the current folder, and stops
// at the first failure. It starts by itself once on screen.
class DropBoxUploadViewController : public CloudUploadViewController
{
    Q_OBJECT
public:
    explicit DropBoxUploadViewController(QObject* parent = nullptr);
    ~DropBoxUploadViewController() override;

    void start() override;
    // Cancels the transfer, then ends the panel.
    void closeClicked() override;

    // The Dropbox folder for a local file: "/" plus the file's folder
    // relative to `currentFolder` when it lies below it, else "/".
    static QString destinationFolder(const QString& filePath, const QString& currentFolder);

protected:
    QString logoName() const override;
    bool isSignedIn() const override;

private:
    void uploadCurrentFile();

    QPointer<platform::DropboxRestClient> m_restClient;
};
