/*
 * Builds and runs the side menu's places list as a QListWidget whose items hold cell widgets. Rows
 * are addressed by section and row through IndexPath. listRow turns these into flat list rows,
 * counting an unselectable gap item before each section after the first. reloadData rebuilds every
 * item through makeCell, which picks each row's text, icon, highlight and optional Sign Out button
 * from the place type and the current sign-in state. A tap on a cell goes to
 * didSelectRowAtIndexPath, which moves the highlight, records the place type and calls the
 * delegate's selector. The sign-out handlers clear a service's session and then reload the list.
 */
#include "DeviceTableViewController.h"

#include <QGraphicsDropShadowEffect>
#include <QHostInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>

#include "DeviceTableViewCell.h"
#include "cloud/ServiceCredentials.h"
#include "core/Configuration.h"
#include "core/Localization.h"
#include "foundation/Keychain.h"
#include "foundation/Log.h"
#include "services/BoxClient.h"
#include "services/DropboxSession.h"
#include "services/LiveClient.h"
#include "ui/AlertView.h"
#include "ui/Image.h"
#include "ui/Theme.h"
#include "ui/View.h"

using namespace platform;

namespace {

// Must agree with numberOfSections() and with the cases of numberOfRowsInSection, because listRow
// and reloadData loop up to it.
constexpr int kSections = 3;
// Count of section 2 rows and of kPlaces entries. Types SharedFolderPlace (2) through BoxPlace
// (10) map onto rows 0 to 8.
constexpr int kPlaceRows = 9;
constexpr QSize kImageSize(24, 24);
const QColor kBackground = QColor::fromRgbF(0.19f, 0.19f, 0.19f);
const QColor kSeparator = QColor::fromRgbF(0.16f, 0.16f, 0.16f);

// Returns an unparented widget, which the caller must parent, filled with the colour through a
// style sheet. WA_StyledBackground is needed for a plain QWidget to paint a style-sheet
// background.
QWidget* colouredView(const QColor& colour)
{
    auto* view = new QWidget;
    view->setAttribute(Qt::WA_StyledBackground);
    view->setStyleSheet(QStringLiteral("background-color: %1;").arg(colour.name()));
    return view;
}

// Read on every call, so section 0's row count and labels follow the configuration as it stands at
// that moment.
bool useICloud()
{
    return Configuration::current().useICloud();
}

// The label is passed through localized() and the image name to Image::named() when the cell is
// built.
struct Place
{
    const char* label;
    const char* image;
};

// Section 2's rows, by row.
constexpr Place kPlaces[kPlaceRows] = {
    {"Shared Folder", "shareFolder"},
    {"USB", "usbFolder"},
    {"WiFi", "wifiFolder"},
    {"FTP", "ftpFolder"},
    {"Email", "emailFolder"},
    {"Dropbox", "dropboxFolder"},
    {"Google", "googleFolder"},
    {"SkyDrive", "skyDriveFolder"},
    {"Box", "boxFolder"},
};

} // namespace

DeviceTableViewController::DeviceTableViewController(QObject* parent)
    : ViewController(parent)
{
}

DeviceTableViewController::~DeviceTableViewController() = default;

// Creates the list with a dark palette and fills it. Selection and focus are turned off on the
// QListWidget because the cells draw their own highlight. m_selectedDeviceType is reset to 0
// (ICloudPlace) before the first reloadData, so the first cells are built highlighting that type.
void DeviceTableViewController::loadView()
{
    m_table = new QListWidget;
    m_table->setObjectName(QStringLiteral("places"));
    m_table->setFrameShape(QFrame::NoFrame);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setFocusPolicy(Qt::NoFocus);
    m_table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette palette = m_table->palette();
    palette.setColor(QPalette::Base, kBackground);
    palette.setColor(QPalette::Window, kBackground);
    m_table->setPalette(palette);
    m_table->setAutoFillBackground(true);
    setAutoresizingMask(m_table, FlexibleSize);
    setTitle(QHostInfo::localHostName());
    m_selectedDeviceType = 0;
    setView(m_table);
    reloadData();
}

