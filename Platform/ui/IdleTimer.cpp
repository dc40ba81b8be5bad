#include "IdleTimer.h"

#include <QDBusConnection>

#include "ScreenSaverIdleTimer.h"

namespace platform {

namespace {
IdleTimer* g_replacement = nullptr;
}

IdleTimer& IdleTimer::shared()
{
    if (g_replacement)
        return *g_replacement;
    static ScreenSaverIdleTimer* desktop = new ScreenSaverIdleTimer(QDBusConnection::sessionBus());
    return *desktop;
}

void IdleTimer::setShared(IdleTimer* timer)
{
    g_replacement = timer;
}

} // namespace platform
