#pragma once

#include <QByteArray>
#include <QDBusConnection>

#include "AudioSession.h"

class QMediaDevices;

namespace platform {

// The desktop's audio session: logind's PrepareForSleep on the given system
// bus begins (true) and ends (false) an interruption; the default output
// device disappearing is a route change. Watches only while a delegate is set.
class SystemAudioSession : public AudioSession
{
    Q_OBJECT
public:
    explicit SystemAudioSession(const QDBusConnection& systemBus, QObject* parent = nullptr);

    void setDelegate(AudioSessionDelegate* delegate) override;

private slots:
    void prepareForSleep(bool sleeping);

private:
    void watch();
    void outputsChanged();

    QDBusConnection m_bus;
    bool m_watching = false;
    QMediaDevices* m_devices = nullptr;
    QByteArray m_outputInUse;
    QString m_outputInUseName;
};

} // namespace platform
