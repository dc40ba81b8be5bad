#pragma once

#include "cloud/CloudUploadViewController.h"

// The Box upload panel: sends the file it was given into the root folder and
// names the new file's identifier when the service has it. It starts by
// itself once on screen; its bar stays empty.
class BoxUploadViewController : public CloudUploadViewController
{
    Q_OBJECT
public:
    explicit BoxUploadViewController(QObject* parent = nullptr);
    ~BoxUploadViewController() override;

    void start() override;

protected:
    QString logoName() const override;
    bool isSignedIn() const override;

private:
    void uploadCurrentFile();
};
