#pragma once

#include "media/AudioSession.h"

namespace platform {

// An audio session for tests: the test begins and ends interruptions and
// changes the route.
class FakeAudioSession : public AudioSession
{
    Q_OBJECT
public:
    using AudioSession::AudioSession;

    void beginInterruption() { tellBeginInterruption(); }
    void endInterruption() { tellEndInterruption(); }
    void routeChange(int reason, const QString& oldRoute = QString()) { tellRouteChanged(reason, oldRoute); }
};

} // namespace platform
