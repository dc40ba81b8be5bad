#include "Screens.h"

#include "SystemScreens.h"

namespace platform {

namespace {
Screens* g_screensReplacement = nullptr;
}

Screens& Screens::shared()
{
    if (g_screensReplacement)
        return *g_screensReplacement;
    static SystemScreens* desktop = new SystemScreens;
    return *desktop;
}

void Screens::setShared(Screens* screens)
{
    g_screensReplacement = screens;
}

} // namespace platform
