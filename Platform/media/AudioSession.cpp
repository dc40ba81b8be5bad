/*
 * Holds one replaceable audio session, by default a SystemAudioSession on the D-Bus system bus,
 * and forwards interruption and route-change reports to the delegate currently set.
 */
#include "AudioSession.h"

#include <QDBusConnection>

#include "SystemAudioSession.h"
#include "foundation/Replaceable.h"

namespace platform {

AudioSession& AudioSession::shared()
{
    return Replaceable<AudioSession>::get(
        []() -> AudioSession* { return new SystemAudioSession(QDBusConnection::systemBus()); });
}

void AudioSession::setShared(AudioSession* session)
{
    Replaceable<AudioSession>::replace(session);
}

void AudioSession::tellBeginInterruption()
{
    // With no delegate set, each report is dropped.
    if (AudioSessionDelegate* d = delegate())
        d->beginInterruption();
}

void AudioSession::tellEndInterruption()
{
    if (AudioSessionDelegate* d = delegate())
        d->endInterruption();
}

void AudioSession::tellRouteChanged(int reason, const QString& oldRoute)
{
    if (AudioSessionDelegate* d = delegate())
        d->audioRouteChanged(reason, oldRoute);
}

} // namespace platform
