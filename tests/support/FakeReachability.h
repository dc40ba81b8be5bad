#pragma once

#include "net/Reachability.h"

namespace platform {

// A network for tests: the test sets the status the monitor reports.
class FakeReachability : public Reachability
{
    Q_OBJECT
public:
    using Reachability::Reachability;

    NetworkStatus currentReachabilityStatus() const override { return m_status; }
    void setStatus(NetworkStatus status)
    {
        m_status = status;
        emit reachabilityChanged(status);
    }

private:
    NetworkStatus m_status = ReachableViaWiFi;
};

} // namespace platform
