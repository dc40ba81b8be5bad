/*
 * The folder browser: a search field over a table of the folder's items, a foot bar with the home
 * and new buttons, and an edit mode whose delete, move, copy, email and share buttons act on the
 * ticked rows. The new, move and share panels are always in the view and are shown or hidden by
 * fading their alpha. viewWillAppear makes the bar's buttons and panels once, lists the folder and
 * starts observing; viewWillDisappear stops that. A local folder is read directly and watched for
 * outside changes. A cloud folder is listed by a metadata query whose results fileListReceived
 * turns into rows on the query queue. Every file operation goes through runFileOperation, which
 * does the work and reads the new listing off the main thread, then applies it while
 * m_runningFileOperation keeps the edit buttons and outside rereads on hold.
 */
#include "DirectoryViewController.h"

#include <cerrno>
#include <memory>
#include <optional>

#include <QAbstractButton>
#include <QApplication>
#include <QFileSystemWatcher>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QToolButton>

#include "app/FolivantAppDelegate.h"
#include "app/MainViewController.h"
#include "cloud/DropBoxUploadViewController.h"
#include "cloud/SkyDriveUploadViewController.h"
#include "core/CompanionFiles.h"
#include "core/Configuration.h"
#include "core/Context.h"
#include "core/Directory.h"
#include "core/DirectoryQuery.h"
#include "core/Localization.h"
#include "core/PhotoDocument.h"
#include "core/SoundDocument.h"
#include "core/TextDocument.h"
#include "core/ThumbnailLoader.h"
#include "core/ZipArchiver.h"
#include "core_ui/DirectoryTableModel.h"
#include "core_ui/DocumentMail.h"
#include "core_ui/DocumentsNavigationController.h"
#include "core_ui/FolderPropertyViewController.h"
#include "core_ui/MainScreen.h"
#include "core_ui/MoveView.h"
#include "core_ui/NewView.h"
#include "core_ui/RenameInPlace.h"
#include "core_ui/SelectionOperations.h"
#include "core_ui/ShareView.h"
#include "core_ui/TutorialView.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileManager.h"
#include "foundation/Log.h"
#include "foundation/MainHandBack.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Paths.h"
#include "scanner/ScannerViewController.h"
#include "sharing/SMBManager.h"
#include "sharing/SharingManager.h"
#include "spreadsheet/Spreadsheet.h"
#include "ui/ActionSheet.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/Alpha.h"
#include "ui/BarButtonItem.h"
#include "ui/Device.h"
#include "ui/ElidingLabel.h"
#include "ui/Image.h"
#include "ui/NavigationController.h"
#include "ui/NavigationItem.h"
#include "ui/SearchBar.h"
#include "ui/TableView.h"
#include "ui/TableViewCellDelegate.h"
#include "ui/View.h"
#include "viewers/PaintDocument.h"

using namespace platform;

namespace {

// Side of each square edit button; layoutEditButtons puts the share button this far from the bar's
// right edge.
constexpr int kButtonSize = 44;
// Used when edit mode starts or ends, for the edit buttons fading in or out and the new button,
// home button and path label fading the other way.
constexpr int kToolbarFadeMs = 250; // the platform's default for the "toolbar" animation
// Fade time of the new, move and share panels and of the tips when they are dismissed.
constexpr int kPanelFadeMs = 300;
constexpr int kNewPhotoDelayMs = 10; // the photo question's answer acts on the next turn
// Outside changes come in bursts (a program writing a file in pieces):
// the folder is read again once they have paused this long.
constexpr int kOutsideChangeSettleMs = 150;

// A localized format with its one "%@" or "%i" filled in.
QString localized(const char* key, const QString& value)
{
    // Both placeholders are replaced, so a key whose text holds either one works. For example, a
    // text "Delete %i item(s)" with value "3" gives "Delete 3 item(s)".
    QString text = ::localized(key);
    text.replace(QLatin1String("%@"), value);
    text.replace(QLatin1String("%i"), value);
    return text;
}

// The browser showing the first-run tips, while it lives: the tips show once.
QPointer<DirectoryViewController> g_tipsOwner;

// Runs its action at the first mouse press or key press anywhere in the
// application, once.
class FirstInputWatcher : public QObject
{
public:
    // The filter is installed on the application, so it sees events bound for every widget, not
    // only this browser's. The parent ties the watcher's lifetime to the browser when no input
    // ever comes.
    FirstInputWatcher(QObject* parent, std::function<void()> action)
        : QObject(parent)
        , m_action(std::move(action))
    {
        qApp->installEventFilter(this);
    }

    // Always returns false, so the first click or key still reaches its target: the same press
    // that dismisses the tips also does what it was aimed at.
    bool eventFilter(QObject*, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (m_action
            && (type == QEvent::MouseButtonPress || type == QEvent::TouchBegin || type == QEvent::KeyPress)) {
            qApp->removeEventFilter(this);
            // The action is cleared before it runs, so an event that arrives while it runs finds
            // m_action empty and cannot start it a second time. deleteLater is used because the
            // object is still inside its own eventFilter call.
            std::exchange(m_action, nullptr)();
            deleteLater();
        }
        return false;
    }

private:
    // Empty once run. The check on it lets later events pass untouched until deleteLater takes
    // effect.
    std::function<void()> m_action;
};
} // namespace

// The document opener is given this browser. It turns tapped rows, accessory taps and newly
// created documents into the screens that show them.
DirectoryViewController::DirectoryViewController(QObject* parent)
    : ViewController(parent)
    , m_opener(new DocumentOpener(this, this))
{
}

// Releases the search field's focus, stops the cloud query, and deletes the observer object. That
// takes the notification registrations, the folder watcher and its settle timer with it, so none
// of them calls back into a destroyed browser.
DirectoryViewController::~DirectoryViewController()
{
    if (m_searchBar)
        m_searchBar->resignFirstResponder();
    m_metadataQuery.stop();
    stopObserving();
}

// A function-local static: one queue for every browser, made on the first call. fileListReceived
// turns query results into rows on it.
DispatchQueue& DirectoryViewController::queryQueue()
{
    static DispatchQueue queue(QStringLiteral("query queue"));
    return queue;
}

// The same queue that ThumbnailLoader uses for its thumbnails.
DispatchQueue& DirectoryViewController::thumbnailQueue()
{
    return ThumbnailLoader::thumbnailQueue();
}

// May be called before the view loads; makeDirectoryTable hands the stored path to the model when
// it is made. The folder is not listed again here; that happens when the view next appears or
// updateDirectoryTableView runs.
void DirectoryViewController::setDirectoryPath(const QString& path)
{
    m_directoryPath = path;
    if (m_model)
        m_model->setDirectoryPath(path);
}

// Empty until the view has loaded and the model exists.
QList<File> DirectoryViewController::directoryItems() const
{
    return m_model ? m_model->items() : QList<File>();
}

// Decided from the path alone, with no access to the disk.
bool DirectoryViewController::isICloudFolder() const
{
    return Directory::isPathICloud(m_directoryPath);
}

// Compares with the home of the folder's own kind, so a cloud folder is checked against the cloud
// home and a local folder against the local home. An empty home, meaning that kind has no home, is
// never matched.
bool DirectoryViewController::isHomeOfItsKind() const
{
    const QString home
        = isICloudFolder() ? Directory::iCloudHomeDirectory() : Directory::localHomeDirectory();
    return !home.isEmpty() && m_directoryPath == home;
}

// Buttons are children of the toolbar, so they can only be made after makeToolBar. They take no
// focus, so the keyboard stays with the list, where eventFilter handles its keys. The 30×30 icon
// sits inside the given frame, which is 44 square for every caller.
QToolButton* DirectoryViewController::makeImageButton(
    const QString& imageName, const char* name, const QRect& frame, int autoresizing)
{
    auto* button = new QToolButton(m_toolBar);
    button->setToolTip(localized(name));
    button->setAutoRaise(true);
    button->setIcon(Image::icon(imageName));
    button->setIconSize(QSize(30, 30));
    button->setGeometry(frame);
    button->setFocusPolicy(Qt::NoFocus);
    setAutoresizingMask(button, autoresizing);
    button->show();
    return button;
}

// A provisional 320×480 size. viewDidLoad lays the parts out from it, and their autoresizing masks
// adapt them when the navigation gives the view its real size.
void DirectoryViewController::loadView()
{
    auto* root = new View;
    root->resize(320, 480);
    setView(root);
}

