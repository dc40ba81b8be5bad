/*
 * Runs the Box browser for one folder. Each appearance and each refresh asks the Box client for
 * the folder's listing and stores the items and the truncation flag. The rows are shown only while
 * the OAuth2 session is authorized. A tap drills into a subfolder or pushes a file page; a delete
 * sends the folder or file to the service and then fetches the listing again. The constructor
 * subscribes to the session's authentication-error and refresh-error notifications, and either one
 * clears the items. The view is built lazily, and listView() forces it to load before returning
 * the list.
 */
#include "BoxFolderViewController.h"

#include <QAction>

#include "BoxFilePropertyViewController.h"
#include "CloudBrowserBar.h"
#include "CloudListView.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "services/BoxClient.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/BarButtonItem.h"
#include "ui/NavigationController.h"
#include "ui/NavigationItem.h"
#include "ui/TableView.h"

namespace {

// Only items whose type string is exactly "folder" or "file" may be swiped for delete; any other
// type is refused.
bool isDeletable(const platform::CloudItem& item)
{
    return item.type == u"folder" || item.type == u"file";
}

} // namespace

BoxFolderViewController::BoxFolderViewController(QObject* parent)
    : platform::ViewController(parent)
{
    // Both error notifications from the shared session lead to the same logged-out handling.
    platform::BoxOAuth2Session* session = &platform::BoxClient::shared().oauth2Session();
    for (const QString& name : {platform::BoxOAuth2Session::didReceiveAuthenticationErrorNotification(),
             platform::BoxOAuth2Session::didReceiveRefreshErrorNotification()}) {
        platform::NotificationCenter::defaultCenter().addObserver(
            this, name, session, [this](const platform::Notification&) { boxDidGetLoggedOut(); });
    }
}

BoxFolderViewController::~BoxFolderViewController() = default;

CloudListView* BoxFolderViewController::listView()
{
    // view() is called for its effect of loading the view, since loadView is what sets m_listView.
    view();
    return m_listView;
}

const QList<platform::CloudItem>& BoxFolderViewController::folderItemsArray() const
{
    return m_items;
}

void BoxFolderViewController::setFolderName(const QString& name)
{
    m_folderName = name;
    setTitle(name);
}

void BoxFolderViewController::loadView()
{
    auto* list = new CloudListView;
    list->tableView()->setDeleteActionTitle(QStringLiteral("Move To Trash"));
    // The lambda reads m_listView rather than the local pointer; m_listView is assigned below,
    // before any row can be asked about.
    list->tableView()->setCanDeleteRow(
        [this](const QModelIndex& index) { return isDeletable(m_listView->model()->item(index.row())); });
    connect(list, &CloudListView::itemTapped, this, &BoxFolderViewController::itemTapped);
    connect(list, &CloudListView::deleteCommitted, this, &BoxFolderViewController::commitDelete);
    // No pull gesture on a desktop: F5 and the context menu's Refresh pull instead.
    auto* refresh = new QAction(QStringLiteral("Refresh"), list->tableView());
    refresh->setShortcut(QKeySequence::Refresh);
    // The widget-with-children context lets F5 fire while focus is anywhere inside the table, not
    // only on the table itself.
    refresh->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(refresh, &QAction::triggered, this, &BoxFolderViewController::tableViewDidPullToRefresh);
    list->tableView()->addAction(refresh);
    m_listView = list;
    setView(list);
}

void BoxFolderViewController::viewDidLoad()
{
    navigationItem()->setRightBarButtonItem(new platform::BarButtonItem(QStringLiteral("Edit"),
        platform::BarButtonItem::Style::Done, [this](platform::BarButtonItem*) { editClicked(); }));
    // The root defaults are filled in only when no ID was set before loading; a set ID keeps
    // whatever name was given, even an empty one.
    if (m_folderID.isEmpty()) {
        m_folderID = QStringLiteral("0");
        m_folderName = QStringLiteral("All Files");
    }
    setTitle(m_folderName);
}

void BoxFolderViewController::viewWillAppear(bool)
{
    // The listing is fetched again every time the page is about to show, so returning from a
    // subfolder or file page brings a fresh listing.
    fetchFolderItemsWithFolderID(m_folderID, m_folderName);
    updateBackButton();
}

void BoxFolderViewController::updateBackButton()
{
    platform::NavigationController* navigation = navigationController();
    // The screen counts as root when there is no navigation or it is the navigation's only screen.
    // For example, a stack of 1 controller gets the menu button, while a stack of 2 or more keeps
    // the back button.
    CloudBrowserBar::updateBackButton(this, this, !navigation || navigation->viewControllers().size() < 2);
}

