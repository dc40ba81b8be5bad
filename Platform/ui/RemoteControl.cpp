#include "RemoteControl.h"

#include <QDBusConnection>

#include "MprisRemoteControl.h"
#include "foundation/Replaceable.h"

namespace platform {

RemoteControl& RemoteControl::shared()
{
    return Replaceable<RemoteControl>::get(
        []() -> RemoteControl* { return new MprisRemoteControl(QDBusConnection::sessionBus()); });
}

void RemoteControl::setShared(RemoteControl* remoteControl)
{
    Replaceable<RemoteControl>::replace(remoteControl);
}

} // namespace platform
