/*
 * Holds a list of screens that the test sets and changes, and emits the connect and disconnect
 * signals as it does.
 */
#include "support/FakeScreens.h"

namespace platform {

FakeScreens::FakeScreens(const QList<QRect>& bounds, QObject* parent)
    : Screens(parent)
{
    for (const QRect& rect : bounds)
        m_screens.append({rect, nullptr});
}

ScreenInfo FakeScreens::screenShowing(const QWidget*) const
{
    return m_screens.isEmpty() ? ScreenInfo {} : m_screens.first();
}

void FakeScreens::connectScreen(const QRect& bounds)
{
    m_screens.append({bounds, nullptr});
    emit screenDidConnect();
}

void FakeScreens::disconnectScreen()
{
    // The first screen is kept, because screenShowing returns it; the signal fires even when
    // nothing was removed.
    if (m_screens.size() > 1)
        m_screens.removeLast();
    emit screenDidDisconnect();
}

} // namespace platform