// With iCloud, section 0 holds the iCloud and local rows; without it, only the local Documents
// row. Section 1 is the single Downloader row.
int DeviceTableViewController::numberOfRowsInSection(int section) const
{
    switch (section) {
    case 0:
        return useICloud() ? 2 : 1;
    case 1:
        return 1;
    case 2:
        return kPlaceRows;
    default:
        return 0;
    }
}

// With iCloud, types 0 and 1 map to rows 0 and 1 of section 0; without iCloud, both map to row 0.
// Types 2 to 10 map to section 2 at type minus 2, so DropboxPlace (7) gives {2, 5}. Any other
// value gives nullopt.
std::optional<DeviceTableViewController::IndexPath> DeviceTableViewController::indexPathForPlaceType(int type)
{
    if (type == ICloudPlace || type == LocalPlace)
        return IndexPath {0, useICloud() ? type : 0};
    if (type >= SharedFolderPlace && type <= BoxPlace)
        return IndexPath {2, type - 2};
    return std::nullopt;
}

// Returns -1 for a path outside the current sections or rows. Example with iCloud on: {2, 3} gives
// (2 + 1) + (1 + 1) + 3 = 8, since section 0 has two rows, section 1 has one, and each is followed
// by a gap row.
int DeviceTableViewController::listRow(const IndexPath& path) const
{
    if (path.section < 0 || path.section >= kSections || path.row < 0
        || path.row >= numberOfRowsInSection(path.section))
        return -1;
    // Each section after the first follows a gap row.
    int row = 0;
    for (int section = 0; section < path.section; ++section)
        row += numberOfRowsInSection(section) + 1;
    return row + path.row;
}

// Also returns null before loadView has run, or when the list holds fewer items than the path
// implies.
TableViewCell* DeviceTableViewController::cellForRowAtIndexPath(const IndexPath& path) const
{
    const int row = listRow(path);
    if (!m_table || row < 0 || row >= m_table->count())
        return nullptr;
    return qobject_cast<TableViewCell*>(m_table->itemWidget(m_table->item(row)));
}

// Static, so makeCell and the menu controller check the same shared session. A missing shared
// session counts as not linked.
bool DeviceTableViewController::isDropboxLinked()
{
    DropboxSession* session = DropboxSession::sharedSession();
    return session && session->isLinked();
}

bool DeviceTableViewController::isBoxAuthorized()
{
    return BoxClient::shared().oauth2Session().isAuthorized();
}

// Drops every item and builds them again. m_selected is cleared because its cell is gone, but each
// new cell still highlights itself if it matches m_selectedDeviceType. Item order must match
// listRow: a gap item before sections 1 and 2, and one kRowHeight item per row.
void DeviceTableViewController::reloadData()
{
    if (!m_table)
        return;
    // Saved before clear(), because removing the items shrinks the scroll range and loses the
    // position; it is put back once the new rows exist.
    const int scrolled = m_table->verticalScrollBar()->value();
    m_table->clear();
    m_selected.reset();
    for (int section = 0; section < kSections; ++section) {
        if (section > 0) {
            auto* gap = new QListWidgetItem(m_table);
            gap->setFlags(Qt::NoItemFlags);
            gap->setSizeHint(QSize(0, kSectionGap));
        }
        for (int row = 0; row < numberOfRowsInSection(section); ++row) {
            auto* item = new QListWidgetItem(m_table);
            item->setSizeHint(QSize(0, kRowHeight));
            m_table->setItemWidget(item, makeCell({section, row}));
        }
    }
    m_table->verticalScrollBar()->setValue(scrolled);
}

