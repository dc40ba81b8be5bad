#pragma once

#include <QObject>
#include <QPointer>

class MainScreen;

// Adopted by the screens that ask the main screen to toggle the side menu or
// show a folder: they hold the main screen here, without owning it.
class SideMenuDelegate
{
public:
    virtual ~SideMenuDelegate();

    // None once the main screen (a QObject) is gone.
    MainScreen* sideMenuDelegate() const;
    virtual void setSideMenuDelegate(MainScreen* mainScreen);

private:
    MainScreen* m_sideMenuDelegate = nullptr;
    QPointer<QObject> m_sideMenuDelegateGuard;
};
