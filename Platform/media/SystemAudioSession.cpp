/*
 * Turns system sleep and audio output changes into the base session's notifications. Watching
 * starts the first time a non-null delegate is set; clearing the delegate later does not stop it.
 * logind's PrepareForSleep(true) begins an interruption and (false) ends it. When the remembered
 * default output leaves the device list, a route change names it, and the new default is
 * remembered.
 */
#include "SystemAudioSession.h"

#include <QDBusConnection>

#ifdef FOLIVANT_HAVE_MULTIMEDIA
#include <QAudioDevice>
#include <QMediaDevices>
#endif

#include "foundation/Log.h"

namespace platform {

SystemAudioSession::SystemAudioSession(const QDBusConnection& systemBus, QObject* parent)
    : AudioSession(parent)
    , m_bus(systemBus)
{
}

void SystemAudioSession::setDelegate(AudioSessionDelegate* delegate)
{
    AudioSession::setDelegate(delegate);
    if (delegate)
        watch();
}

void SystemAudioSession::watch()
{
    if (m_watching)
        return;
    // Set before connecting, so a bus without a login manager is not tried again on the next
    // delegate.
    m_watching = true;
    if (!m_bus.isConnected()
        || !m_bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
            SLOT(prepareForSleep(bool))))
        qCInfo(lcMedia) << "sleep is not watched: no login manager on the system bus";
#ifdef FOLIVANT_HAVE_MULTIMEDIA
    m_devices = new QMediaDevices(this);
    m_outputInUse = QMediaDevices::defaultAudioOutput().id();
    m_outputInUseName = QMediaDevices::defaultAudioOutput().description();
    connect(m_devices, &QMediaDevices::audioOutputsChanged, this, &SystemAudioSession::outputsChanged);
#endif
}

void SystemAudioSession::prepareForSleep(bool sleeping)
{
    if (sleeping)
        tellBeginInterruption();
    else
        tellEndInterruption();
}

void SystemAudioSession::outputsChanged()
{
#ifdef FOLIVANT_HAVE_MULTIMEDIA
    // Checked against the old id before it is replaced: unplugged headphones are missing here, so
    // the route change carries their name.
    bool present = false;
    for (const QAudioDevice& device : QMediaDevices::audioOutputs())
        present = present || device.id() == m_outputInUse;
    const QByteArray previous = m_outputInUse;
    const QString previousName = m_outputInUseName;
    m_outputInUse = QMediaDevices::defaultAudioOutput().id();
    m_outputInUseName = QMediaDevices::defaultAudioOutput().description();
    // With no default output at the start, previous is empty and nothing is reported.
    if (!present && !previous.isEmpty())
        tellRouteChanged(RouteChangeOldDeviceUnavailable, previousName);
#endif
}

} // namespace platform