// The Downloader row gets a plain TableViewCell; every other row gets a DeviceTableViewCell with
// the blue selection style.
TableViewCell* DeviceTableViewController::makeCell(const IndexPath& path)
{
    const bool downloader = path.section == 1;
    TableViewCell* cell = downloader
        ? new TableViewCell(TableViewCell::Style::Default, QStringLiteral("DownloaderCell"))
        : new DeviceTableViewCell(TableViewCell::Style::Default, QStringLiteral("DeviceCell"));
    // Sized to the viewport width before the separator is placed, because the separator's width is
    // taken from cell->width().
    cell->resize(m_table->viewport()->width(), kRowHeight);
    // Painted by style sheet: a palette colour would give way to the table's.
    cell->setBackgroundView(colouredView(kBackground));
    cell->setSelectedBackgroundView(colouredView(Theme::current().tintColor));
    QLabel* label = cell->textLabel();
    QFont font = label->font();
    font.setBold(true);
    font.setPixelSize(14);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    // The separator under the row.
    auto* separator = new View(cell);
    separator->setBackgroundColor(kSeparator);
    // Pinned to the row's bottom pixel; the autoresizing mask keeps it there at full width when
    // the cell is resized.
    separator->setGeometry(0, kRowHeight - 1, cell->width(), 1);
    setAutoresizingMask(separator, FlexibleWidth | FlexibleTopMargin);

    QString text;
    QString image;
    if (downloader) {
        text = localized("Downloader");
        image = QStringLiteral("downloadFolder");
    } else if (path.section == 0) {
        // Without iCloud, the single row 0 is labelled Documents; with iCloud, row 1 is labelled
        // Local. Both non-iCloud rows use the documents icon.
        const bool cloud = useICloud() && path.row == 0;
        text = cloud ? localized("iCloud") : path.row == 0 ? localized("Documents") : localized("Local");
        image = cloud ? QStringLiteral("iCloudFolder") : QStringLiteral("documentsFolder");
    } else {
        const Place& place = kPlaces[path.row];
        text = localized(place.label);
        image = QString::fromUtf8(place.image);
        // Cleared first, so a row whose service is not signed in shows no accessory.
        cell->setAccessoryView(nullptr);
        // Row plus 2 gives the place type; for example, row 5 is DropboxPlace (7). Dropbox and Box
        // get a grey Sign Out button, SkyDrive a transparent one.
        const int type = path.row + 2;
        if (type == DropboxPlace && isDropboxLinked())
            cell->setAccessoryView(signOutButton(true, &DeviceTableViewController::dropboxSignoutClicked));
        else if (type == SkyDrivePlace && m_liveClient && m_liveClient->hasSession())
            cell->setAccessoryView(signOutButton(false, &DeviceTableViewController::skyDriveSignoutClicked));
        else if (type == BoxPlace && isBoxAuthorized())
            cell->setAccessoryView(signOutButton(true, &DeviceTableViewController::boxSignoutClicked));
    }
    label->setText(text);
    cell->imageView()->setPixmap(Image::named(image, kImageSize));
    cell->setNeedsLayout();
    // The Downloader row is never highlighted when built. For place rows the stored type decides,
    // so without iCloud both ICloudPlace and LocalPlace highlight row 0.
    if (!downloader)
        cell->setSelected(indexPathForPlaceType(m_selectedDeviceType) == path, false);
    // The path is captured by value, so a tap reports the path the cell was built for; reloadData
    // replaces every cell, which keeps these paths current.
    connect(cell, &TableViewCell::tapped, this, [this, path] { didSelectRowAtIndexPath(path); });
    return cell;
}

// Makes the 70-pixel Sign Out accessory, whose click calls the given member sign-out with the
// button as sender. A black shadow with no blur, offset one pixel up, gives the text a hard dark
// edge.
QWidget* DeviceTableViewController::signOutButton(
    bool lightGreyBackground, void (DeviceTableViewController::*signOut)(QObject*))
{
    auto* button = new QPushButton(localized("Sign Out"));
    button->setObjectName(QStringLiteral("signOutButton"));
    button->resize(70, kRowHeight);
    button->setFlat(true);
    QFont font = button->font();
    font.setBold(true);
    font.setPixelSize(12);
    button->setFont(font);
    button->setStyleSheet(
        QStringLiteral("QPushButton { color: white; border: none; background: %1; }")
            .arg(lightGreyBackground ? QStringLiteral("#aaaaaa") : QStringLiteral("transparent")));
    auto* shadow = new QGraphicsDropShadowEffect(button);
    shadow->setColor(Qt::black);
    shadow->setOffset(0, -1);
    shadow->setBlurRadius(0);
    button->setGraphicsEffect(shadow);
    connect(button, &QPushButton::clicked, this, [this, button, signOut] { (this->*signOut)(button); });
    return button;
}

