/*
 * Shows one Dropbox folder by hosting a DropBoxTableViewController as a child whose view fills
 * this screen. Taps on the table come back through itemClicked, which pushes either a new screen
 * for a subfolder or a file page onto the navigation stack. The folder path lives in the table;
 * setting it also updates the back button and the title.
 */
#include "DropBoxViewController.h"

#include "CloudBrowserBar.h"
#include "DropBoxFileTableViewController.h"
#include "DropBoxTableViewController.h"
#include "core/Localization.h"
#include "foundation/Paths.h"
#include "ui/NavigationController.h"
#include "ui/View.h"

DropBoxViewController::DropBoxViewController(QObject* parent)
    : platform::ViewController(parent)
    , m_table(new DropBoxTableViewController(this))
{
    setTitle(Localization::localizedString(QStringLiteral("DropBox")));
    addChildViewController(m_table);
    m_table->setItemClicked([this](const platform::CloudItem& entry) { itemClicked(entry); });
    CloudBrowserBar::setEditButton(this, false, [this] { editClicked(); });
}

void DropBoxViewController::viewDidLoad()
{
    QWidget* tableView = m_table->view();
    // The table's view is built on first access here, moved into this screen's view, and resized
    // along with it.
    tableView->setParent(view());
    tableView->setGeometry(view()->rect());
    platform::setAutoresizingMask(tableView, platform::FlexibleSize);
    tableView->show();
}

QString DropBoxViewController::currentPath() const
{
    return m_table->currentPath();
}

void DropBoxViewController::setCurrentPath(const QString& path)
{
    m_table->setCurrentPath(path);
    updateBackButton();
    // The root keeps the "DropBox" title; every other folder shows its last path component.
    if (path != u"/")
        setTitle(platform::Paths::lastComponent(path));
}

void DropBoxViewController::updateBackButton()
{
    CloudBrowserBar::updateBackButton(this, this, currentPath() == u"/");
}

void DropBoxViewController::itemClicked(const platform::CloudItem& entry)
{
    platform::NavigationController* navigation = navigationController();
    if (!navigation)
        return;
    if (entry.isFolder) {
        auto* folder = new DropBoxViewController;
        // Folder paths end in "/", so the child path is this path plus the name and a slash: "/"
        // and "Photos" give "/Photos/".
        folder->setCurrentPath(currentPath() + entry.name + u'/');
        navigation->pushViewController(folder, true);
        return;
    }
    auto* page = new DropBoxFileTableViewController;
    page->setMetadata(entry);
    navigation->pushViewController(page, true);
}

void DropBoxViewController::editClicked()
{
    // The Edit button toggles editing and is replaced by one that matches the new state.
    const bool editing = !m_table->isEditing();
    m_table->setEditing(editing, true);
    CloudBrowserBar::setEditButton(this, editing, [this] { editClicked(); });
}
