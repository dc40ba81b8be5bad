/*
 * Builds the bar buttons the cloud folder browsers share: a right Edit/Cancel button that flips
 * the table's editing mode, and the left menu button of a root screen. Each call makes a fresh bar
 * button item, which replaces the one on the navigation item.
 */
#include "CloudBrowserBar.h"

#include "core/Localization.h"
#include "core_ui/MainScreen.h"
#include "core_ui/SideMenuDelegate.h"
#include "ui/BarButtonItem.h"
#include "ui/Device.h"
#include "ui/Image.h"
#include "ui/NavigationItem.h"
#include "ui/TableView.h"
#include "ui/ViewController.h"

namespace CloudBrowserBar {

void setEditButton(platform::ViewController* screen, bool editing, const std::function<void()>& editClicked)
{
    using platform::BarButtonItem;
    screen->navigationItem()->setRightBarButtonItem(
        new BarButtonItem(editing ? BarButtonItem::SystemItem::Cancel : BarButtonItem::SystemItem::Edit,
            [editClicked](BarButtonItem*) { editClicked(); }));
}

void toggleEditing(
    platform::ViewController* screen, platform::TableView* table, const std::function<void()>& editClicked)
{
    // The table's current mode is read on every call, so calls alternate: Edit starts editing and
    // shows Cancel, and Cancel ends editing and shows Edit.
    const bool editing = !table->isEditing();
    table->setEditing(editing);
    setEditButton(screen, editing, editClicked);
}

void updateBackButton(platform::ViewController* screen, SideMenuDelegate* owner, bool isRoot)
{
    // Non-root screens are left untouched, so the navigation's back button stays.
    if (!isRoot)
        return;
    if (platform::Device::isPad()) {
        screen->navigationItem()->setLeftBarButtonItem(nullptr);
        return;
    }
    auto* menu = new platform::BarButtonItem(platform::Image::icon(QStringLiteral("buttonMenu")),
        platform::BarButtonItem::Style::Plain, [owner](platform::BarButtonItem* sender) {
            // The delegate is asked at tap time, so the button works once a main screen is known;
            // when there is none, the tap does nothing.
            if (MainScreen* main = owner->sideMenuDelegate())
                main->menuClicked(sender);
        });
    menu->setToolTip(Localization::localizedString(QStringLiteral("Menu")));
    screen->navigationItem()->setLeftBarButtonItem(menu);
}

} // namespace CloudBrowserBar
