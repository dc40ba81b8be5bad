/*
 * Lists one SkyDrive folder in a table and lets the user open, enter or delete its items. Each
 * appearance calls refresh, which asks the Live client for currentPath + "/files" and fills the
 * list model from the decoded listing. Tapping a folder pushes a new browser of the same kind on
 * the folder's id, sharing this client and side menu delegate. Tapping a file pushes a
 * SkyDriveFileViewController. Deleting removes the row at once and shows an alert only if the
 * remove request later fails.
 */
#include "SkyDriveViewController.h"

#include "CloudBrowserBar.h"
#include "CloudListView.h"
#include "SkyDriveFileViewController.h"
#include "SkyDriveManager.h"
#include "core/Localization.h"
#include "foundation/Paths.h"
#include "services/CloudRequest.h"
#include "services/LiveClient.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/AlertView.h"
#include "ui/NavigationController.h"
#include "ui/TableView.h"

SkyDriveViewController::SkyDriveViewController(QObject* parent)
    : platform::ViewController(parent)
{
    setTitle(QStringLiteral("SkyDrive"));
    // The edit button is installed with editClicked as its action.
    CloudBrowserBar::setEditButton(this, false, [this] { editClicked(); });
}

SkyDriveViewController::~SkyDriveViewController() = default;

CloudListView* SkyDriveViewController::listView()
{
    // Calls view() first so that loadView, which sets m_listView, has run before the pointer is
    // returned.
    view();
    return m_listView;
}

void SkyDriveViewController::loadView()
{
    auto* list = new CloudListView;
    // Every row can be deleted, files and folders alike.
    list->tableView()->setCanDeleteRow([](const QModelIndex&) { return true; });
    list->tableView()->setDeleteActionTitle(Localization::localizedString(QStringLiteral("Delete")));
    connect(list, &CloudListView::itemTapped, this, &SkyDriveViewController::itemTapped);
    connect(list, &CloudListView::deleteCommitted, this, &SkyDriveViewController::commitDelete);
    m_listView = list;
    setView(list);
}

void SkyDriveViewController::setCurrentPath(const QString& path)
{
    m_currentPath = path;
    updateBackButton();
    // The root keeps the title from the constructor; any other path is titled by its last
    // component, and itemTapped then sets the item's name over it.
    if (path != SkyDriveManager::rootPath())
        setTitle(platform::Paths::lastComponent(path));
}

void SkyDriveViewController::updateBackButton()
{
    // Tells the bar whether this browser shows the root folder.
    CloudBrowserBar::updateBackButton(this, this, m_currentPath == SkyDriveManager::rootPath());
}

void SkyDriveViewController::viewWillAppear(bool)
{
    refresh();
}

void SkyDriveViewController::refresh()
{
    // Without a client no listing is requested and the table keeps what it showed before.
    if (!m_liveClient || !listView())
        return;
    m_listView->spinner()->startAnimating();
    platform::CloudRequest* request
        = m_liveClient->get(m_currentPath + QStringLiteral("/files"), QStringLiteral("get"), this);
    connect(request, &platform::CloudRequest::finished, this, [this, request] {
        m_listView->spinner()->stopAnimating();
        // A refused sign-in empties the list without an alert, unlike the other failures.
        if (platform::CloudRequest::isSignInRefused(request->error())) {
            m_listView->model()->setItems({}); // the places menu tells of the ended sign-in
            m_listView->setListingCut(false);
            return;
        }
        if (!request->isSuccess()) {
            showError();
            return;
        }
        // An answer that is not a listing leaves the table empty.
        const platform::CloudListing listing
            = platform::CloudDecoders::liveListing(request->body()).value_or(platform::CloudListing());
        // Replaces the whole model, so rows from the previous listing do not linger.
        m_listView->model()->setItems(listing.items);
        // Tells the list view whether the service returned only part of the folder.
        m_listView->setListingCut(listing.truncated);
    });
}

void SkyDriveViewController::showError()
{
    (new platform::AlertView(
         Localization::localizedString(QStringLiteral("Error communicating with SkyDrive.")), QString(),
         nullptr, Localization::localizedString(QStringLiteral("Ok"))))
        ->show();
}

void SkyDriveViewController::itemTapped(int row)
{
    const platform::CloudItem item = m_listView->model()->item(row);
    platform::NavigationController* navigation = navigationController();
    // Rows without an id cannot be opened, and without a navigation controller there is nothing to
    // push onto.
    if (!navigation || item.id.isEmpty())
        return;
    // Any type other than "folder" is opened as a file page.
    if (item.type == u"folder") {
        auto* folder = new SkyDriveViewController;
        folder->setLiveClient(m_liveClient);
        // The folder's id serves as the path, in the same way that rootPath serves at the top.
        folder->setCurrentPath(item.id);
        folder->setSideMenuDelegate(sideMenuDelegate());
        folder->setTitle(item.name);
        navigation->pushViewController(folder, true);
        return;
    }
    auto* page = new SkyDriveFileViewController;
    page->setFileJSON(item);
    page->setLiveClient(m_liveClient);
    navigation->pushViewController(page, true);
}

void SkyDriveViewController::commitDelete(int row)
{
    const platform::CloudItem item = listView()->model()->item(row);
    if (!m_liveClient || item.id.isEmpty())
        return;
    // The request is parented to this browser, while the row is removed before the service
    // answers.
    platform::CloudRequest* request = m_liveClient->remove(item.id, QStringLiteral("delete"), this);
    connect(request, &platform::CloudRequest::finished, this, [this, request] {
        // A failed remove shows the error alert but does not put the row back.
        if (!request->isSuccess())
            showError();
    });
    m_listView->model()->removeItem(row);
}

void SkyDriveViewController::editClicked()
{
    // Passes editClicked again as the callback, so every later tap on the edit button toggles
    // editing once more.
    CloudBrowserBar::toggleEditing(this, listView()->tableView(), [this] { editClicked(); });
}
