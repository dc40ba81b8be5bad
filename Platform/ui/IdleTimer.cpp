#include "IdleTimer.h"

#include <QDBusConnection>

#include "ScreenSaverIdleTimer.h"

namespace platform {

namespace {
IdleTimer* g_idleTimerReplacement = nullptr;
}

IdleTimer& IdleTimer::shared()
{
    if (g_idleTimerReplacement)
        return *g_idleTimerReplacement;
    static ScreenSaverIdleTimer* desktop = new ScreenSaverIdleTimer(QDBusConnection::sessionBus());
    return *desktop;
}

void IdleTimer::setShared(IdleTimer* timer)
{
    g_idleTimerReplacement = timer;
}

} // namespace platform
