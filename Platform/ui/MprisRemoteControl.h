#pragma once

#include <QDBusConnection>
#include <QObject>

#include "DelegatePointer.h"
#include "RemoteControl.h"

namespace platform {

// Remote control through an MPRIS service ("org.mpris.MediaPlayer2.<app>")
// registered on the given bus while a receiver listens, and through the
// keyboard's media keys seen by the application.
class MprisRemoteControl : public QObject, public RemoteControl
{
    Q_OBJECT
public:
    explicit MprisRemoteControl(const QDBusConnection& bus, QObject* parent = nullptr);
    ~MprisRemoteControl() override;

    void beginReceivingRemoteControlEvents(RemoteControlReceiver* receiver) override;
    void endReceivingRemoteControlEvents() override;

    // The service name taken while receiving; empty when none could be.
    QString serviceName() const { return m_serviceName; }
    // The event subtype of a media key; 0 for other keys.
    static int subtypeForKey(int key);

    // From the service and the keys.
    void deliver(int subtype);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QDBusConnection m_bus;
    DelegatePointer<RemoteControlReceiver> m_receiver;
    QObject* m_root = nullptr;
    QString m_serviceName;
    bool m_receiving = false;
};

} // namespace platform
