#pragma once

#include "ShareActivity.h"

// The share sheet's Open With: asks the screen that is shown to offer its
// document to other applications, through the "OpenWith" notification.
class OpenWithActivity : public ShareActivity
{
    Q_OBJECT
public:
    // The sheet is gone by then, so the menu opens over the screen itself.
    static constexpr int kPostDelayMs = 600;

    explicit OpenWithActivity(QObject* parent = nullptr);

    // Finishes, then posts "OpenWith" (default centre, no object) on the
    // main thread kPostDelayMs later.
    void performActivity() override;
};
