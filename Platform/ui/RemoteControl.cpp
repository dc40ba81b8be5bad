#include "RemoteControl.h"

#include <QDBusConnection>

#include "MprisRemoteControl.h"

namespace platform {

namespace {
RemoteControl* g_remoteControlReplacement = nullptr;
}

RemoteControl& RemoteControl::shared()
{
    if (g_remoteControlReplacement)
        return *g_remoteControlReplacement;
    static MprisRemoteControl* desktop = new MprisRemoteControl(QDBusConnection::sessionBus());
    return *desktop;
}

void RemoteControl::setShared(RemoteControl* remoteControl)
{
    g_remoteControlReplacement = remoteControl;
}

} // namespace platform
