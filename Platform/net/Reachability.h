#pragma once

#include <QNetworkInformation>
#include <QObject>

namespace platform {

// Whether the internet can be reached, as the system's network information
// tells it. A state the system cannot tell (no backend, "unknown") counts as
// reachable: the request itself then reports what went wrong. Tests put a
// FakeReachability in the shared one's place.
class Reachability : public QObject
{
    Q_OBJECT
public:
    enum NetworkStatus { NotReachable = 0, ReachableViaWiFi = 1, ReachableViaWWAN = 2 };

    using QObject::QObject;

    // The monitor of the internet connection (main thread).
    static Reachability& reachabilityForInternetConnection();
    // Replaces the shared monitor (not owned); none restores the system's.
    static void setShared(Reachability* reachability);

    virtual NetworkStatus currentReachabilityStatus() const = 0;

    // The status a system state stands for.
    static NetworkStatus statusFor(
        QNetworkInformation::Reachability reachability, QNetworkInformation::TransportMedium medium);

signals:
    void reachabilityChanged(platform::Reachability::NetworkStatus status);
};

} // namespace platform