// Builds the parts from the provisional root size. The spinner is made first, raised over the rest
// at the end, and only then are the key and resize filters installed.
void DirectoryViewController::viewDidLoad()
{
    auto* root = static_cast<View*>(view());
    const int W = root->width();
    const int H = root->height();
    setAutoresizingMask(root, FlexibleSize);
    root->setBackgroundColor(QColor::fromRgbF(0.168f, 0.168f, 0.168f));

    m_activityIndicatorView = new ActivityIndicatorView(ActivityIndicatorView::Style::White, root);
    // Centred and lifted 12 points above the middle. With the 320×480 root this gives a 20×20
    // spinner at (150, 218).
    m_activityIndicatorView->setGeometry(W / 2 - 10, H / 2 - 10 - 12, 20, 20);
    setAutoresizingMask(m_activityIndicatorView, FlexibleMargins);

    // In this order: each part lies over those made before it.
    makeSearchBar(root);
    makeDirectoryTable(root);
    makeToolBar(root);
    makeMenus(root);

    // The tips show only while the configuration says they were never confirmed and no other live
    // browser owns them. g_tipsOwner clears when its browser is destroyed, so a later browser can
    // show them again if they were never dismissed.
    if (!Configuration::current().tutorialShown() && !g_tipsOwner)
        showTips();

    // Raised after the panels and tips exist, so the spinner lies over every part.
    m_activityIndicatorView->raise();
    // Keys the fields leave unused reach the view.
    root->installEventFilter(this);
    m_directoryTableView->installEventFilter(this);
    // The toolbar is filtered for its Resize events, which re-place the edit buttons; the root
    // view and the list are filtered for keys.
    m_toolBar->installEventFilter(this);
}

// The search field heads the list.
void DirectoryViewController::makeSearchBar(platform::View* root)
{
    // The field is 44 high at the top, and the list starts at y 44 below it.
    const int W = root->width();
    m_searchBar = new SearchBar(root);
    m_searchBar->setObjectName(QStringLiteral("searchBar"));
    m_searchBar->setGeometry(0, 0, W, 44);
    setAutoresizingMask(m_searchBar, FlexibleWidth);
    m_searchBar->setStyleSheet(QStringLiteral(
        "QLineEdit { background: #1c1c1e; color: white; border: 6px solid black; border-radius: 10px;"
        " padding: 2px 6px; }"));
    // Each keystroke lists the folder again through updateDirectoryTableView; a cloud folder
    // restarts its query with the new text.
    connect(m_searchBar, &SearchBar::textDidChange, this, &DirectoryViewController::searchBarTextDidChange);
}

// The list fills the rest above the toolbar; its model follows the folder.
void DirectoryViewController::makeDirectoryTable(platform::View* root)
{
    const int W = root->width();
    const int H = root->height();
    // The list fills the space between the search field's 44 and the toolbar's m_footerHeight, and
    // grows or shrinks with the root.
    m_directoryTableView = new TableView(TableView::Style::Plain, root);
    m_directoryTableView->setObjectName(QStringLiteral("directoryTableView"));
    m_directoryTableView->setGeometry(0, 44, W, H - 44 - m_footerHeight);
    setAutoresizingMask(m_directoryTableView, FlexibleSize);
    // The row height also sets the thumbnail size below.
    m_directoryTableView->setRowHeight(Device::isPad() ? 66 : 55);
    m_directoryTableView->setBackgroundColor(Configuration::current().backgroundColor());
    m_directoryTableView->setSeparatorColor(Configuration::current().separatorColor());
    m_directoryTableView->setTextColor(Qt::white);
    TableViewCellDelegate* cells = m_directoryTableView->cellDelegate();
    cells->setImageX(15);
    cells->setLabelMargins(84, 84);
    cells->setSeparatorInset(84);
    cells->setShowsDetailButton(true);
    cells->setAccessoryFramesRole(DirectoryTableModel::AccessoryFramesRole);
    m_directoryTableView->setAllowsSelectionDuringEditing(false);
    m_directoryTableView->setDeleteActionTitle(localized("Delete"));

    m_model = new DirectoryTableModel(this);
    m_model->setDirectoryPath(m_directoryPath);
    // Thumbnails are made at the pixel size of the row's image: a phone row of 55 gives a 51-point
    // side, which becomes 102×102 pixels at a device pixel ratio of 2.
    const int imageSide = m_directoryTableView->rowHeight() - 4;
    const qreal scale = root->devicePixelRatioF();
    m_model->setThumbnailPixelSize(QSize(qRound(imageSide * scale), qRound(imageSide * scale)));
    m_directoryTableView->setModel(m_model);
    // Before a reset, the current row's item name is remembered. Rows can shift when items are
    // added or removed, so the item is found again by name, not by row number.
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        const int row = m_directoryTableView->currentIndex().row();
        const QList<File> items = m_model->items();
        m_currentItemName = row >= 0 && row < items.size() ? items.at(row).localizedFilename() : QString();
    });
    // After the reset, the row carrying the remembered name becomes current and is scrolled into
    // view. If the name is gone, or none was remembered, nothing is made current.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        const QList<File> items = m_model->items();
        for (int row = 0; row < items.size() && !m_currentItemName.isEmpty(); ++row) {
            if (items.at(row).localizedFilename() != m_currentItemName)
                continue;
            // Current without being selected: a selection would open it.
            m_directoryTableView->selectionModel()->setCurrentIndex(
                m_model->index(row, 0), QItemSelectionModel::NoUpdate);
            m_directoryTableView->scrollTo(m_model->index(row, 0));
            return;
        }
    });
    connect(
        m_directoryTableView, &TableView::rowSelected, this, &DirectoryViewController::tableViewDidSelectRow);
    connect(m_directoryTableView, &TableView::rowDeselected, this,
        &DirectoryViewController::tableViewDidDeselectRow);
    connect(m_directoryTableView, &TableView::accessoryButtonTapped, this,
        &DirectoryViewController::tableViewAccessoryButtonTapped);
    // A swipe delete is offered only outside edit mode; in edit mode deleting goes through the
    // ticks and the delete button.
    m_directoryTableView->setCanDeleteRow([this](const QModelIndex&) { return !isEditing(); });
    connect(m_directoryTableView, &TableView::deleteRequested, this,
        &DirectoryViewController::tableViewCommitDelete);
    connect(m_directoryTableView, &TableView::renameReturned, this,
        [this](const QModelIndex&, const QString& text) { textFieldShouldReturn(text); });
    // m_longPressEnabled is true only between viewWillAppear and viewWillDisappear, so a long
    // press on a browser that is leaving starts no rename.
    connect(m_directoryTableView, &TableView::longPressed, this, [this](const QPoint& point) {
        if (m_longPressEnabled)
            handleLongPress(point);
    });
}

// The bar at the foot: the folder's path and the new button.
void DirectoryViewController::makeToolBar(platform::View* root)
{
    const int W = root->width();
    const int H = root->height();
    // A flexible top margin keeps the bar at the foot as the root's height changes.
    m_toolBar = new View(root);
    m_toolBar->setObjectName(QStringLiteral("toolBar"));
    m_toolBar->setGeometry(0, H - m_footerHeight, W, m_footerHeight);
    setAutoresizingMask(m_toolBar, FlexibleWidth | FlexibleTopMargin);
    m_toolBar->setBackgroundColor(DocumentsNavigationController::barTintColor());

    m_directoryLabel = new ElidingLabel(m_toolBar);
    m_directoryLabel->setObjectName(QStringLiteral("directoryLabel"));
    // At first the label spans nearly the whole bar. viewWillAppear narrows it to start right of
    // the home button once that button is made.
    m_directoryLabel->setGeometry(5, 5, W - 30, 40);
    m_directoryLabel->setElideMode(Qt::ElideLeft);
    m_directoryLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont labelFont = m_directoryLabel->font();
    labelFont.setPixelSize(16);
    m_directoryLabel->setFont(labelFont);
    m_directoryLabel->setStyleSheet(QStringLiteral("color: grey; background: transparent;"));
    setAutoresizingMask(m_directoryLabel, FlexibleWidth);

    // A reloaded view makes the home button again at its next appearance.
    m_homeButton = nullptr;

    // Flush right and 44 square; the flexible left margin keeps it at the right edge when the bar
    // widens.
    m_newButton
        = makeImageButton(QStringLiteral("plus"), "New", QRect(W - 44, 0, 44, 44), FlexibleLeftMargin);
    m_newButton->setObjectName(QStringLiteral("newButton"));
    connect(m_newButton, &QToolButton::clicked, this, &DirectoryViewController::newClicked);

    // Edit mode is toggled by editClicked, which swaps this item for Cancel and back.
    navigationItem()->setRightBarButtonItem(
        new BarButtonItem(BarButtonItem::SystemItem::Edit, [this](BarButtonItem*) { editClicked(); }));
}

