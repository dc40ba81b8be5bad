/*
 * Shows the fixed list of places in the side menu: Documents, Downloads and the downloader, then
 * the sharing places, each row 44 high. A click remembers its row and, through the menu's main
 * screen, either switches the browser's directory or has the menu install a fresh screen for that
 * place. The Box sign-out empties the session's tokens and the stored refresh token, shows an
 * alert and refreshes the menu.
 */
#include "DeviceTableViewController.h"

#include <QListWidget>

#include "DeviceViewController.h"
#include "ServiceCredentials.h"
#include "core/Localization.h"
#include "core/MainScreen.h"
#include "foundation/Keychain.h"
#include "foundation/Log.h"
#include "services/BoxClient.h"
#include "sharing/EmailUseViewController.h"
#include "sharing/FtpTableViewController.h"
#include "sharing/SMBViewController.h"
#include "sharing/USBViewController.h"
#include "sharing/WifiViewController.h"
#include "ui/AlertView.h"
#include "ui/Image.h"
#include "ui/Theme.h"

namespace {
// The values follow the order in which reloadData adds rows: three fixed rows, then kSharingPlaces
// in order, so SharedFolderRow is 3 and EmailRow is 7. Changing either order means changing the
// other.
enum Row { DocumentsRow, DownloadsRow, DownloaderRow, SharedFolderRow, UsbRow, WifiRow, FtpRow, EmailRow };

// The sharing and help places: title key and icon.
struct SharingPlace
{
    const char* title;
    const char* icon;
};
// Titles are localization keys and icons are image names; the entry order fixes the row numbers
// from SharedFolderRow on.
constexpr SharingPlace kSharingPlaces[] = {{"Shared Folder", "shareFolder"}, {"USB", "usbFolder"},
    {"WiFi", "wifiFolder"}, {"FTP", "ftpFolder"}, {"Email", "emailFolder"}};
} // namespace

DeviceTableViewController::DeviceTableViewController(DeviceViewController* menu)
    : platform::ViewController(menu)
    , m_menu(menu)
{
}

void DeviceTableViewController::loadView()
{
    m_list = new QListWidget;
    m_list->setObjectName(QStringLiteral("places"));
    m_list->setFrameShape(QFrame::NoFrame);
    QPalette pal = m_list->palette();
    pal.setColor(QPalette::Base, platform::Theme::current().backgroundColor);
    pal.setColor(QPalette::Text, platform::Theme::current().textColor);
    m_list->setPalette(pal);
    m_list->setAutoFillBackground(true);
    connect(m_list, &QListWidget::itemClicked, this,
        [this](QListWidgetItem* item) { rowClicked(m_list->row(item)); });
    setView(m_list);
    reloadData();
}

void DeviceTableViewController::reloadData()
{
    if (!m_list)
        return;
    m_list->clear();
    m_list->addItem(Localization::localizedString(QStringLiteral("Documents")));
    m_list->addItem(Localization::localizedString(QStringLiteral("Downloads")));
    m_list->addItem(new QListWidgetItem(platform::Image::icon(QStringLiteral("downloadFolder")),
        Localization::localizedString(QStringLiteral("Downloader"))));
    for (const SharingPlace& place : kSharingPlaces)
        m_list->addItem(new QListWidgetItem(platform::Image::icon(QLatin1String(place.icon)),
            Localization::localizedString(QLatin1String(place.title))));
    for (int i = 0; i < m_list->count(); ++i)
        m_list->item(i)->setSizeHint(QSize(0, 44));
    // The remembered row is reselected only if it still exists; the starting value 0 selects
    // Documents.
    if (m_selectedRow >= 0 && m_selectedRow < m_list->count())
        m_list->setCurrentRow(m_selectedRow);
}

int DeviceTableViewController::selectedRow() const
{
    return m_selectedRow;
}

void DeviceTableViewController::rowClicked(int row)
{
    // The row is remembered even when no main screen can be reached, so the next reload still
    // highlights it.
    m_selectedRow = row;
    MainScreen* main = m_menu ? m_menu->sideMenuDelegate() : nullptr;
    if (!main)
        return;
    if (row == DocumentsRow)
        main->showHomeDirectory();
    else if (row == DownloadsRow)
        main->showDownloadsDirectory();
    else if (row == DownloaderRow)
        m_menu->downloaderClicked();
    else if (row == SharedFolderRow)
        m_menu->install(new SMBViewController);
    else if (row == UsbRow)
        m_menu->install(new USBViewController);
    else if (row == WifiRow)
        m_menu->install(new WifiViewController);
    else if (row == FtpRow)
        m_menu->install(new FtpTableViewController);
    else if (row == EmailRow)
        m_menu->install(new EmailUseViewController);
}

void DeviceTableViewController::boxSignoutClicked(QObject*)
{
    platform::BoxOAuth2Session& session = platform::BoxClient::shared().oauth2Session();
    // Both tokens are emptied in memory first, so the session is signed out even if removing the
    // stored copy fails; such a failure is only logged.
    session.setAccessToken(QString());
    session.setRefreshToken(QString());
    platform::Error error;
    if (!platform::Keychain::shared().removePassword(
            ServiceCredentials::boxRefreshTokenKeychainKey(), &error))
        qCWarning(lcCloud) << "cannot remove the stored Box sign-in:" << error.description;
    auto* alert
        = new platform::AlertView(Localization::localizedString(QStringLiteral("You've signed out of Box.")),
            QString(), nullptr, Localization::localizedString(QStringLiteral("Ok")));
    alert->show();
    // The refresh reloads the rows on the main thread and keeps the selection.
    if (m_menu)
        m_menu->refresh();
}
