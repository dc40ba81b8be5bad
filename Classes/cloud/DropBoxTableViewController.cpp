/*
 * Lists one Dropbox folder through its own REST client. Each viewWillAppear asks for the metadata
 * of m_currentPath, and the loaded or failed signal fills or clears the CloudListView's model and
 * stops its spinner. The view is built lazily in loadView: listView() forces that build, while the
 * signal handlers and contents() cope with a list that does not exist yet. Taps go to the
 * itemClicked callback, and swipe deletes go through commitDelete.
 */
#include "DropBoxTableViewController.h"

#include "CloudListView.h"
#include "core/Localization.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "services/CloudRequest.h"
#include "services/DropboxRestClient.h"
#include "services/DropboxSession.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/TableView.h"

DropBoxTableViewController::DropBoxTableViewController(QObject* parent)
    : platform::ViewController(parent)
    , m_restClient(new platform::DropboxRestClient(platform::DropboxSession::sharedSession(), this))
{
    setTitle(Localization::localizedString(QStringLiteral("DropBox")));
    connect(m_restClient, &platform::DropboxRestClient::loadedMetadata, this,
        [this](const platform::DropboxMetadata& metadata) {
            // Metadata that arrives before the view is built is dropped; the next appearance asks
            // for it again.
            if (!m_listView)
                return;
            m_listView->spinner()->stopAnimating();
            // Metadata that is not a folder's leaves the rows unchanged, with the spinner stopped.
            if (metadata.isDirectory) {
                m_listView->model()->setItems(metadata.contents);
                // This passes on whether the service cut the listing short.
                m_listView->setListingCut(metadata.truncated);
            }
        });
    connect(m_restClient, &platform::DropboxRestClient::loadMetadataFailed, this,
        [this](const platform::Error& error) {
            qCWarning(lcCloud).noquote() << "Error loading metadata:" << error.description;
            if (!m_listView)
                return;
            m_listView->spinner()->stopAnimating();
            // Other errors keep the last listing on screen; only a refused sign-in empties it.
            if (platform::CloudRequest::isSignInRefused(error)) {
                m_listView->model()->setItems({}); // nothing of the ended sign-in stays shown
                m_listView->setListingCut(false);
            }
        });
}

DropBoxTableViewController::~DropBoxTableViewController() = default;

CloudListView* DropBoxTableViewController::listView()
{
    // view() is called for its side effect of building the view through loadView when needed, so
    // m_listView is set afterwards.
    view();
    return m_listView;
}

const QList<platform::CloudItem>& DropBoxTableViewController::contents() const
{
    // A static empty list lets the method return a reference even before the list view exists.
    static const QList<platform::CloudItem> none;
    return m_listView ? m_listView->model()->items() : none;
}

void DropBoxTableViewController::loadView()
{
    auto* list = new CloudListView;
    // Every row may be swiped for delete.
    list->tableView()->setCanDeleteRow([](const QModelIndex&) { return true; });
    list->tableView()->setDeleteActionTitle(Localization::localizedString(QStringLiteral("Delete")));
    connect(list, &CloudListView::itemTapped, this, [this](int row) {
        // Without a callback, taps are ignored.
        if (m_itemClicked)
            m_itemClicked(m_listView->model()->item(row));
    });
    connect(list, &CloudListView::deleteCommitted, this, &DropBoxTableViewController::commitDelete);
    // The spinner runs until the first metadata reply or failure stops it.
    list->spinner()->startAnimating();
    m_listView = list;
    setView(list);
}

void DropBoxTableViewController::viewWillAppear(bool)
{
    m_restClient->loadMetadata(m_currentPath);
}

void DropBoxTableViewController::setEditing(bool editing, bool animated)
{
    platform::ViewController::setEditing(editing, animated);
    if (listView())
        m_listView->tableView()->setEditing(editing);
}

void DropBoxTableViewController::commitDelete(int row)
{
    const platform::CloudItem item = listView()->model()->item(row);
    // A nameless item gives no path to delete, so its row stays.
    if (item.name.isEmpty())
        return;
    // The outcome is not awaited: a refused delete shows again at the next listing.
    m_restClient->deletePath(platform::Paths::join(m_currentPath, item.name));
    m_listView->model()->removeItem(row);
}
