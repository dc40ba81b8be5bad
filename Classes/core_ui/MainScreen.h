#pragma once

#include <functional>
#include <memory>

class Document;
class DocumentsNavigationController;
class QObject;
class QString;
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
    // The cloud folder's home and the local one (by default: the home).
    virtual void showICloudDirectory();
    virtual void showLocalDirectory();
    // Builds the places menu's rows anew, for a sign-in made elsewhere (by
    // default nothing).
    virtual void refreshPlaces();
    // Opens a file in the viewer of its kind, as a file handed in is opened.
    virtual void showOpenedFile(const QUrl& url) = 0;
    // Lists the root folder browser anew, as its appearance does.
    virtual void refreshDirectoryViewController() = 0;
    virtual void hideLeftView() = 0;
    virtual void hideLeftViewWithCompletionHandler(std::function<void(bool)> completion) = 0;
    virtual void showLeftViewWithCompletionHandler(std::function<void(bool)> completion) = 0;
    // Presents the share sheet for the document, animated.
    virtual void presentShareSheet(const std::shared_ptr<Document>& document) = 0;
    // Presents the cloud documents' upload panel for the file (by default:
    // nothing; there is no service to send it to).
    virtual void presentCloudDocumentUpload(const QString& path);

    // The application's main screen, for the screens that no one hands it
    // (the property and preview screens); none before it is made and once
    // it is gone.
    static MainScreen* shared();
    // Set by the main screen as it is made; must be a QObject.
    static void setShared(MainScreen* mainScreen);
};
