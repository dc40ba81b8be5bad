#include "SideMenuDelegate.h"

#include "MainViewController.h"

SideMenuDelegate::~SideMenuDelegate() = default;

MainViewController* SideMenuDelegate::sideMenuDelegate() const
{
    return m_sideMenuDelegate;
}

void SideMenuDelegate::setSideMenuDelegate(MainViewController* mainViewController)
{
    m_sideMenuDelegate = mainViewController;
}
