#pragma once

#include <QString>

namespace platform {
class ActivityIndicatorView;
class ViewController;
} // namespace platform
class MainScreen;

// What the document opener needs of the folder browser it opens items for.
class DocumentOpenerHost
{
public:
    virtual ~DocumentOpenerHost();

    // The browser: screens are pushed on its navigation controller, sheets
    // shown over its view.
    virtual platform::ViewController* browserViewController() = 0;
    // The folder listed; a row's file is this folder joined with its name.
    virtual QString directoryPath() const = 0;
    // The main screen, asked to hide the side menu before a push; none when
    // there is no side menu.
    virtual MainScreen* sideMenuDelegate() const = 0;
    // The spinner shown while something opens; may be none.
    virtual platform::ActivityIndicatorView* activityIndicatorView() const = 0;
    // Deselects the listing's selected row, if there is one.
    virtual void deselectSelectedRow(bool animated) = 0;
    // Lists the folder again.
    virtual void updateDirectoryTableView() = 0;
};
