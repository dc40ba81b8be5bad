/*
 * Declares the Dropbox share activity, which supplies its own upload panel to the cloud upload
 * base.
 */
#pragma once

#include "CloudUploadActivity.h"

// The share sheet's Dropbox upload.
class DropboxActivity : public CloudUploadActivity
{
    Q_OBJECT
public:
    explicit DropboxActivity(QObject* parent = nullptr);

protected:
    CloudUploadViewController* makeUploadPanel() const override;
};
