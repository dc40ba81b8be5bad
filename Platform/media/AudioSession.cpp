#include "AudioSession.h"

#include "SystemAudioSession.h"

namespace platform {

namespace {
AudioSession* g_replacement = nullptr;
}

AudioSession& AudioSession::shared()
{
    if (g_replacement)
        return *g_replacement;
    static SystemAudioSession* system = new SystemAudioSession;
    return *system;
}

void AudioSession::setShared(AudioSession* session)
{
    g_replacement = session;
}

AudioSessionDelegate* AudioSession::delegate() const
{
    return (m_delegateGuarded && m_delegateGuard.isNull()) ? nullptr : m_delegate;
}

void AudioSession::setDelegate(AudioSessionDelegate* delegate)
{
    m_delegate = delegate;
    m_delegateGuard = dynamic_cast<QObject*>(delegate);
    m_delegateGuarded = !m_delegateGuard.isNull();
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

void AudioSession::tellRouteChanged(int reason)
{
    if (AudioSessionDelegate* d = delegate())
        d->audioRouteChanged(reason);
}

} // namespace platform
