#pragma once

#include <functional>

class DocumentsNavigationController;
class QObject;
class QUrl;

// What the screens beside the main screen ask of it: show a root folder,
// toggle the places menu, and the navigation controller that shows folders.
// MainViewController fulfils it; screens hold it through SideMenuDelegate.
class MainScreen
{
public:
    virtual ~MainScreen();

    virtual DocumentsNavigationController* directoryNavigationController() const = 0;
    virtual void menuClicked(QObject* sender) = 0;
    virtual void showHomeDirectory() = 0;
    virtual void showDownloadsDirectory() = 0;
    // Opens a file in the viewer of its kind, as a file handed in is opened.
    virtual void showOpenedFile(const QUrl& url) = 0;
    // Lists the root folder browser anew, as its appearance does.
    virtual void refreshDirectoryViewController() = 0;
    virtual void hideLeftView() = 0;
    virtual void hideLeftViewWithCompletionHandler(std::function<void(bool)> completion) = 0;
    virtual void showLeftViewWithCompletionHandler(std::function<void(bool)> completion) = 0;
};
