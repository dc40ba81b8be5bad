#include "DeviceViewController.h"

#include "BoxFolderViewController.h"
#include "DeviceTableViewController.h"
#include "DropBoxViewController.h"
#include "core/DocumentsNavigationController.h"
#include "core/MainScreen.h"
#include "foundation/DispatchQueue.h"
#include "ui/Device.h"
#include "ui/View.h"
#include "web/DownloaderViewController.h"

DeviceViewController::DeviceViewController(QObject* parent)
    : platform::ViewController(parent)
{
    m_table = new DeviceTableViewController(this);
    addChildViewController(m_table);
}

void DeviceViewController::viewDidLoad()
{
    QWidget* tableView = m_table->view();
    tableView->setParent(view());
    tableView->setGeometry(view()->rect());
    platform::setAutoresizingMask(tableView, platform::FlexibleSize);
    tableView->show();
}

void DeviceViewController::refresh()
{
    QPointer<DeviceTableViewController> table = m_table;
    platform::dispatchSyncMain([table] {
        if (table)
            table->reloadData();
    });
}

void DeviceViewController::downloaderClicked()
{
    MainScreen* main = sideMenuDelegate();
    if (!main || !main->directoryNavigationController())
        return;
    if (!m_downloaderViewController)
        m_downloaderViewController = new DownloaderViewController(this); // owned here, not by the navigation
    m_downloaderViewController->setSideMenuDelegate(main);
    main->directoryNavigationController()->setViewControllers({m_downloaderViewController}, false);
    if (platform::Device::isPhone())
        main->hideLeftView();
}

DownloaderViewController* DeviceViewController::downloaderViewController() const
{
    return m_downloaderViewController;
}

void DeviceViewController::gotoDropbox()
{
    install(new DropBoxViewController(QStringLiteral("/")));
}

void DeviceViewController::gotoBox()
{
    install(new BoxFolderViewController(QStringLiteral("0"), QStringLiteral("Box")));
}

void DeviceViewController::install(platform::ViewController* screen)
{
    MainScreen* main = sideMenuDelegate();
    if (auto* side = dynamic_cast<SideMenuDelegate*>(screen))
        side->setSideMenuDelegate(main);
    if (!main || !main->directoryNavigationController()) {
        delete screen;
        return;
    }
    main->directoryNavigationController()->setViewControllers({screen}, false);
    if (platform::Device::isPhone())
        main->hideLeftView();
}

DeviceTableViewController* DeviceViewController::tableViewController() const
{
    return m_table;
}
