/*
 * Lists the shared Google client's document feed in a table backed by a QStandardItemModel,
 * rebuilt from the client each time reloadData runs. On each appearance a connected client fetches
 * the list with updateUI as the callback. A disconnected one gets cleared rows and a single
 * delayed sign-in offer. updateUI goes through GoogleScreenUpdate to redraw, which rebuilds the
 * rows, drives the spinner, shows a fetch error once and may offer the sign-in. Taps push a
 * property page; a delete asks the client and waits for its next update.
 */
#include "GoogleDocsViewController.h"

#include <QStandardItemModel>
#include <QTimer>

#include "CloudBrowserBar.h"
#include "CloudItemListModel.h"
#include "GoogleFilePropertyViewController.h"
#include "GoogleLoginViewController.h"
#include "GoogleScreenUpdate.h"
#include "cloud_google/Google.h"
#include "core/Configuration.h"
#include "core/Localization.h"
#include "core_ui/MainScreen.h"
#include "net/HttpClient.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/BarButtonItem.h"
#include "ui/Image.h"
#include "ui/NavigationController.h"
#include "ui/NavigationItem.h"
#include "ui/TableView.h"
#include "ui/TableViewCellDelegate.h"
#include "ui/View.h"

namespace {
// The pause before the list asks for a sign-in, so that it is on screen first.
constexpr int kShowLoginDelayMs = 10;
} // namespace

GoogleDocsViewController::GoogleDocsViewController(QObject* parent)
    : platform::ViewController(parent)
{
    setTitle(Localization::localizedString(QStringLiteral("Google Docs")));
}

GoogleDocsViewController::~GoogleDocsViewController()
{
    // The client is handed this screen as its delegate for fetch and delete, so clearing it keeps
    // callbacks from reaching a destroyed screen.
    Google::shared().setDelegate(nullptr, {});
}

QString GoogleDocsViewController::iconNameForKind(const QString& kind)
{
    // Kinds map to icons: "spreadsheet" to csvIcon, "document" to txtIcon and "pdf" to pdfIcon;
    // any other kind, including an empty one, gets blankIcon.
    if (kind == u"spreadsheet")
        return QStringLiteral("csvIcon");
    if (kind == u"document")
        return QStringLiteral("txtIcon");
    if (kind == u"pdf")
        return QStringLiteral("pdfIcon");
    return QStringLiteral("blankIcon");
}

platform::TableView* GoogleDocsViewController::tableView()
{
    // view() is called to build the view through loadView when needed, so m_tableView is set
    // afterwards.
    view();
    return m_tableView;
}

void GoogleDocsViewController::loadView()
{
    auto* root = new platform::View;
    root->resize(320, 480);
    auto* table = new platform::TableView(platform::TableView::Style::Plain, root);
    table->setObjectName(QStringLiteral("googleDocsTable"));
    CloudItemListModel::applyListLook(table);
    table->cellDelegate()->setShowsDetailButton(true);
    table->setCanDeleteRow([](const QModelIndex&) { return true; });
    table->setDeleteActionTitle(Localization::localizedString(QStringLiteral("Delete")));
    m_model = new QStandardItemModel(this);
    table->setModel(m_model);
    connect(table, &platform::TableView::rowSelected, this, [this](const QModelIndex& index) {
        // While editing, selecting a row does not open it, but the detail button still does.
        if (!m_tableView->isEditing())
            rowTapped(index.row());
    });
    connect(table, &platform::TableView::accessoryButtonTapped, this,
        [this](const QModelIndex& index) { rowTapped(index.row()); });
    connect(table, &platform::TableView::deleteRequested, this,
        [this](const QModelIndex& index) { commitDelete(index.row()); });
    m_tableView = table;

    m_activityIndicatorView
        = new platform::ActivityIndicatorView(platform::ActivityIndicatorView::Style::Gray, root);
    // This centres the spinner a little above the middle: on the 320 by 480 root it sits at x 150,
    // y 202, and the flexible margins keep it there as the root resizes.
    m_activityIndicatorView->setGeometry(root->width() / 2 - 10, (root->height() - 55) / 2 - 10, 20, 20);
    platform::setAutoresizingMask(m_activityIndicatorView, platform::FlexibleMargins);
    m_cutNotice = new ListingCutNotice(root);
    // Each layout of the root reruns layoutRows, so the notice and the table follow size changes.
    root->setLayoutHandler([this] { layoutRows(); });
    setView(root);
    // The notice and the table both exist only from here on, so they are placed now.
    layoutRows();
}

void GoogleDocsViewController::viewDidLoad()
{
    using platform::BarButtonItem;
    navigationItem()->setRightBarButtonItem(
        new BarButtonItem(BarButtonItem::SystemItem::Edit, [this](BarButtonItem*) { editClicked(); }));
    updateBackButton();
    // The rows are filled from whatever the client already holds, before any fetch.
    reloadData();
}

void GoogleDocsViewController::updateBackButton()
{
    CloudBrowserBar::updateBackButton(this, this, true);
}

void GoogleDocsViewController::viewWillAppear(bool)
{
    Google& google = Google::shared();
    if (google.isConnected()) {
        // A connected appearance resets both flags, so a later disconnect can offer the sign-in
        // again and a new fetch error can be shown.
        m_loginOffered = false;
        m_errorShown = false;
        google.fetchDocListWithDelegate(this, [this](Google*) { updateUI(); });
        return;
    }
    reloadData();
    offerLoginIfDisconnected();
}

