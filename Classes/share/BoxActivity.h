#pragma once

#include "CloudUploadActivity.h"

// The share sheet's Box upload.
class BoxActivity : public CloudUploadActivity
{
    Q_OBJECT
public:
    explicit BoxActivity(QObject* parent = nullptr);

protected:
    CloudUploadViewController* makeUploadPanel() const override;
};
