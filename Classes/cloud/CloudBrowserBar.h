#pragma once

#include <functional>

namespace platform {
class TableView;
class ViewController;
} // namespace platform
class SideMenuDelegate;

// The bar buttons the cloud browsers share.
namespace CloudBrowserBar {

// The right button: the system Edit item, or the system Cancel item while
// editing; either calls `editClicked`.
void setEditButton(platform::ViewController* screen, bool editing, const std::function<void()>& editClicked);

// Flips the table's edit mode and shows the matching right button.
void toggleEditing(
    platform::ViewController* screen, platform::TableView* table, const std::function<void()>& editClicked);

// The left button of a root browser: none on the tablet layout; on the phone
// the "buttonMenu" item, which asks the main screen to toggle the side menu.
// Below the root the navigation's own back button shows.
void updateBackButton(platform::ViewController* screen, SideMenuDelegate* owner, bool isRoot);

} // namespace CloudBrowserBar
