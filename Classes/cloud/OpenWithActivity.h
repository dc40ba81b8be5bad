#pragma once

#include <QString>

// The share sheet's Open With: asks the screen that is shown to offer its
// document to other applications, through the "OpenWith" notification.
class OpenWithActivity
{
public:
    static constexpr int kPostDelayMs = 600;

    static QString activityTitle();
    // Posts "OpenWith" (default centre, no object) on the main thread a
    // little later, once the sheet has gone away.
    static void performActivity();
};
