/*
 * Holds the main screen without owning it: a plain pointer beside a QObject guard, answered only
 * while the guard still tracks a live object.
 */
#include "SideMenuDelegate.h"

#include "core/Localization.h"
#include "core_ui/MainScreen.h"
#include "ui/BarButtonItem.h"
#include "ui/Device.h"
#include "ui/Image.h"
#include "ui/NavigationItem.h"

SideMenuDelegate::~SideMenuDelegate() = default;

MainScreen* SideMenuDelegate::sideMenuDelegate() const
{
    return m_sideMenuDelegateGuard ? m_sideMenuDelegate : nullptr;
}

void SideMenuDelegate::setSideMenuDelegate(MainScreen* mainScreen)
{
    m_sideMenuDelegate = mainScreen;
    // When the main screen is null, or isn't a QObject, the guard stays null and sideMenuDelegate
    // answers null.
    m_sideMenuDelegateGuard = dynamic_cast<QObject*>(mainScreen);
}

void SideMenuDelegate::showMenuButton(platform::NavigationItem* item)
{
    // Any left button is cleared in the tablet layout.
    if (platform::Device::isPad()) {
        item->setLeftBarButtonItem(nullptr);
        return;
    }
    auto* menu = new platform::BarButtonItem(platform::Image::icon(QStringLiteral("buttonMenu")),
        platform::BarButtonItem::Style::Plain, [this](platform::BarButtonItem* sender) {
            // The main screen is looked up at click time, so a click after it is gone does
            // nothing.
            if (MainScreen* main = sideMenuDelegate())
                main->menuClicked(sender);
        });
    menu->setToolTip(Localization::localizedString(QStringLiteral("Menu")));
    item->setLeftBarButtonItem(menu);
}
