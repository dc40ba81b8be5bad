#include <gtest/gtest.h>

#include "net/Reachability.h"
#include "support/FakeReachability.h"

using platform::FakeReachability;
using platform::Reachability;
using State = QNetworkInformation::Reachability;
using Medium = QNetworkInformation::TransportMedium;

namespace {

TEST(Reachability, SystemStatesAndTheStatusTheyStandFor)
{
    struct Case
    {
        State state;
        Medium medium;
        Reachability::NetworkStatus status;
    };
    const Case cases[] = {
        {State::Unknown, Medium::Unknown, Reachability::ReachableViaWiFi}, // cannot tell: try
        {State::Disconnected, Medium::Ethernet, Reachability::NotReachable},
        {State::Local, Medium::WiFi, Reachability::NotReachable},
        {State::Site, Medium::Ethernet, Reachability::ReachableViaWiFi},
        {State::Online, Medium::WiFi, Reachability::ReachableViaWiFi},
        {State::Online, Medium::Cellular, Reachability::ReachableViaWWAN},
        {State::Disconnected, Medium::Cellular, Reachability::NotReachable},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Reachability::statusFor(c.state, c.medium), c.status)
            << int(c.state) << " " << int(c.medium);
}

TEST(Reachability, AFakeTakesTheSharedMonitorsPlace)
{
    FakeReachability fake;
    Reachability::setShared(&fake);
    int changes = 0;
    QObject::connect(&fake, &Reachability::reachabilityChanged, [&] { ++changes; });
    fake.setStatus(Reachability::NotReachable);
    EXPECT_EQ(Reachability::reachabilityForInternetConnection().currentReachabilityStatus(),
        Reachability::NotReachable);
    EXPECT_EQ(changes, 1);
    Reachability::setShared(nullptr);
    // The system's monitor answers whether or not the machine has a backend.
    Reachability& system = Reachability::reachabilityForInternetConnection();
    EXPECT_NE(&system, &fake);
    EXPECT_LE(int(system.currentReachabilityStatus()), int(Reachability::ReachableViaWWAN));
}

} // namespace
