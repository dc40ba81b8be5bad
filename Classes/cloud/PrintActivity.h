#pragma once

#include <QString>

// The share sheet's Print: asks the screen that is shown to print its
// document, through the "Print" notification.
class PrintActivity
{
public:
    static QString activityTitle();
    // Posts "Print" (default centre, no object) on the main thread.
    static void performActivity();
};