// The share and new menus, hidden until their buttons show them.
void DirectoryViewController::makeMenus(platform::View* root)
{
    const int W = root->width();
    const int H = root->height();
    // The panel sits in the bottom-right corner, 44 above the root's foot so it clears the bar. It
    // starts at alpha 0: the click handlers test Alpha::get against 0 to decide whether to show or
    // hide it.
    auto* shareView = new ShareView(root);
    shareView->setObjectName(QStringLiteral("shareView"));
    shareView->move(W - shareView->width(), H - shareView->height() - 44);
    setAutoresizingMask(shareView, FlexibleLeftMargin | FlexibleTopMargin);
    Alpha::set(shareView, 0);
    shareView->setZipClickedHandler([this](ShareView*) { zipClicked(); });
    shareView->setDropboxClickedHandler([this](ShareView*) { dropboxClicked(); });
    shareView->setSkyDriveClickedHandler([this](ShareView*) { skyDriveClicked(); });
    m_shareView = shareView;

    auto* newView = new NewView(root);
    newView->setObjectName(QStringLiteral("newView"));
    newView->move(W - newView->width(), H - newView->height() - 44);
    setAutoresizingMask(newView, FlexibleLeftMargin | FlexibleTopMargin);
    Alpha::set(newView, 0);
    // Each entry of the new menu is tied to the member that creates that kind of item. Every
    // handler calls its member through the captured member pointer.
    const std::pair<NewView::Item, void (DirectoryViewController::*)()> createActions[] = {
        {NewView::Item::Document, &DirectoryViewController::loadNewDocument},
        {NewView::Item::Spreadsheet, &DirectoryViewController::loadNewSpreadsheet},
        {NewView::Item::Scan, &DirectoryViewController::newScanClicked},
        {NewView::Item::Photo, &DirectoryViewController::newPhotoClicked},
        {NewView::Item::Drawing, &DirectoryViewController::loadNewPaint},
        {NewView::Item::Audio, &DirectoryViewController::loadNewSound},
        {NewView::Item::Folder, &DirectoryViewController::newFolderClicked},
    };
    // Clang before 16 cannot capture a structured binding.
    for (const auto& entry : createActions)
        newView->setClickedHandler(
            entry.first, [this, action = entry.second](NewView*) { (this->*action)(); });
    // Kept so that newClicked, moveClicked and shareClicked can fade it in and out.
    m_newView = newView;
}

void DirectoryViewController::layoutEditButtons()
{
    // From the bar's own width, whenever it changes: a browser gets its view
    // before the navigation gives it its place, and the width it has when it
    // first appears is not the one it is shown at.
    if (!m_toolBar)
        return;
    // Buttons not yet made are skipped, because viewWillAppear makes them after the toolbar
    // exists.
    const int W = m_toolBar->width();
    // The move, copy and email buttons are centred in three equal slots between 52 and W − 52.
    // With W = 320: move at 66, copy at 138, email at 210; delete stays at 0 and share goes to
    // 276.
    const auto middle = [W](double slot) { return int(52 + ((W - 104) * slot) / 3 - 22); };
    const std::pair<QToolButton*, int> places[] = {
        {m_rubbishButton, 0},
        {m_moveButton, middle(0.5)},
        {m_copyButton, middle(1.5)},
        {m_emailButton, middle(2.5)},
        {m_shareButton, W - kButtonSize},
    };
    for (const auto& [button, x] : places) {
        if (button)
            button->move(x, 0);
    }
}

// Runs after the navigation has made the view visible, when setting focus on the list takes
// effect.
void DirectoryViewController::viewDidAppear(bool animated)
{
    ViewController::viewDidAppear(animated);
    // The list takes the keyboard unless the user was in the search field:
    // the view was hidden when viewWillAppear() asked, and the screen it
    // replaces handed the focus on to the first field it found.
    if (!m_searchHadFocus && !m_directoryTableView->hasFocus())
        m_directoryTableView->setFocus();
}

// Handles the toolbar's Resize events and the keys of the root view and the list. Every other
// event goes on to the base class.
bool DirectoryViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_toolBar && event->type() == QEvent::Resize)
        layoutEditButtons();
    // The list would take Alt+Left as a move and Backspace as a search.
    const bool keyTarget = watched == viewIfLoaded() || watched == m_directoryTableView;
    if (keyTarget && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool up = (key->key() == Qt::Key_Left && key->modifiers() == Qt::AltModifier)
            || (key->key() == Qt::Key_Backspace && key->modifiers() == Qt::NoModifier);
        if (up) {
            upClicked();
            return true;
        }
        // In edit mode the Delete key is the trash button, for the ticked rows.
        if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier && isEditing()) {
            if (m_rubbishButton && m_rubbishButton->isEnabled())
                deleteClicked();
            // Delete is consumed in edit mode even when the trash button is disabled, so the list
            // never acts on the key itself.
            return true;
        }
    }
    return ViewController::eventFilter(watched, event);
}

// Goes up only when this browser is the top screen and not in edit mode. At the root of the
// navigation nothing is popped.
void DirectoryViewController::upClicked()
{
    NavigationController* navigation = navigationController();
    if (!navigation || isEditing() || navigation->topViewController() != this)
        return;
    if (navigation->viewControllers().size() > 1)
        navigation->popViewController(true);
}

// The first tip sits at the left under the header. On a phone it fades in; on a tablet it stays
// hidden. The second tip sits bottom-right over the new button, 44 above the foot, and fades in on
// every layout.
void DirectoryViewController::showTips()
{
    auto* root = static_cast<View*>(view());
    m_tutorialView = new TutorialView(root);
    m_tutorialView->textLabel()->setText(localized("Tap to copy files."));
    m_tutorialView->move(12, m_headerHeight);
    if (Device::isPhone()) {
        Alpha::set(m_tutorialView, 0);
        Alpha::animate(m_tutorialView, 1, 2000);
    } else {
        m_tutorialView->hide();
    }

    m_tutorialView2 = new TutorialView(root);
    m_tutorialView2->textLabel()->setText(localized("Tap to create files."));
    setAutoresizingMask(m_tutorialView2, FlexibleLeftMargin | FlexibleTopMargin);
    m_tutorialView2->move(
        root->width() - m_tutorialView2->width(), root->height() - m_tutorialView2->height() - 44);
    Alpha::set(m_tutorialView2, 0);
    Alpha::animate(m_tutorialView2, 1, 2000, 1000, QEasingCurve::Linear);

    // The list ends above the tip while it shows: no row's button lies under it.
    const int listBottom = m_directoryTableView->geometry().bottom() + 1;
    // For example, a list ending at 436 with the tip's top at 400 is shortened by 36. A tip lying
    // wholly below the list gives 0. checkTutorialShown gives the space back.
    m_tipSpace = std::max(0, listBottom - m_tutorialView2->y());
    m_directoryTableView->resize(m_directoryTableView->width(), m_directoryTableView->height() - m_tipSpace);

    // Shown once, on this browser, and gone at the user's first click or key
    // wherever it lands (the tablet layout has no menu button to do it).
    g_tipsOwner = this;
    // The watcher is parented to this browser, so it goes with the browser if no input ever comes.
    new FirstInputWatcher(this, [this] { checkTutorialShown(); });
}

