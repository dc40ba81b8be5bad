/*
 * Gives out the process-wide Screens: the replacement when one is set, or else a SystemScreens
 * made on first use.
 */
#include "Screens.h"

#include "SystemScreens.h"
#include "foundation/Replaceable.h"

namespace platform {

Screens& Screens::shared()
{
    return Replaceable<Screens>::get([]() -> Screens* { return new SystemScreens; });
}

void Screens::setShared(Screens* screens)
{
    Replaceable<Screens>::replace(screens);
}

} // namespace platform
