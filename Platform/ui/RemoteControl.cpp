/*
 * One MPRIS remote control on the session bus, made on first use and never deleted.
 */
#include "RemoteControl.h"

#include <QDBusConnection>

#include "MprisRemoteControl.h"

namespace platform {

RemoteControl& RemoteControl::shared()
{
    static RemoteControl* const desktop = new MprisRemoteControl(QDBusConnection::sessionBus());
    return *desktop;
}

} // namespace platform
