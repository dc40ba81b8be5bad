/*
 * Declares the root controller the window shows. It implements the MainScreen calls, so other
 * screens switch root folders, slide the places menu and present share and upload panels through
 * it. It also serves as the side menu's delegate on the phone layout. Its controllers are held in
 * QPointers, which read null once their controller is deleted.
 */
#pragma once

#include <functional>

#include <QPointer>

#include "core_ui/MainScreen.h"
#include "ui/SideMenuController.h"
#include "ui/ViewController.h"

class DeviceViewController;
class DirectoryViewController;
class DocumentsNavigationController;

// The window's root screen: the folder browser in its navigation controller,
// with the places menu beside it (a fixed column on the tablet layout, a side
// menu sliding in from the left on the phone layout).
class MainViewController : public platform::ViewController,
                           public platform::SideMenuControllerDelegate,
                           public MainScreen
{
    Q_OBJECT
public:
    // Width of the fixed places column on the tablet layout; the browser starts right of it plus
    // the one-pixel gap.
    static constexpr int kPlacesColumnWidth = 208;
    // Width the phone side menu opens to; it is applied again to the places view on each menu
    // click.
    static constexpr int kSideMenuWidth = 253;
    // Milliseconds for the tablet column's slide out and back in.
    static constexpr int kHideShowMs = 500;

    explicit MainViewController(QObject* parent = nullptr);
    ~MainViewController() override;

    DirectoryViewController* directoryViewController() const;
    DeviceViewController* deviceViewController() const;
    DocumentsNavigationController* directoryNavigationController() const override;
    platform::SideMenuController* sideMenuController() const;

    void menuClicked(QObject* sender) override;
    void showHomeDirectory() override;
    void showDownloadsDirectory() override;
    void showOpenedFile(const QUrl& url) override;
    void showICloudDirectory() override;
    void showLocalDirectory() override;
    void refreshPlaces() override;

    void refreshDirectoryViewController() override;
    void hideLeftView() override;
    void hideLeftViewWithCompletionHandler(std::function<void(bool)> completion) override;
    void showLeftView();
    void showLeftViewWithCompletionHandler(std::function<void(bool)> completion) override;
    void presentShareSheet(const std::shared_ptr<Document>& document) override;
    void presentCloudDocumentUpload(const QString& path) override;

    void configureSlidingViewShadow(platform::SideMenuShadow& shadow, const QRect& bounds) override;

protected:
    void loadView() override;

private:
    // Saves the open document screens, then roots the navigation stack at a browser for path,
    // creating the folder first when createFirst is set.
    void showRootFolder(const QString& path, bool createFirst);

    QPointer<DirectoryViewController> m_directoryViewController;
    QPointer<DeviceViewController> m_deviceViewController;
    QPointer<DocumentsNavigationController> m_directoryNavigationController;
    QPointer<platform::SideMenuController> m_sideMenuController;
};
