#pragma once

#include <QObject>
#include <QPointer>

class MainScreen;
namespace platform {
class NavigationItem;
}

// Adopted by the screens that ask the main screen to toggle the side menu or
// show a folder: they hold the main screen here, without owning it.
class SideMenuDelegate
{
public:
    virtual ~SideMenuDelegate();

    // None once the main screen (a QObject) is gone.
    MainScreen* sideMenuDelegate() const;
    virtual void setSideMenuDelegate(MainScreen* mainScreen);

    // Puts the side-menu button on the bar's left in the phone layout, where the
    // menu slides over the screen; the tablet layout shows the menu beside it.
    void showMenuButton(platform::NavigationItem* item);

private:
    MainScreen* m_sideMenuDelegate = nullptr;
    QPointer<QObject> m_sideMenuDelegateGuard;
};