// Also run by refresh, so it must be repeatable. The home button, the edit buttons and the move
// panel are made only while missing, and observeNotifications drops earlier registrations before
// making new ones.
void DirectoryViewController::viewWillAppear(bool animated)
{
    navigationItem()->setPrompt(Context::current()->promptMessage());
    Directory::setCurrentDirectory(m_directoryPath);
    m_activityIndicatorView->stopAnimating();
    m_activityIndicatorView->raise();
    // Recorded before the list takes the focus, so that viewDidAppear knows whether to leave the
    // focus in the search field.
    m_searchHadFocus = m_searchBar->hasFocus();
    if (!m_searchHadFocus)
        m_directoryTableView->setFocus();
    // Lists the folder before the base class's viewWillAppear runs, so the view appears with the
    // rows it will show.
    updateDirectoryTableView();
    ViewController::viewWillAppear(animated);
    updateBackButton();

    const QString localHome = Directory::localHomeDirectory();
    const QString iCloudHome = Directory::iCloudHomeDirectory();
    // Either home is titled with the application's name; any other folder with the last component
    // of its path.
    if (m_directoryPath == localHome || (!iCloudHome.isEmpty() && m_directoryPath == iCloudHome))
        setTitle(Configuration::current().applicationName());
    else
        setTitle(Paths::lastComponent(m_directoryPath));
    navigationItem()->setTitleView(nullptr);

    // The path below the home of the folder's kind ("" at the home itself).
    const QString home = isICloudFolder() ? iCloudHome : localHome;
    QString shown = m_directoryPath;
    // The home part is replaced case-insensitively. Without a home of the folder's kind, the full
    // path is shown.
    if (!home.isEmpty())
        shown.replace(home, Localization::localizedString(QString()), Qt::CaseInsensitive);
    m_directoryLabel->setFullText(shown);

    // Made once per toolbar; makeToolBar clears the pointer, so a reloaded view makes it again
    // here. It is enabled only away from the home of the folder's kind.
    if (!m_homeButton) {
        m_homeButton = makeImageButton(homeImage(), "Home", QRect(0, 0, 44, 44), AutoresizingNone);
        m_homeButton->setObjectName(QStringLiteral("homeButton"));
        connect(m_homeButton, &QToolButton::clicked, this, &DirectoryViewController::homeClicked);
        // The label moves right of the new home button, to x 50, and takes a height of 30.
        m_directoryLabel->setGeometry(50, 5, m_toolBar->width() - 30, 30);
        m_homeButton->setEnabled(!isHomeOfItsKind());
    }

    // Each spec holds the address of its member, so the loop below can fill whichever member is
    // still empty.
    struct EditButton
    {
        QPointer<QToolButton>* field;
        const char* objectName;
        const char* image;
        const char* name;
        void (DirectoryViewController::*action)();
    };
    const EditButton buttons[] = {
        {&m_rubbishButton, "rubbishButton", "rubbishIcon", "Delete", &DirectoryViewController::deleteClicked},
        {&m_moveButton, "moveButton", "moveIcon", "Move", &DirectoryViewController::moveClicked},
        {&m_copyButton, "copyButton", "addIcon", "Copy", &DirectoryViewController::copyClicked},
        {&m_emailButton, "emailButton", "emailIcon", "Email", &DirectoryViewController::emailClicked},
        {&m_shareButton, "shareButton", "shareIcon", "Send", &DirectoryViewController::shareClicked},
    };
    // Missing buttons are made disabled and invisible at x 0. editClicked fades them in, ticking a
    // row enables them, and layoutEditButtons places them.
    for (const EditButton& spec : buttons) {
        if (*spec.field)
            continue;
        QToolButton* button = makeImageButton(QString::fromUtf8(spec.image), spec.name,
            QRect(0, 0, kButtonSize, kButtonSize), AutoresizingNone);
        button->setObjectName(QString::fromUtf8(spec.objectName));
        button->setEnabled(false);
        Alpha::set(button, 0);
        connect(button, &QToolButton::clicked, this, spec.action);
        *spec.field = button;
    }
    // Run now because the buttons were just made at x 0. Later width changes re-place them through
    // the toolbar's Resize events.
    layoutEditButtons();

    // Placed 50 left of the move button's x, so the button must already have been laid out. It
    // also starts at alpha 0 and is shown by moveClicked.
    if (!m_moveView) {
        auto* moveView = new MoveView(view());
        moveView->setObjectName(QStringLiteral("moveView"));
        moveView->setDirectoryPath(m_directoryPath);
        moveView->move(m_moveButton->x() - 50, view()->height() - moveView->height() - 44);
        setAutoresizingMask(
            moveView, FlexibleLeftMargin | FlexibleWidth | FlexibleRightMargin | FlexibleTopMargin);
        Alpha::set(moveView, 0);
        moveView->setMoveToFolderHandler([this](const QString& folder) { moveToFolder(folder); });
        m_moveView = moveView;
    }

    // On a tablet the side menu is opened next to the browser whenever it appears.
    if (Device::isPad() && sideMenuDelegate())
        sideMenuDelegate()->showLeftViewWithCompletionHandler([](bool) {});

    // Runs on every appearance; stopObserving inside it keeps registrations from piling up.
    observeNotifications();
    m_longPressEnabled = true;
}

// Every registration and the folder watcher are tied to one fresh observer object, so deleting it
// ends them all at once.
void DirectoryViewController::observeNotifications()
{
    stopObserving();
    m_observer = new QObject(this);
    NotificationCenter& center = NotificationCenter::defaultCenter();
    const auto handler = [this](const Notification&) { sharingUpdated(); };
    // The sharing manager and the SMB manager each post the updated and error notifications; both
    // are heard, and each ends in sharingUpdated.
    for (const void* sender : {static_cast<const void*>(&SharingManager::shared()),
             static_cast<const void*>(&SMBManager::shared())}) {
        center.addObserver(m_observer, SharingManager::sharingUpdatedNotification(), sender, handler);
        center.addObserver(m_observer, SharingManager::sharingErrorNotification(), sender, handler);
    }
    // A cloud folder learns its contents from the metadata query's finish notification; a local
    // folder from the file system watcher.
    if (isICloudFolder()) {
        center.addObserver(m_observer, MetadataQuery::didFinishGatheringNotification(), nullptr,
            [this](const Notification&) { fileListReceived(); });
    } else {
        watchFolder();
    }
}

// An empty path watches nothing, and no leftovers are removed.
void DirectoryViewController::watchFolder()
{
    if (m_directoryPath.isEmpty())
        return;
    // Other programs' changes show while the folder is shown; a burst of
    // them is read once.
    auto* watcher = new QFileSystemWatcher(m_observer);
    auto* settle = new QTimer(m_observer);
    settle->setSingleShot(true);
    settle->setInterval(kOutsideChangeSettleMs);
    // Each change restarts the single-shot timer, so a burst is read once. For example, three
    // changes 50 ms apart lead to one reading 150 ms after the last of them.
    connect(watcher, &QFileSystemWatcher::directoryChanged, settle, qOverload<>(&QTimer::start));
    connect(settle, &QTimer::timeout, this, [this, settle] {
        // An operation of this browser lists the folder when it ends; a name
        // being typed is not pulled from under the user.
        if (m_runningFileOperation || m_renamingRowIndex >= 0) {
            // Checked again after another settle interval, until the operation or the rename has
            // ended.
            settle->start();
            return;
        }
        const QString folder = m_directoryPath;
        const QString searchText = m_searchBar->text();
        // The folder is read on the file operation queue. The result is applied only if no
        // operation started meanwhile and the folder and search text are still the ones it was
        // read for; otherwise it is dropped.
        runThenOnMain(
            SelectionOperations::fileOperationQueue(), this,
            [folder, searchText] {
                return searchText.isEmpty() ? Directory::listContentsAtPath(folder)
                                            : Directory::listContentsAtPath(folder, searchText);
            },
            [this, folder, searchText](const QList<File>& listing) {
                // updateItems applies the listing as a difference against the current rows.
                if (!m_runningFileOperation && folder == m_directoryPath && searchText == m_searchBar->text())
                    m_model->updateItems(listing);
            });
    });
    // A folder that cannot be watched is still listed; it just shows no outside changes until it
    // is listed again.
    if (!watcher->addPath(m_directoryPath))
        qCDebug(lcCore) << "the folder is not watched for outside changes:" << m_directoryPath;
    // What ended operations left behind goes when the folder is shown.
    const QString folder = m_directoryPath;
    // The removal runs on the same queue as the file operations, off the main thread.
    SelectionOperations::fileOperationQueue().async([folder] { CompanionFiles::removeLeftovers(folder); });
}

// With the observer already gone, the delete does nothing and the pointer stays null, so a second
// call changes nothing.
void DirectoryViewController::stopObserving()
{
    delete m_observer; // its registrations go with it
    m_observer = nullptr;
}

// The counterpart of viewWillAppear: the cloud query, long presses and every registration stop
// while the browser is off screen.
void DirectoryViewController::viewWillDisappear(bool animated)
{
    ViewController::viewWillDisappear(animated);
    m_metadataQuery.stop();
    m_longPressEnabled = false;
    stopObserving();
}

// Lists the folder shown: synchronously for a local folder, through the metadata query for a cloud
// folder.
void DirectoryViewController::updateDirectoryTableView()
{
    // Loads the view first if it is not yet loaded, so the search field and the model exist before
    // they are used.
    view();
    const QString searchText = m_searchBar->text();
    if (isICloudFolder()) {
        m_activityIndicatorView->startAnimating();
        m_metadataQuery.stop();
        // The cloud folder's documents: the tree the iCloud test of the path looks at.
        m_metadataQuery.setSearchScopes({Directory::iCloudHomeDirectory()});
        // The predicate combines the folder with the search text, so a search in a cloud folder
        // narrows the query itself.
        m_metadataQuery.setPredicate(DirectoryQuery::predicate(m_directoryPath, searchText));
        m_model->setInICloud(true);
        // When the query does not start, the spinner is stopped here, because no finish
        // notification will come to stop it.
        if (!m_metadataQuery.start())
            m_activityIndicatorView->stopAnimating(); // no cloud folder: nothing to list
        // The rows already held are set again, with the cloud setting, until fileListReceived
        // replaces them with the query's rows.
        m_model->setItems(m_model->items());
        return;
    }
    m_model->setInICloud(false);
    // Filled by the listing call. Only running out of descriptors is reported; any other error
    // leaves the list as read.
    int readError = 0;
    m_model->setItems(searchText.isEmpty()
            ? Directory::listContentsAtPath(m_directoryPath, true, &readError)
            : Directory::listContentsAtPath(m_directoryPath, searchText, &readError));
    tellListingFailure(readError);
}

