#include "Screens.h"

#include "SystemScreens.h"

namespace platform {

namespace {
Screens* g_replacement = nullptr;
}

Screens& Screens::shared()
{
    if (g_replacement)
        return *g_replacement;
    static SystemScreens* desktop = new SystemScreens;
    return *desktop;
}

void Screens::setShared(Screens* screens)
{
    g_replacement = screens;
}

} // namespace platform
