#include "AudioSession.h"

#include <QDBusConnection>

#include "SystemAudioSession.h"

namespace platform {

namespace {
AudioSession* g_audioSessionReplacement = nullptr;
}

AudioSession& AudioSession::shared()
{
    if (g_audioSessionReplacement)
        return *g_audioSessionReplacement;
    static SystemAudioSession* system = new SystemAudioSession(QDBusConnection::systemBus());
    return *system;
}

void AudioSession::setShared(AudioSession* session)
{
    g_audioSessionReplacement = session;
}

void AudioSession::tellBeginInterruption()
{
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
