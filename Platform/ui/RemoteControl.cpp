#include "RemoteControl.h"

#include <QDBusConnection>

#include "MprisRemoteControl.h"

namespace platform {

namespace {
RemoteControl* g_replacement = nullptr;
}

RemoteControl& RemoteControl::shared()
{
    if (g_replacement)
        return *g_replacement;
    static MprisRemoteControl* desktop = new MprisRemoteControl(QDBusConnection::sessionBus());
    return *desktop;
}

void RemoteControl::setShared(RemoteControl* remoteControl)
{
    g_replacement = remoteControl;
}

} // namespace platform