void GoogleDocsViewController::viewDidAppear(bool)
{
    // redraw offers the sign-in only while the screen is visible, so this call gives it that
    // chance once the screen is on screen.
    updateUI();
}

void GoogleDocsViewController::offerLoginIfDisconnected()
{
    if (Google::shared().isConnected() || m_loginOffered)
        return;
    // The flag is set before the timer, so repeated redraws queue at most one sign-in offer until
    // a connected appearance clears it.
    m_loginOffered = true;
    QTimer::singleShot(kShowLoginDelayMs, this, [this] { showLogin(); });
}

void GoogleDocsViewController::showLogin()
{
    auto* login = new GoogleLoginViewController;
    // The sign-in screen may outlive this list; the guarded pointer keeps the callback from
    // touching a deleted list.
    QPointer<GoogleDocsViewController> self = this;
    login->setDelegate(this, [self](GoogleLoginViewController*) {
        // After a failed sign-in, m_loginOffered is still set, so this rerun does not offer the
        // sign-in again.
        if (self)
            self->viewWillAppear(false);
    });
    presentViewController(login, true);
}

void GoogleDocsViewController::updateUI()
{
    m_update.request(this, [this] { redraw(); });
}

void GoogleDocsViewController::redraw()
{
    Google& google = Google::shared();
    reloadData();
    // Before loadView there is no spinner, and nothing is left to draw.
    if (!m_activityIndicatorView)
        return;
    // While a fetch runs, only the spinner changes; error and sign-in handling wait for the next
    // update.
    if (google.isDocListFetchInFlight()) {
        m_activityIndicatorView->startAnimating();
        return;
    }
    m_activityIndicatorView->stopAnimating();
    // An error is shown only when a password is remembered, and only once until a connected
    // appearance resets m_errorShown.
    if (google.docListFetchError() && !google.password().isEmpty() && !m_errorShown) {
        m_errorShown = true;
        // A server never reached is said so; the transport's own words
        // ("the connection failed (1)") are for the log.
        const platform::Error& error = *google.docListFetchError();
        GoogleScreenUpdate::showNotice(error.is(platform::HttpReply::NetworkError)
                ? localized("Google Docs cannot be reached. Check the Internet connection and try again.")
                : error.description);
    }
    // When a sign-in or another screen is already presented, no second offer is made.
    if (isVisible() && !presentedViewController())
        offerLoginIfDisconnected();
}

void GoogleDocsViewController::reloadData()
{
    if (!m_model)
        return;
    const Google& google = Google::shared();
    // Rows appear only when the client is connected and holds a feed; otherwise the list is empty.
    const bool listed = google.isConnected() && google.docListFeed();
    m_entries = listed ? google.docListFeed()->entries : QList<platform::AtomEntry>();
    if (m_cutNotice)
        m_cutNotice->setCut(listed && google.docListFeed()->truncated);
    // The notice's height may have changed, so the table is moved before the rows are rebuilt.
    layoutRows();
    // Every row is rebuilt from m_entries in order, which keeps row numbers equal to entry indexes
    // for rowTapped and commitDelete.
    m_model->clear();
    for (const platform::AtomEntry& entry : std::as_const(m_entries)) {
        auto* item = new QStandardItem(entry.title);
        item->setData(platform::Image::named(iconNameForKind(entry.kind)), Qt::DecorationRole);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        m_model->appendRow(item);
    }
}

// The rows go below the notice of a cut list, when it shows.
void GoogleDocsViewController::layoutRows()
{
    QWidget* root = m_tableView ? m_tableView->parentWidget() : nullptr;
    if (!root || !m_cutNotice)
        return;
    // The table starts below the notice: a 40-pixel notice on a 480-high root puts the table at y
    // 40 with height 440.
    const int above = m_cutNotice->heightAbove(root->width());
    m_cutNotice->setGeometry(0, 0, root->width(), above);
    m_tableView->setGeometry(0, above, root->width(), root->height() - above);
}

void GoogleDocsViewController::rowTapped(int row)
{
    // A row outside the current entries, or a screen with no navigation controller, opens nothing.
    if (row < 0 || row >= m_entries.size() || !navigationController())
        return;
    auto* page = new GoogleFilePropertyViewController;
    page->setDocument(m_entries.at(row));
    page->setDocumentType(
        m_entries.at(row).kind.isEmpty() ? QStringLiteral("unknown") : m_entries.at(row).kind);
    navigationController()->pushViewController(page, true);
}

void GoogleDocsViewController::commitDelete(int row)
{
    if (row < 0 || row >= m_entries.size())
        return;
    Google& google = Google::shared();
    // This screen becomes the delegate so that the client's update after the delete redraws it.
    google.setDelegate(this, [this](Google*) { updateUI(); });
    // The row goes when the list fetched after the delete arrives.
    google.deleteDoc(m_entries.at(row));
}

void GoogleDocsViewController::editClicked()
{
    using platform::BarButtonItem;
    // The button toggles editing and is replaced by Done or Edit to match the new state.
    const bool editing = !m_tableView->isEditing();
    m_tableView->setEditing(editing);
    navigationItem()->setRightBarButtonItem(
        new BarButtonItem(editing ? BarButtonItem::SystemItem::Done : BarButtonItem::SystemItem::Edit,
            [this](BarButtonItem*) { editClicked(); }));
}

void GoogleDocsViewController::backClicked()
{
    // The side menu is told first; the screen is popped only when it sits in a navigation
    // controller.
    if (MainScreen* main = sideMenuDelegate())
        main->menuClicked(this);
    if (navigationController())
        navigationController()->popViewController(true);
}
