#pragma once

#include "cloud/CloudUploadViewController.h"

// The DropBox upload panel.
class DropBoxUploadViewController : public CloudUploadViewController
{
    Q_OBJECT
public:
    explicit DropBoxUploadViewController(QObject* parent = nullptr);

protected:
    bool isServiceConfigured() const override;
    // Starts by itself once on screen.
    void viewDidAppear(bool animated) override;
};