// m_listingFailureAlert stays set while its alert exists, which keeps a second one from opening
// over it.
void DirectoryViewController::tellListingFailure(int readError)
{
    // Out of descriptors the folder cannot be read: an empty list would say
    // it holds nothing. One message at a time.
    if ((readError != EMFILE && readError != ENFILE) || m_listingFailureAlert)
        return;
    m_listingFailureAlert = new AlertView(QStringLiteral("Cannot Show the Folder"),
        QStringLiteral("Too many files are open in the application right now. Stop sharing or close "
                       "some documents, then open the folder again."),
        nullptr, localized("Ok"));
    m_listingFailureAlert->show();
}

// The query's results are copied on the main thread and turned into rows on the query queue. The
// spinner started by updateDirectoryTableView stops when the rows are set.
void DirectoryViewController::fileListReceived()
{
    const QList<MetadataItem> results = m_metadataQuery.results();
    // Taken before the work runs; it is the size the comparison below checks against.
    const qsizetype countBefore = m_model->items().size();
    const QString folder = m_directoryPath;
    runThenOnMain(
        queryQueue(), this,
        // Every item of the cloud folder is here already; nothing to fetch.
        [results, folder] { return DirectoryQuery::rowsFromResults(folder, results); },
        [this, countBefore](const DirectoryQuery::Rows& rows) {
            // In edit mode a list of the same size stays as it is, so the
            // ticks stay on their rows.
            const bool reload = rows.items.size() != countBefore || !isEditing();
            // Example: in edit mode with 12 rows before and 12 after, the rows are set without a
            // reload and the ticks stay where they were. With 13 after, or outside edit mode, the
            // table reloads.
            m_model->setItems(rows.items, reload);
            m_activityIndicatorView->stopAnimating();
        });
}

// Toggles edit mode. The edit buttons fade in disabled each time, and only a ticked row enables
// them. The panels are hidden as the mode changes, and the right bar item swaps between Edit and
// Cancel.
void DirectoryViewController::editClicked()
{
    const bool entering = !isEditing();
    setEditing(entering, true);
    // Buttons not yet made are null and are dropped from these lists, since viewWillAppear makes
    // them only on appearance.
    QList<QWidget*> editButtons = {m_rubbishButton, m_moveButton, m_copyButton, m_emailButton, m_shareButton};
    editButtons.removeAll(nullptr);
    QList<QWidget*> normalParts = {m_newButton, m_homeButton, m_directoryLabel};
    normalParts.removeAll(nullptr);
    if (entering) {
        m_directoryTableView->setAllowsMultipleSelectionDuringEditing(true);
        if (m_newView)
            Alpha::animate(m_newView, 0, kPanelFadeMs);
        for (QWidget* button : editButtons) {
            button->setEnabled(false);
            Alpha::animate(button, 1, kToolbarFadeMs);
        }
        for (QWidget* part : normalParts)
            Alpha::animate(part, 0, kToolbarFadeMs);
        navigationItem()->setRightBarButtonItem(
            new BarButtonItem(BarButtonItem::SystemItem::Cancel, [this](BarButtonItem*) { editClicked(); }),
            true);
    } else {
        m_directoryTableView->setAllowsMultipleSelectionDuringEditing(false);
        if (m_moveView)
            Alpha::animate(m_moveView, 0, kPanelFadeMs);
        if (m_shareView)
            Alpha::animate(m_shareView, 0, kPanelFadeMs);
        for (QWidget* button : editButtons)
            Alpha::animate(button, 0, kToolbarFadeMs);
        for (QWidget* part : normalParts)
            Alpha::animate(part, 1, kToolbarFadeMs);
        navigationItem()->setRightBarButtonItem(
            new BarButtonItem(BarButtonItem::SystemItem::Edit, [this](BarButtonItem*) { editClicked(); }),
            true);
    }
    // The list's own edit state changes last, after the bar and panels have begun their fades.
    m_directoryTableView->setEditing(entering);
}

// The phone's menu button at the home folder. Tapping it also counts as having seen the tips.
void DirectoryViewController::backClicked()
{
    checkTutorialShown();
    if (sideMenuDelegate())
        sideMenuDelegate()->menuClicked(this);
}

// Compared with Directory::homeDirectory() rather than the home of the folder's kind. Any other
// folder pops the navigation to its root.
void DirectoryViewController::homeClicked()
{
    if (m_directoryPath == Directory::homeDirectory())
        return;
    if (NavigationController* navigation = navigationController())
        navigation->popToRootViewController(true);
}

// Only the home of the folder's kind changes its left item: a tablet shows none, since the side
// menu is already beside it, and a phone shows the menu button. Other folders keep the
// navigation's own back item.
void DirectoryViewController::updateBackButton()
{
    if (isHomeOfItsKind()) {
        if (Device::isPad()) {
            navigationItem()->setLeftBarButtonItem(nullptr);
        } else {
            auto* menu = new BarButtonItem(Image::icon(QStringLiteral("buttonMenu")),
                BarButtonItem::Style::Plain, [this](BarButtonItem*) { backClicked(); });
            menu->setToolTip(localized("Menu"));
            navigationItem()->setLeftBarButtonItem(menu);
        }
    }
}

// Runs its body once: the flag is saved in the configuration, the visible tips fade out, and the
// list gets back the space it gave up. The exchange zeroes m_tipSpace, so a later call adds
// nothing.
void DirectoryViewController::checkTutorialShown()
{
    Configuration& configuration = Configuration::current();
    if (configuration.tutorialShown())
        return;
    configuration.setTutorialShown(true);
    for (TutorialView* tip : {m_tutorialView, m_tutorialView2}) {
        if (tip && Alpha::get(tip) > 0)
            Alpha::animate(tip, 0, kPanelFadeMs);
    }
    // Both the list and a nonzero m_tipSpace are needed, because the space was only taken when
    // showTips ran.
    if (m_directoryTableView && m_tipSpace > 0) {
        m_directoryTableView->resize(
            m_directoryTableView->width(), m_directoryTableView->height() + std::exchange(m_tipSpace, 0));
    }
}

// The icon of the home button: the cloud one for a cloud folder, the local one otherwise.
QString DirectoryViewController::homeImage() const
{
    return isICloudFolder() ? QStringLiteral("iCloud") : QStringLiteral("iPhone");
}

// Starts renaming the pressed row in place; textFieldShouldReturn finishes it.
void DirectoryViewController::handleLongPress(const QPoint& point)
{
    const QModelIndex index = m_directoryTableView->indexPathForRowAtPoint(point);
    if (!index.isValid()) {
        qCInfo(lcCore, "long press on table view but not on a row");
        return;
    }
    qCInfo(lcCore, "long press on table view at row %d", index.row());
    // Stored before the field opens; textFieldShouldReturn finds the item by this row and sets it
    // back to −1.
    m_renamingRowIndex = index.row();
    QLineEdit* field = m_directoryTableView->beginRenaming(index);
    const QList<File> items = m_model->items();
    if (field && index.row() < items.size()) {
        // A file's name is typed over without its extension, so that what is
        // typed keeps it the kind of document it is.
        const File& item = items.at(index.row());
        // For a file such as "Report.rtf", only "Report" is selected, so typing replaces the name
        // but keeps the extension. beginRenaming may return no field, and then nothing is
        // selected.
        field->setSelection(0, int(RenameInPlace::baseNameLength(field->text(), item.isDirectory())));
    }
}

// Four outcomes: an invalid name raises an alert; a file whose extension would change asks first;
// a different name renames; the same name does nothing. In every case the rename ends, the row
// index is reset and the folder is listed again.
bool DirectoryViewController::textFieldShouldReturn(const QString& text)
{
    const QList<File> items = m_model->items();
    if (m_renamingRowIndex >= 0 && m_renamingRowIndex < items.size()) {
        const File& item = items.at(m_renamingRowIndex);
        const QString oldName = item.localizedFilename();
        const std::optional<QString> newName = RenameInPlace::newFilename(oldName, text, item.isDirectory());
        if (!newName) {
            auto* alert = new AlertView(localized("Invalid Filename"),
                localized("Please enter a valid filename"), this, localized("Ok"));
            alert->show();
        } else if (!item.isDirectory() && RenameInPlace::changesKind(oldName, *newName)) {
            askBeforeChangingKind(oldName, *newName);
        } else if (*newName != oldName) {
            renameItem(oldName, *newName);
        }
    }
    // Runs even when no row was being renamed, so the table never keeps an open field.
    m_directoryTableView->endRenaming();
    m_renamingRowIndex = -1;
    updateDirectoryTableView();
    return true;
}

