/*
 * Gives the shared idle-timer switch: a replacement set through setShared, or else the lambda's
 * screen-saver timer on the D-Bus session bus.
 */
#include "IdleTimer.h"

#include <QDBusConnection>

#include "ScreenSaverIdleTimer.h"
#include "foundation/Replaceable.h"

namespace platform {

IdleTimer& IdleTimer::shared()
{
    return Replaceable<IdleTimer>::get(
        []() -> IdleTimer* { return new ScreenSaverIdleTimer(QDBusConnection::sessionBus()); });
}

void IdleTimer::setShared(IdleTimer* timer)
{
    Replaceable<IdleTimer>::replace(timer);
}

} // namespace platform
