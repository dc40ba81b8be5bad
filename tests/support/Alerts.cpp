/*
 * Finds a shown alert by title, and closes every shown alert through its cancel button after
 * detaching its delegate.
 */
#include "Alerts.h"

#include "support/TestEnvironment.h"
#include "ui/AlertView.h"

namespace testsupport {

platform::AlertView* alertTitled(const QString& title)
{
    for (platform::AlertView* alert : platform::AlertView::visibleAlerts()) {
        if (alert->title() == title)
            return alert;
    }
    return nullptr;
}

void dismissAlerts()
{
    for (platform::AlertView* alert : platform::AlertView::visibleAlerts()) {
        alert->setDelegate(nullptr);
        alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex());
    }
    // Dismissal may finish later, so this waits through waitFor, with 1000 as its limit, until no
    // alert is visible.
    waitFor([] { return platform::AlertView::visibleAlerts().isEmpty(); }, 1000);
}

} // namespace testsupport