// Example: renaming "Notes.txt" to "Notes.md" offers "Use .md", which renames to "Notes.md", and
// "Keep .txt", which renames to "Notes.md.txt".
void DirectoryViewController::askBeforeChangingKind(const QString& oldName, const QString& newName)
{
    // Another extension makes another kind of document, opened by another
    // screen: said before it happens. Kept, the typed name is the base name.
    const QString oldExtension = Paths::pathExtension(oldName);
    const QString newExtension = Paths::pathExtension(newName);
    // With no old extension, kept is empty; the alert then offers Cancel, and that choice renames
    // nothing.
    const QString kept = oldExtension.isEmpty() ? QString() : newName + QLatin1Char('.') + oldExtension;
    auto* alert = new AlertView(QStringLiteral("Change “.%1” to “.%2”?").arg(oldExtension, newExtension),
        QStringLiteral("“%1” would open as another kind of document.").arg(newName), nullptr,
        oldExtension.isEmpty() ? localized("Cancel") : QStringLiteral("Keep .%1").arg(oldExtension),
        {QStringLiteral("Use .%1").arg(newExtension)});
    QPointer<DirectoryViewController> self(this);
    // The alert can outlive the browser. The guarded pointer keeps a late answer from renaming
    // through a destroyed browser.
    connect(alert, &ButtonChoice::clicked, this, [self, oldName, newName, kept](int index) {
        if (!self)
            return;
        const QString chosen = index == 1 ? newName : kept;
        if (!chosen.isEmpty() && chosen != oldName)
            self->renameItem(oldName, chosen);
    });
    alert->show();
}

// On failure, the title tells apart a rename that may not have reached the disk from one that did
// not happen at all. A taken name is explained in words, and any other cause is given by the
// error's own description.
void DirectoryViewController::renameItem(const QString& oldName, const QString& newName)
{
    // A name that is taken leaves both items as they are; the list then
    // shows the old name again, and the alert says why.
    Error error;
    if (!RenameInPlace::rename(m_directoryPath, oldName, newName, &error)) {
        const QString reason = error.is(FileManager::FileExists)
            ? QStringLiteral("An item named “%1” already exists here.").arg(newName)
            : error.description;
        const QString title = error.is(FileManager::NotSynced)
            ? QStringLiteral("“%1” may not be renamed on the disk.").arg(oldName)
            : QStringLiteral("“%1” couldn’t be renamed.").arg(oldName);
        auto* alert = new AlertView(title, reason, nullptr, localized("Ok"));
        alert->show();
    }
    updateDirectoryTableView();
}

// The same delegate method serves both delete alerts. The single-file alert deletes
// m_deleteFileName, which was stored when it was asked, so later ticks cannot change what is
// deleted.
void DirectoryViewController::alertViewClickedButtonAtIndex(AlertView* alertView, int buttonIndex)
{
    // Button 1 is "Yes"; the alerts are told apart by object, not by title,
    // so a file named like the other alert's title can't be mistaken for it.
    if (!alertView || buttonIndex != 1)
        return;
    if (alertView == m_deleteItemsAlert) {
        deleteConfirmClicked();
    } else if (alertView == m_deleteFileAlert) {
        deleteItems({m_deleteFileName}, false);
    }
}

// The text argument is unused; updateDirectoryTableView reads the field itself.
void DirectoryViewController::searchBarTextDidChange(const QString&)
{
    updateDirectoryTableView();
}

void DirectoryViewController::sharingUpdated()
{
    // Heard on the main thread; the prompt changes after the post.
    QTimer::singleShot(0, this, [this] { navigationItem()->setPrompt(Context::current()->promptMessage()); });
}

// In edit mode a tick only updates the edit buttons. Otherwise the item is given to the opener by
// name. The model's list is a copy, so a row beyond it is ignored.
void DirectoryViewController::tableViewDidSelectRow(const QModelIndex& index)
{
    if (isEditing()) {
        setEditButtonsEnabled(m_directoryTableView->hasSelectedRows());
        return;
    }
    const QList<File> items = m_model->items();
    if (index.row() >= items.size())
        return;
    const File item = items.at(index.row());
    m_opener->didSelectItem(item.localizedFilename(), item);
}

// Only the last tick removed in edit mode matters: the buttons are disabled and the move panel
// hides.
void DirectoryViewController::tableViewDidDeselectRow(const QModelIndex&)
{
    if (!isEditing() || m_directoryTableView->hasSelectedRows())
        return;
    setEditButtonsEnabled(false);
    if (m_moveView)
        Alpha::animate(m_moveView, 0, kPanelFadeMs);
}

// Keeps the edit buttons and panels consistent with both the ticks and any operation running.
void DirectoryViewController::setEditButtonsEnabled(bool enabled)
{
    // While an operation runs, every edit button stays off whatever is ticked, and the move and
    // share panels stay visible but disabled.
    const bool allowed = enabled && !m_runningFileOperation;
    for (QToolButton* button : {m_rubbishButton, m_moveButton, m_copyButton, m_emailButton, m_shareButton}) {
        if (button)
            button->setEnabled(allowed);
    }
    for (QWidget* panel : {m_moveView.data(), m_shareView.data()}) {
        if (panel)
            panel->setEnabled(!m_runningFileOperation);
    }
}

// Names of the ticked rows, taken from the model's current items; ticks on rows past its end are
// skipped.
QStringList DirectoryViewController::selectedNames() const
{
    QStringList names;
    const QList<File> items = m_model->items();
    for (const QModelIndex& index : m_directoryTableView->indexPathsForSelectedRows()) {
        if (index.row() >= 0 && index.row() < items.size())
            names << items.at(index.row()).localizedFilename();
    }
    return names;
}

QStringList DirectoryViewController::selectedFilePaths(bool withChildItems, bool withDirectory) const
{
    return filePaths(m_directoryPath, selectedNames(), withChildItems, withDirectory);
}

// Example: names "a.txt" and the folder "Photos", with withChildItems set and withDirectory clear,
// give folder/a.txt and every item that listAllItemsInPath returns for folder/Photos, but not
// folder/Photos itself.
QStringList DirectoryViewController::filePaths(
    const QString& folder, const QStringList& names, bool withChildItems, bool withDirectory)
{
    QStringList paths;
    for (const QString& name : names) {
        const QString path = Paths::join(folder, name);
        bool isDirectory = false;
        // Only isDirectory is used. A name that no longer exists is treated as a file, and its
        // path is returned as it is.
        FileManager::fileExists(path, &isDirectory);
        if (withChildItems && isDirectory) {
            paths << Directory::listAllItemsInPath(path);
            if (withDirectory)
                paths << path;
        } else {
            paths << path;
        }
    }
    return paths;
}

// Runs the work on the file operation queue while the edit buttons are off and the spinner turns.
void DirectoryViewController::runFileOperation(std::function<void()> work, std::function<void()> finished)
{
    m_runningFileOperation = true;
    setEditButtonsEnabled(false);
    m_activityIndicatorView->startAnimating();
    // A local folder's new listing is read on the queue too, and only its
    // difference reaches the table: a folder of thousands of items costs the
    // main thread next to nothing. The cloud folder's comes from its query.
    const QString folder = isICloudFolder() ? QString() : m_directoryPath;
    const QString searchText = m_searchBar->text();
    // The new listing is read right after the work, on the same queue. A cloud folder reads none;
    // its empty folder value leads the main-thread step to list the folder again through the
    // query.
    runThenOnMain(
        SelectionOperations::fileOperationQueue(), this,
        [folder, searchText, work = std::move(work)] {
            work();
            std::optional<QList<File>> listing;
            int readError = 0;
            if (!folder.isEmpty()) {
                listing = searchText.isEmpty()
                    ? Directory::listContentsAtPath(folder, true, &readError)
                    : Directory::listContentsAtPath(folder, searchText, &readError);
            }
            return std::make_pair(std::move(listing), readError);
        },
        [this, folder, searchText, finished = std::move(finished)](
            const std::pair<std::optional<QList<File>>, int>& read) {
            // readError comes from the listing made after the work, so a listing that ran out of
            // descriptors is reported like any other.
            const auto& [listing, readError] = read;
            m_runningFileOperation = false;
            m_activityIndicatorView->stopAnimating();
            // Read for the folder and search shown now, or read again.
            if (listing && folder == m_directoryPath && searchText == m_searchBar->text()) {
                // Only the difference reaches the table; the model keeps the rows that did not
                // change.
                m_model->updateItems(*listing);
                tellListingFailure(readError);
            } else
                updateDirectoryTableView();
            // Recomputed from the ticks that remain, since m_runningFileOperation is now false.
            setEditButtonsEnabled(m_directoryTableView->hasSelectedRows());
            // Called last, after the listing is applied, so its alerts and its exit from edit mode
            // see the new rows.
            finished();
        });
}

// Accessory taps go to the opener by the item's name; a row past the end of the items is ignored.
void DirectoryViewController::tableViewAccessoryButtonTapped(const QModelIndex& index)
{
    const QList<File> items = m_model->items();
    if (index.row() >= 0 && index.row() < items.size())
        m_opener->accessoryButtonTapped(items.at(index.row()).localizedFilename());
}

// The browser presents itself as the screen the opener works from.
platform::ViewController* DirectoryViewController::browserViewController()
{
    return this;
}

