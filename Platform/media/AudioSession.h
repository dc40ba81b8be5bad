#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include "foundation/DelegatePointer.h"

namespace platform {

// What the audio session tells its delegate, on the main thread.
class AudioSessionDelegate
{
public:
    virtual ~AudioSessionDelegate() = default;
    // Playback must stop for a while (the system is about to sleep), and may
    // go on again once that is over.
    virtual void beginInterruption() { }
    virtual void endInterruption() { }
    // The output in use went away (for example headphones unplugged);
    // oldRoute names the output that was in use.
    virtual void audioRouteChanged(int reason, const QString& oldRoute) { }
};

// The application's audio session: interruptions and route changes. One
// delegate at a time (not owned; a QObject delegate is dropped when it dies).
class AudioSession : public QObject
{
    Q_OBJECT
public:
    enum RouteChangeReason { RouteChangeOldDeviceUnavailable = 2 };

    using QObject::QObject;

    AudioSessionDelegate* delegate() const { return m_delegate.get(); }
    virtual void setDelegate(AudioSessionDelegate* delegate) { m_delegate = delegate; }

    // The system's, unless a replacement is set.
    static AudioSession& shared();
    // Replaces the shared session (not owned); none restores the system's.
    static void setShared(AudioSession* session);

protected:
    void tellBeginInterruption();
    void tellEndInterruption();
    void tellRouteChanged(int reason, const QString& oldRoute);

private:
    DelegatePointer<AudioSessionDelegate> m_delegate;
};

} // namespace platform
