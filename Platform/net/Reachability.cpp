/*
 * Supplies the shared Reachability. That is the replacement set through setShared() when there is
 * one; otherwise it is a SystemReachability built on first use, which loads Qt's default network
 * information backend and relays its changes as NetworkStatus values. statusFor() maps the
 * system's reachability and transport medium onto the three statuses.
 */
#include "Reachability.h"

#include "foundation/Log.h"

namespace platform {

namespace {

// The system's network information, loaded once on first use.
class SystemReachability : public Reachability
{
public:
    SystemReachability()
    {
        // Without a backend no signal is connected, and currentReachabilityStatus() answers
        // ReachableViaWiFi because instance() is null.
        if (!QNetworkInformation::loadDefaultBackend()) {
            qCInfo(lcFoundation) << "no network information backend: the network counts as reachable";
            return;
        }
        QNetworkInformation* info = QNetworkInformation::instance();
        connect(info, &QNetworkInformation::reachabilityChanged, this,
            [this] { emit reachabilityChanged(currentReachabilityStatus()); });
    }

    NetworkStatus currentReachabilityStatus() const override
    {
        const QNetworkInformation* info = QNetworkInformation::instance();
        if (!info)
            return ReachableViaWiFi;
        return statusFor(info->reachability(), info->transportMedium());
    }
};

// Not owned; setting null brings back the system monitor.
Reachability* s_replacement = nullptr;

} // namespace

Reachability& Reachability::reachabilityForInternetConnection()
{
    if (s_replacement)
        return *s_replacement;
    // Built on first use only, and only once no replacement is set.
    static SystemReachability system;
    return system;
}

void Reachability::setShared(Reachability* reachability)
{
    s_replacement = reachability;
}

Reachability::NetworkStatus Reachability::statusFor(
    QNetworkInformation::Reachability reachability, QNetworkInformation::TransportMedium medium)
{
    using State = QNetworkInformation::Reachability;
    // "Local" is a network without a way out to the internet.
    if (reachability == State::Disconnected || reachability == State::Local)
        return NotReachable;
    // Any other state, unknown included, counts as reachable; only a cellular medium gives WWAN,
    // every other medium WiFi.
    return medium == QNetworkInformation::TransportMedium::Cellular ? ReachableViaWWAN : ReachableViaWiFi;
}

} // namespace platform