MainScreen* DirectoryViewController::sideMenuDelegate() const
{
    return SideMenuDelegate::sideMenuDelegate();
}

// The animation flag is ignored, and every selection is cleared, not only one row.
void DirectoryViewController::deselectSelectedRow(bool)
{
    if (m_directoryTableView)
        m_directoryTableView->clearSelection();
}

// Toggles the new panel and hides the move and share panels. Tapping new also counts as having
// seen the tips.
void DirectoryViewController::newClicked()
{
    checkTutorialShown();
    if (m_newView) {
        if (Alpha::get(m_newView) == 0) {
            m_newView->raise();
            Alpha::animate(m_newView, 1, kPanelFadeMs);
        } else {
            Alpha::animate(m_newView, 0, kPanelFadeMs);
        }
    }
    for (QWidget* panel : {m_moveView.data(), m_shareView.data()}) {
        if (panel)
            Alpha::animate(panel, 0, kPanelFadeMs);
    }
}

// Names the new file uniquely in the folder shown, makes the document on the main thread, and
// saves it on the cloud queue. Only a successful save makes it the current document and shows it.
void DirectoryViewController::createDocument(const QString& startingName,
    std::function<std::shared_ptr<Document>(const QUrl&)> makeDocument,
    std::function<void(const std::shared_ptr<Document>&)> show, bool withSpinner)
{
    if (withSpinner)
        m_activityIndicatorView->startAnimating();
    // Unique in the folder shown, whatever the current folder is.
    const QString path = Directory::uniqueFilePathLike(Paths::join(m_directoryPath, startingName));
    // The document is made for the unique path; makeDocument decides its type.
    const std::shared_ptr<Document> document = makeDocument(QUrl::fromLocalFile(path));
    // The save uses the create-new operation, so it does not write over a file that appeared at
    // the same path meanwhile. On failure the spinner stops and the alert asks for another name.
    runThenOnMain(
        Context::iCloudQueue(), this,
        // Never written over a file that appeared meanwhile.
        [document] {
            return document->save(document->fileURL(), PlatformDocument::SaveOperation::ForCreatingNew);
        },
        [this, document, show = std::move(show)](bool created) {
            if (!created) {
                m_activityIndicatorView->stopAnimating();
                auto* alert = new AlertView(
                    QStringLiteral(
                        "Error creating new document. Please ensure document with same name doesn't "
                        "exist."),
                    QString(), nullptr, localized("Ok"));
                alert->show();
                return;
            }
            // Marked new and made the context's document before its screen is shown.
            document->setIsNewDocument(true);
            Context::current()->setDocument(document);
            show(document);
        });
}

// A factory for a document of type T at a URL; it keeps the create calls to one line.
template <class T> static std::function<std::shared_ptr<Document>(const QUrl&)> documentOf()
{
    return [](const QUrl& url) { return std::make_shared<T>(url); };
}

void DirectoryViewController::loadNewDocument()
{
    createDocument(QStringLiteral("New Document.rtf"), documentOf<TextDocument>(),
        [this](const auto& document) { m_opener->showDocument(document); });
}

void DirectoryViewController::loadNewSpreadsheet()
{
    createDocument(QStringLiteral("New Spreadsheet.csv"), documentOf<Spreadsheet>(),
        [this](const auto& document) { m_opener->showSpreadsheet(document); });
}

void DirectoryViewController::loadNewPaint()
{
    createDocument(QStringLiteral("New Painting.png"), documentOf<PaintDocument>(),
        [this](const auto& document) { m_opener->showPaintDocument(document); });
}

void DirectoryViewController::loadNewSound()
{
    // A new recording starts as an empty file, which the recorder fills.
    const auto makeRecording = [](const QUrl& url) -> std::shared_ptr<Document> {
        // The document starts with empty data, so what is first saved is an empty file.
        auto recording = std::make_shared<SoundDocument>(url);
        recording->setData(QByteArray());
        return recording;
    };
    createDocument(QStringLiteral("New Recording.wav"), makeRecording,
        [this](const auto& document) { m_opener->showSoundDocument(document); });
}

void DirectoryViewController::loadNewPhoto()
{
    createDocument(QStringLiteral("New Photo.jpg"), documentOf<PhotoDocument>(),
        [this](const auto& document) { m_opener->showPhotoDocument(document); });
}

// Passes false for the spinner, so none turns while the photo library is open.
void DirectoryViewController::loadLibraryPhoto()
{
    createDocument(
        QStringLiteral("New Photo.jpg"), documentOf<PhotoDocument>(),
        [this](const auto& document) { m_opener->showLibraryPhoto(document); }, false);
}

// Without a camera, the new photo is created straight away; otherwise a sheet asks whether to take
// one or pick an existing one.
void DirectoryViewController::newPhotoClicked()
{
    if (!Device::hasCamera()) {
        QTimer::singleShot(kNewPhotoDelayMs, this, &DirectoryViewController::loadNewPhoto);
        return;
    }
    auto* sheet = new ActionSheet(QString(), nullptr, localized("Cancel"), QString(),
        {localized("Take Photo"), localized("Choose Existing")});
    // Both choices are counted from the sheet's first other button: that one is Take Photo and the
    // next is Choose Existing.
    const int first = sheet->firstOtherButtonIndex();
    sheet->setButtonAction(first, this,
        [this] { QTimer::singleShot(kNewPhotoDelayMs, this, &DirectoryViewController::loadNewPhoto); });
    sheet->setButtonAction(first + 1, this,
        [this] { QTimer::singleShot(kNewPhotoDelayMs, this, &DirectoryViewController::loadLibraryPhoto); });
    sheet->showInView(view());
}

// Creating a folder is left to the property screen pushed here.
void DirectoryViewController::newFolderClicked()
{
    if (NavigationController* navigation = navigationController())
        navigation->pushViewController(new FolderPropertyViewController, true);
}

// The count of ticked rows fills both texts: three ticks read "Delete 3 item(s)". This browser is
// the alert's delegate, so "Yes" arrives in alertViewClickedButtonAtIndex.
void DirectoryViewController::deleteClicked()
{
    const QString count = QString::number(m_directoryTableView->indexPathsForSelectedRows().size());
    m_deleteItemsAlert = new AlertView(localized("Delete %i item(s)", count),
        localized("Are you sure you want to permanently delete the %i selected item(s)?", count), this,
        localized("No"), {localized("Yes")});
    m_deleteItemsAlert->setDestructiveButtonIndex(m_deleteItemsAlert->firstOtherButtonIndex());
    m_deleteItemsAlert->show();
}

void DirectoryViewController::deleteConfirmClicked()
{
    deleteItems(selectedNames(), true);
}

// finishesEditing is true for the ticked-rows delete and false for a swipe delete, which happens
// outside edit mode.
void DirectoryViewController::deleteItems(const QStringList& names, bool finishesEditing)
{
    const QString folder = m_directoryPath;
    // Shared between the work and the finished step: the work fills it off the main thread and the
    // finished step reads it.
    auto failures = std::make_shared<QList<Error>>();
    runFileOperation(
        [folder, names, failures] { SelectionOperations::deleteItems(folder, names, failures.get()); },
        [this, failures, finishesEditing, count = names.size()] {
            if (!failures->isEmpty()) {
                // The first reason stands for the others, which mostly share it.
                auto* alert = new AlertView(QStringLiteral("%1 of %2 item(s) could not be deleted in full.")
                                                .arg(failures->size())
                                                .arg(count),
                    failures->first().description, nullptr, localized("Ok"));
                alert->show();
            }
            // Leaves edit mode after a delete of ticked rows.
            if (finishesEditing)
                finishOperation();
        });
}

// Asks before deleting. The name is stored with the alert, and "Yes" deletes that name whatever
// the list shows by then.
void DirectoryViewController::tableViewCommitDelete(const QModelIndex& index)
{
    const QList<File> items = m_model->items();
    if (index.row() < 0 || index.row() >= items.size())
        return;
    m_selectedFileName = items.at(index.row()).localizedFilename();
    m_deleteFileName = m_selectedFileName;
    m_deleteFileAlert = new AlertView(localized("Delete %@", m_deleteFileName),
        localized("Are you sure you want to permanently delete %@?", m_deleteFileName), this, localized("No"),
        {localized("Yes")});
    m_deleteFileAlert->setDestructiveButtonIndex(m_deleteFileAlert->firstOtherButtonIndex());
    m_deleteFileAlert->show();
}

