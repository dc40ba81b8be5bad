#pragma once

#include "ShareActivity.h"

// The share sheet's Print: asks the screen that is shown to print its
// document, through the "Print" notification.
class PrintActivity : public ShareActivity
{
    Q_OBJECT
public:
    explicit PrintActivity(QObject* parent = nullptr);

    // Posts "Print" (default centre, no object), then finishes.
    void performActivity() override;
};
