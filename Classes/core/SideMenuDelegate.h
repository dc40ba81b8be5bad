#pragma once

#include <QPointer>

class MainViewController;

// Adopted by the screens that ask the main screen to toggle the side menu or
// show a folder: they hold the main screen here, without owning it.
class SideMenuDelegate
{
public:
    virtual ~SideMenuDelegate();

    MainViewController* sideMenuDelegate() const;
    virtual void setSideMenuDelegate(MainViewController* mainViewController);

private:
    QPointer<MainViewController> m_sideMenuDelegate;
};