// An out-of-range path becomes none. The old selected cell and then every cell in the list are
// unhighlighted, because makeCell can highlight a cell that m_selected does not point at. Only
// then is the new cell highlighted and, when asked, scrolled to the top.
void DeviceTableViewController::selectRowAtIndexPath(std::optional<IndexPath> path, bool scrollToTop)
{
    if (path && listRow(*path) < 0)
        path.reset();
    if (TableViewCell* old = m_selected ? cellForRowAtIndexPath(*m_selected) : nullptr)
        old->setSelected(false, false);
    // A cell built highlighted for the stored type gives way too.
    for (int row = 0; m_table && row < m_table->count(); ++row) {
        if (auto* cell = qobject_cast<TableViewCell*>(m_table->itemWidget(m_table->item(row))))
            cell->setSelected(false, false);
    }
    m_selected = path;
    if (!path)
        return;
    if (TableViewCell* cell = cellForRowAtIndexPath(*path))
        cell->setSelected(true, false);
    if (scrollToTop)
        m_table->scrollToItem(m_table->item(listRow(*path)), QAbstractItemView::PositionAtTop);
}

// Highlights the tapped row first, then reports it. The Downloader row calls only
// m_downloaderClicked and leaves m_selectedDeviceType alone. A place row stores its type before
// calling m_deviceSelected, which reads it back through selectedDeviceType(). Both selectors run
// only while m_delegate still exists.
void DeviceTableViewController::didSelectRowAtIndexPath(const IndexPath& path)
{
    if (listRow(path) < 0)
        return;
    selectRowAtIndexPath(path);
    if (path.section == 1) {
        if (m_delegate && m_downloaderClicked)
            m_downloaderClicked(this);
        return;
    }
    int type = path.section == 0 ? path.row : path.row + 2;
    // Without iCloud, section 0 has only its local row, so row 0 there stands for LocalPlace (1),
    // not ICloudPlace.
    if (type == ICloudPlace && !useICloud())
        type = LocalPlace;
    m_selectedDeviceType = type;
    if (m_delegate && m_deviceSelected)
        m_deviceSelected(this);
}

// Reloads so the service's row loses its Sign Out button, then shows a one-button alert with the
// localized title.
void DeviceTableViewController::signedOut(const char* title)
{
    reloadData();
    (new AlertView(localized(title), QString(), nullptr, localized("Ok")))->show();
}

void DeviceTableViewController::dropboxSignoutClicked(QObject*)
{
    if (DropboxSession* session = DropboxSession::sharedSession())
        session->unlinkAll();
    signedOut("You've signed out of DropBox.");
}

void DeviceTableViewController::boxSignoutClicked(QObject*)
{
    // Clears the in-memory access and refresh tokens, then deletes the stored refresh token from
    // the keychain. A keychain failure is only logged; the table is reloaded and the alert shown
    // either way.
    BoxOAuth2Session& session = BoxClient::shared().oauth2Session();
    session.setAccessToken(QString());
    session.setRefreshToken(QString());
    Error error;
    if (!Keychain::shared().removePassword(ServiceCredentials::boxRefreshTokenKeychainKey(), &error))
        qCWarning(lcCloud) << "cannot remove the stored Box sign-in:" << error.description;
    signedOut("You've signed out of Box.");
}

void DeviceTableViewController::skyDriveSignoutClicked(QObject*)
{
    if (m_liveClient)
        m_liveClient->logout();
    signedOut("You've signed out of SkyDrive.");
}
