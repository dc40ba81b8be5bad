#pragma once

#include <functional>
#include <optional>

#include <QPointer>

#include "services/LiveClient.h"
#include "ui/ViewController.h"

class QListWidget;

namespace platform {
class TableViewCell;
} // namespace platform

// The table of places inside the places menu, in three sections: the
// documents folders (iCloud and local, or the local one alone), the web
// browser, and the sharing places and cloud services. Signed-in services
// carry a "Sign Out" button. A tap is reported to the delegate.
class DeviceTableViewController : public platform::ViewController
{
    Q_OBJECT
public:
    // The place types: the row of section 0, or the row of section 2 plus 2.
    enum PlaceType {
        ICloudPlace = 0,
        LocalPlace = 1,
        SharedFolderPlace = 2,
        UsbPlace = 3,
        WifiPlace = 4,
        FtpPlace = 5,
        EmailPlace = 6,
        DropboxPlace = 7,
        GooglePlace = 8,
        SkyDrivePlace = 9,
        BoxPlace = 10,
    };

    struct IndexPath
    {
        int section = 0;
        int row = 0;
        bool operator==(const IndexPath&) const = default;
    };

    static constexpr int kRowHeight = 44;
    static constexpr int kSectionGap = 22;

    using Selector = std::function<void(DeviceTableViewController*)>;

    explicit DeviceTableViewController(QObject* parent = nullptr);
    ~DeviceTableViewController() override;

    // What a tap reports: to `delegate`, while it lives, with the operation
    // set for the row's section (places, or the Downloader row).
    QObject* delegate() const { return m_delegate; }
    void setDelegate(QObject* delegate) { m_delegate = delegate; }
    void setDeviceSelectedSelector(Selector selector) { m_deviceSelected = std::move(selector); }
    void setDownloaderClickedSelector(Selector selector) { m_downloaderClicked = std::move(selector); }

    // The place type of the last tap on a place row; 0 when the table loads.
    int selectedDeviceType() const { return m_selectedDeviceType; }
    void setSelectedDeviceType(int type) { m_selectedDeviceType = type; }
    platform::LiveClient* liveClient() const { return m_liveClient; }
    void setLiveClient(platform::LiveClient* client) { m_liveClient = client; }

    int numberOfSections() const { return 3; }
    int numberOfRowsInSection(int section) const;
    // The cell shown at `path`, or none.
    platform::TableViewCell* cellForRowAtIndexPath(const IndexPath& path) const;
    // The row of a place type (types 0 and 1 share row 0 without iCloud).
    static std::optional<IndexPath> indexPathForPlaceType(int type);

    // A tap on the row at `path`.
    void didSelectRowAtIndexPath(const IndexPath& path);
    std::optional<IndexPath> indexPathForSelectedRow() const { return m_selected; }
    // Selects the row (none clears the selection), scrolling it to the top
    // when asked.
    void selectRowAtIndexPath(std::optional<IndexPath> path, bool scrollToTop = false);
    // Builds the rows anew; the selection is cleared.
    void reloadData();
    // Takes back the last tap's selection, for a place that could not be
    // shown: the highlight and the type go back to the place still shown.
    void restorePreviousSelection();

    QListWidget* tableView() const { return m_table; }

    // The sign-outs of the "Sign Out" buttons: each reloads the table and
    // tells the user. Box also empties the keychain copy of its refresh
    // token, so that the next launch starts signed out.
    void dropboxSignoutClicked(QObject* sender);
    void boxSignoutClicked(QObject* sender);
    void skyDriveSignoutClicked(QObject* sender);

    static bool isDropboxLinked();
    static bool isBoxAuthorized();

protected:
    void loadView() override;
    // The keys of the list: Up and Down move the focus row, Return and
    // Space open it as a tap does.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int listRow(const IndexPath& path) const;
    std::optional<IndexPath> indexPathForListRow(int row) const;
    // Moves the keyboard's row and the frame that shows it.
    void setKeyRow(int row);
    void placeFocusFrame();
    platform::TableViewCell* makeCell(const IndexPath& path);
    QWidget* signOutButton(bool lightGreyBackground, void (DeviceTableViewController::*signOut)(QObject*));
    void signedOut(const char* title);

    QListWidget* m_table = nullptr;
    QPointer<QObject> m_delegate;
    Selector m_deviceSelected;
    Selector m_downloaderClicked;
    int m_selectedDeviceType = 0;
    QPointer<platform::LiveClient> m_liveClient;
    std::optional<IndexPath> m_selected;
    int m_keyRow = -1; // the list row the keys act on
    std::optional<IndexPath> m_previousSelected;
    int m_previousDeviceType = 0;
    QWidget* m_focusFrame = nullptr;
};
