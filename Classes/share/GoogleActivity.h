/*
 * Declares the Google share activity, which supplies its own upload panel to the cloud upload
 * base.
 */
#pragma once

#include "CloudUploadActivity.h"

// The share sheet's Google upload.
class GoogleActivity : public CloudUploadActivity
{
    Q_OBJECT
public:
    explicit GoogleActivity(QObject* parent = nullptr);

protected:
    CloudUploadViewController* makeUploadPanel() const override;
};