// The name argument is not used. On success the listing replaces the stored items and the spinner
// stops; on error only a warning is logged.
void BoxFolderViewController::fetchFolderItemsWithFolderID(const QString& folderID, const QString&)
{
    platform::BoxClient::shared().folderItems(
        folderID, this,
        [this](const platform::CloudListing& listing) {
            m_items = listing.items;
            m_listingCut = listing.truncated;
            showItems();
            setRefreshing(false);
        },
        [this](const platform::Error& error) {
            qCWarning(lcCloud).noquote() << "folder items error:" << error.description;
        });
}

// The truncation notice is gated on authorization too, so a logged-out list shows neither rows nor
// the cut notice.
void BoxFolderViewController::showItems()
{
    // No rows while the session is not authorized, whatever was loaded.
    if (!listView())
        return;
    const bool authorized = platform::BoxClient::shared().oauth2Session().isAuthorized();
    m_listView->model()->setItems(authorized ? m_items : QList<platform::CloudItem>());
    m_listView->setListingCut(authorized && m_listingCut);
}

void BoxFolderViewController::tableViewDidPullToRefresh()
{
    // The spinner starts before the fetch, and the fetch's success path stops it.
    setRefreshing(true);
    fetchFolderItemsWithFolderID(m_folderID, m_folderName);
}

void BoxFolderViewController::setRefreshing(bool refreshing)
{
    m_refreshing = refreshing;
    // The flag is stored even when there is no view, so isRefreshing still reports it.
    if (!listView())
        return;
    if (refreshing)
        m_listView->spinner()->startAnimating();
    else
        m_listView->spinner()->stopAnimating();
}

void BoxFolderViewController::drillDownToFolderID(const QString& folderID, const QString& name)
{
    if (platform::NavigationController* navigation = navigationController()) {
        // Each level is a new controller with its own ID; it fetches its listing when it appears,
        // and it is pushed animated.
        auto* folder = new BoxFolderViewController;
        folder->setFolderID(folderID);
        folder->setFolderName(name);
        navigation->pushViewController(folder, true);
    }
}

// The row is read through the model, which is empty while logged out. A type other than folder or
// file does nothing except clear the selection.
void BoxFolderViewController::itemTapped(int row)
{
    const platform::CloudItem item = listView()->model()->item(row);
    if (item.type == u"folder") {
        drillDownToFolderID(item.id, item.name);
    } else if (item.type == u"file") {
        if (platform::NavigationController* navigation = navigationController()) {
            auto* page = new BoxFilePropertyViewController;
            page->setFileID(item.id);
            page->setFileName(item.name);
            navigation->pushViewController(page, true);
        }
    }
    // The row is deselected in every case, so it does not stay highlighted after the user comes
    // back.
    m_listView->tableView()->deselectRow(m_listView->model()->index(row));
}

void BoxFolderViewController::commitDelete(int row)
{
    const platform::CloudItem item = listView()->model()->item(row);
    // The type is checked again here, so a commit for a row that is not deletable sends nothing
    // and leaves the spinner off.
    if (!isDeletable(item))
        return;
    setRefreshing(true);
    platform::BoxClient& box = platform::BoxClient::shared();
    // The isFolder flag, not the type string, picks the call: folders go through deleteFolder with
    // true as its second argument, and files go through deleteFile.
    platform::CloudRequest* request
        = item.isFolder ? box.deleteFolder(item.id, true, this) : box.deleteFile(item.id, this);
    // Success or failure, the list is fetched again: that also stops the control.
    connect(request, &platform::CloudRequest::finished, this, [this, request] {
        if (!request->isSuccess())
            qCWarning(lcCloud).noquote() << "delete error:" << request->error().description;
        // title() is passed, but the fetch ignores its name argument.
        fetchFolderItemsWithFolderID(m_folderID, title());
    });
}

void BoxFolderViewController::editClicked()
{
    // The method passes itself as the callback, so the new Edit or Cancel button toggles the mode
    // again.
    CloudBrowserBar::toggleEditing(this, listView()->tableView(), [this] { editClicked(); });
}

// The stored items are dropped, not just hidden, so after a new sign-in the rows come back only
// with the next fetch.
void BoxFolderViewController::boxDidGetLoggedOut()
{
    m_items.clear();
    m_listingCut = false;
    showItems();
}
