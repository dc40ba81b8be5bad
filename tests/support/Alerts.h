#pragma once

#include <QString>

namespace platform {
class AlertView;
}

namespace testsupport {

// The shown alert with this title, or null.
platform::AlertView* alertTitled(const QString& title);
// Closes every shown alert without telling its delegate.
void dismissAlerts();

} // namespace testsupport
