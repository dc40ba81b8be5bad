/*
 * Holds the main screen unowned, reading it as null once its QObject guard sees it destroyed.
 */
#include "SideMenuDelegate.h"

#include "core/MainScreen.h"

MainScreen::~MainScreen() = default;

SideMenuDelegate::~SideMenuDelegate() = default;

MainScreen* SideMenuDelegate::sideMenuDelegate() const
{
    return m_sideMenuDelegateGuard ? m_sideMenuDelegate : nullptr;
}

void SideMenuDelegate::setSideMenuDelegate(MainScreen* mainScreen)
{
    m_sideMenuDelegate = mainScreen;
    // A screen that is not a QObject leaves the guard empty, so the getter returns null.
    m_sideMenuDelegateGuard = dynamic_cast<QObject*>(mainScreen);
}