// Moves the ticked items into the chosen folder. A failure leaves edit mode with an alert; success
// finishes the operation the same way as copy and delete.
void DirectoryViewController::moveToFolder(const QString& destination)
{
    const QString folder = m_directoryPath;
    // The names are read in place from the listing, which the work keeps:
    // thousands of ticked rows start moving at once.
    const QList<File> items = m_model->items();
    // Views into the file names held by items; items is copied into the work below, so they stay
    // valid while the move runs.
    QList<QStringView> names;
    for (const QModelIndex& index : m_directoryTableView->indexPathsForSelectedRows()) {
        if (index.row() >= 0 && index.row() < items.size())
            names.append(items.at(index.row()).filenameView());
    }
    auto result = std::make_shared<SelectionOperations::MoveResult>();
    // The move result is shared between the work and the finished step, which tests its failed
    // flag.
    runFileOperation([folder, items, names, destination,
                         result] { *result = SelectionOperations::moveItems(folder, names, destination); },
        [this, result] {
            if (result->failed) {
                // A name taken at the destination is told as ever; any other
                // cause by the system's reason.
                const QString title = result->error.is(FileManager::FileExists)
                    ? localized("File(s) already exist at destination.")
                    : result->error.description;
                auto* alert
                    = new AlertView(title, localized("Transfer cancelled. Please check destination folder."),
                        nullptr, localized("Ok"));
                alert->show();
                // After a failure the browser still leaves edit mode, as it does after success.
                if (isEditing())
                    editClicked();
                return;
            }
            finishOperation();
        });
}

// Copies the ticked items on the queue. Failures are counted and reported by the first reason
// given; the browser then leaves edit mode.
void DirectoryViewController::copyClicked()
{
    const QString folder = m_directoryPath;
    const QStringList names = selectedNames();
    auto failures = std::make_shared<QList<Error>>();
    runFileOperation(
        [folder, names, failures] { SelectionOperations::copyItems(folder, names, failures.get()); },
        [this, failures, count = names.size()] {
            if (!failures->isEmpty()) {
                // The first reason stands for the others, which mostly share it.
                auto* alert = new AlertView(
                    QStringLiteral("%1 of %2 item(s) could not be copied.").arg(failures->size()).arg(count),
                    failures->first().description, nullptr, localized("Ok"));
                alert->show();
            }
            finishOperation();
        });
}

// Zips the ticked items into a new archive in the folder shown. Any error is reported when the
// work ends, and the browser leaves edit mode either way.
void DirectoryViewController::zipClicked()
{
    const QString folder = m_directoryPath;
    const QStringList names = selectedNames();
    auto error = std::make_shared<std::optional<Error>>();
    runFileOperation(
        [folder, names, error] {
            // Each ticked item is looked at, and each ticked folder walked,
            // here off the main thread: thousands of ticks or a deep folder
            // cost the window nothing.
            const QStringList files = filePaths(folder, names, true, false);
            // The archive is named by SelectionOperations for this folder and written into it, so
            // the folder's new listing includes it.
            const QString archive = Paths::join(folder, SelectionOperations::archiveName(folder));
            Error failure;
            if (!ZipArchiver::createArchive(archive, folder, files, &failure))
                *error = failure;
        },
        [this, error] {
            if (*error) {
                auto* alert
                    = new AlertView(localized("Error"), (*error)->description, nullptr, localized("Ok"));
                alert->show();
            }
            finishOperation();
        });
}

void DirectoryViewController::dropboxClicked()
{
    // The Dropbox panel starts by itself once on screen.
    uploadTicked(new DropBoxUploadViewController, false);
}

void DirectoryViewController::skyDriveClicked()
{
    uploadTicked(new SkyDriveUploadViewController, true);
}

// Collects the ticked files, with the items inside ticked folders. Nothing ticked deletes the
// unused panel instead of showing it; either way the browser leaves edit mode.
void DirectoryViewController::uploadTicked(CloudUploadViewController* panel, bool startAtOnce)
{
    const QStringList files = selectedFilePaths(true, false);
    if (files.isEmpty()) {
        delete panel;
    } else {
        FolivantAppDelegate* delegate = FolivantAppDelegate::shared();
        // Presented from the application's main screen when there is one, otherwise from this
        // browser.
        ViewController* presenter = delegate && delegate->mainViewController()
            ? static_cast<ViewController*>(delegate->mainViewController())
            : this;
        presenter->presentViewController(panel, true);
        panel->setFilesToUpload(files);
        if (startAtOnce)
            panel->start();
    }
    // Runs whether or not the panel was shown.
    if (isEditing())
        editClicked();
}

// Leaving edit mode is the one step every finished operation shares.
void DirectoryViewController::finishOperation()
{
    if (isEditing())
        editClicked();
}

// The switch is disabled at once, so a second tap cannot start or stop sharing again while this
// one is in progress.
void DirectoryViewController::switchClicked(QAbstractButton* sharingSwitch)
{
    sharingSwitch->setEnabled(false);
    checkTutorialShown();
    Configuration& configuration = Configuration::current();
    // The first activation explains how to reach the shared folder; the flag is cleared so the
    // explanation shows once.
    if (configuration.showTooltipSMB()) {
        configuration.setShowTooltipSMB(false);
        auto* alert = new AlertView(localized("Shared Folder Activated:"),
            localized("Wait until the shared folder address is displayed, then enter this address in File "
                      "Explorer / Finder on your PC. If prompted for login enter Guest as username leave the "
                      "password empty."),
            nullptr, QStringLiteral("OK"));
        alert->show();
    }
    // The prompt set here stands until a sharing notification makes sharingUpdated replace it with
    // the context's prompt.
    if (sharingSwitch->isChecked()) {
        navigationItem()->setPrompt(localized("Connecting..."));
        SMBManager::shared().startSharing();
    } else {
        navigationItem()->setPrompt(localized("Disconnecting..."));
        SMBManager::shared().stopSharing();
    }
}

// Toggles the move panel and hides the new and share panels.
void DirectoryViewController::moveClicked()
{
    if (m_moveView) {
        if (Alpha::get(m_moveView) != 0) {
            Alpha::animate(m_moveView, 0, kPanelFadeMs);
        } else {
            // The folder list is refreshed before each showing, so folders made since the last one
            // appear.
            static_cast<MoveView*>(m_moveView.data())->refresh();
            m_moveView->raise();
            Alpha::animate(m_moveView, 1, kPanelFadeMs);
        }
    }
    checkTutorialShown();
    for (QWidget* panel : {m_newView.data(), m_shareView.data()}) {
        if (panel)
            Alpha::animate(panel, 0, kPanelFadeMs);
    }
}

// Without mail, the browser says so, lists the folder again and leaves edit mode without sending
// anything.
void DirectoryViewController::emailClicked()
{
    if (!DocumentMail::canSendMail()) {
        DocumentMail::showCannotSendAlert();
        updateDirectoryTableView();
        finishOperation();
        return;
    }
    QStringList files;
    // Ticked folders are expanded to the items inside them. Folders themselves are dropped, while
    // a path that no longer exists is kept.
    for (const QString& path : selectedFilePaths(true, false)) {
        bool isDirectory = false;
        if (!FileManager::fileExists(path, &isDirectory) || !isDirectory)
            files.append(path);
    }
    const QString subject = DocumentMail::subject(localized("Files attached: "), files);
    // Filled on the queue by prepareAttachments; the result is empty when preparing fails, and
    // error then holds the reason.
    auto copies = std::make_shared<std::optional<QStringList>>();
    auto error = std::make_shared<Error>();
    runFileOperation(
        [files, copies, error] { *copies = DocumentMail::prepareAttachments(files, error.get()); },
        [this, subject, copies, error] {
            // compose receives both the prepared copies and the error, and decides from them what
            // to show.
            DocumentMail::compose(subject, *copies, *error);
            finishOperation();
        });
}

// Toggles the share panel and hides the new and move panels.
void DirectoryViewController::shareClicked()
{
    if (m_shareView) {
        if (Alpha::get(m_shareView) != 0) {
            Alpha::animate(m_shareView, 0, kPanelFadeMs);
        } else {
            m_shareView->raise();
            Alpha::animate(m_shareView, 1, kPanelFadeMs);
        }
    }
    checkTutorialShown();
    for (QWidget* panel : {m_newView.data(), m_moveView.data()}) {
        if (panel)
            Alpha::animate(panel, 0, kPanelFadeMs);
    }
}

// Re-runs viewWillAppear, which is built to run again, but only once the view is loaded.
void DirectoryViewController::refresh()
{
    if (isViewLoaded())
        viewWillAppear(false);
}

// Opens the scanner on the folder shown, with the same side menu delegate as this browser.
void DirectoryViewController::newScanClicked()
{
    auto* scanner = new ScannerViewController;
    scanner->setPath(m_directoryPath);
    scanner->setSideMenuDelegate(sideMenuDelegate());
    // Presented from the topmost screen presented by the side menu's screen when that screen is a
    // view controller, otherwise from this browser's topmost presented screen.
    auto* root = dynamic_cast<platform::ViewController*>(sideMenuDelegate());
    platform::ViewController* presenter
        = root ? root->topPresentedViewController() : topPresentedViewController();
    presenter->presentViewController(scanner, true);
}
