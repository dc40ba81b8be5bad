#pragma once

#include <functional>
#include <memory>

#include <QList>
#include <QPointer>
#include <QString>
#include <QToolButton>

#include "app/DocumentOpener.h"
#include "app/DocumentOpenerHost.h"
#include "core/File.h"
#include "core_ui/SideMenuDelegate.h"
#include "foundation/MetadataQuery.h"
#include "ui/AlertView.h"
#include "ui/SearchBar.h"
#include "ui/ViewController.h"

class Document;
class QAbstractButton;
class CloudUploadViewController;
class QLabel;
class QModelIndex;
class DirectoryTableModel;
class TutorialView;

namespace platform {
class ActivityIndicatorView;
class DispatchQueue;
class ElidingLabel;
class TableView;
class View;
} // namespace platform

// The folder browser: one screen per folder level, showing `directoryPath`
// (set once, before the view loads) as a list with a search field above it and
// a toolbar below with the home button, the folder's path and the plus button;
// in edit mode the toolbar offers the operations on the ticked rows instead.
// A folder in the cloud folder is listed through a metadata query, any other
// straight from the file system. Every appearance lists the folder anew.
class DirectoryViewController : public platform::ViewController,
                                public SideMenuDelegate,
                                public DocumentOpenerHost,
                                public platform::AlertViewDelegate
{
    Q_OBJECT
public:
    explicit DirectoryViewController(QObject* parent = nullptr);
    ~DirectoryViewController() override;

    // Shared by every browser: converting query results, making thumbnails.
    static platform::DispatchQueue& queryQueue();
    static platform::DispatchQueue& thumbnailQueue();

    QString directoryPath() const override { return m_directoryPath; }
    void setDirectoryPath(const QString& path);
    platform::MetadataQuery* metadataQuery() { return &m_metadataQuery; }

    QList<File> directoryItems() const;
    QString selectedFileName() const { return m_selectedFileName; }
    void setSelectedFileName(const QString& name) { m_selectedFileName = name; }
    bool isLoadingFile() const { return m_isLoadingFile; }
    void setIsLoadingFile(bool loading) { m_isLoadingFile = loading; }
    int renamingRowIndex() const { return m_renamingRowIndex; }
    int headerHeight() const { return m_headerHeight; }
    int footerHeight() const { return m_footerHeight; }

    // The parts of the screen (after the view has loaded).
    platform::TableView* directoryTableView() const { return m_directoryTableView; }
    DirectoryTableModel* tableModel() const { return m_model; }
    platform::SearchBar* searchBar() const { return m_searchBar; }
    platform::ActivityIndicatorView* activityIndicatorView() const override
    {
        return m_activityIndicatorView;
    }
    // What the document opener asks of the browser it opens rows for.
    platform::ViewController* browserViewController() override;
    MainScreen* sideMenuDelegate() const override;
    void deselectSelectedRow(bool animated) override;
    platform::View* toolBar() const { return m_toolBar; }
    platform::ElidingLabel* directoryLabel() const { return m_directoryLabel; }
    QToolButton* homeButton() const { return m_homeButton; }
    QToolButton* newButton() const { return m_newButton; }
    QToolButton* rubbishButton() const { return m_rubbishButton; }
    QToolButton* moveButton() const { return m_moveButton; }
    QToolButton* copyButton() const { return m_copyButton; }
    QToolButton* emailButton() const { return m_emailButton; }
    QToolButton* shareButton() const { return m_shareButton; }
    QWidget* newView() const { return m_newView; }
    QWidget* moveView() const { return m_moveView; }
    QWidget* shareView() const { return m_shareView; }
    TutorialView* tutorialView() const { return m_tutorialView; }
    TutorialView* tutorialView2() const { return m_tutorialView2; }

    // Refreshes the screen as its appearance does: the current folder, the
    // listing, the prompt and the bars.
    void refresh();
    // Opens the scanner, which saves into the folder shown.
    void newScanClicked();
    // The create panel's operations: a new document in the folder shown,
    // under its starting name made unique there, opened in its editor and
    // marked new. A name that can't be created is reported; nothing opens.
    void loadNewDocument();
    void loadNewSpreadsheet();
    void loadNewPaint();
    void loadNewSound();
    void loadNewPhoto(); // the photo screen then takes a picture, or picks one
    void loadLibraryPhoto(); // the photo screen picks one from the pictures
    // "Take Photo" or "Choose Existing" with a camera, else a new photo.
    void newPhotoClicked();
    // Pushes the folder screen for a new folder.
    void newFolderClicked();
    // Lists the folder anew (narrowed to the search text, if any).
    void updateDirectoryTableView() override;
    // Tells the user when a folder could not be listed for want of descriptors.
    void tellListingFailure(int readError);
    // Turns the finished query's results into rows on the query queue.
    void fileListReceived();
    void editClicked();
    void backClicked();
    void homeClicked();
    void updateBackButton();
    void checkTutorialShown();
    QString homeImage() const;
    // Starts renaming the row under the point (viewport coordinates of the list).
    void handleLongPress(const QPoint& point);
    // The name editor's Done: renames the row's file. Answers true.
    bool textFieldShouldReturn(const QString& text);
    void searchBarTextDidChange(const QString& text);
    // Shows the sharing status line as the prompt (any thread).
    void sharingUpdated();

    // Row actions, and the actions of the toolbar and the panels that the
    // opening, creating and selection operations build on.
    virtual void tableViewDidSelectRow(const QModelIndex& index);
    virtual void tableViewDidDeselectRow(const QModelIndex& index);
    virtual void tableViewAccessoryButtonTapped(const QModelIndex& index);
    virtual void newClicked();
    virtual void deleteClicked();
    virtual void moveClicked();
    virtual void copyClicked();
    virtual void emailClicked();
    virtual void shareClicked();

    // The operations on the ticked rows. Their file work runs on the file
    // operation queue; meanwhile the spinner turns and the edit-mode buttons
    // and panels are disabled. Each ends by leaving the edit mode.
    // Absolute paths of the ticked rows, in row order: with child items a
    // folder gives the visible files below it (and itself too, with
    // `withDirectory`); without, every ticked item is itself.
    QStringList selectedFilePaths(bool withChildItems, bool withDirectory) const;
    void moveToFolder(const QString& destination);
    // Deletes the named items on the file operation queue and tells what
    // stayed.
    void deleteItems(const QStringList& names, bool finishesEditing);
    void deleteConfirmClicked();
    void zipClicked();
    // Present the service's upload panel with the ticked files (none: no panel).
    void dropboxClicked();
    void skyDriveClicked();
    // Swipe delete of one row: asks, then removes its item.
    void tableViewCommitDelete(const QModelIndex& index);
    // Starts or stops the shared folder from an on/off switch.
    void switchClicked(QAbstractButton* sharingSwitch);
    bool isRunningFileOperation() const { return m_runningFileOperation; }

    void alertViewClickedButtonAtIndex(platform::AlertView* alertView, int buttonIndex) override;

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A rename to another kind of document is asked first: kept as it is
    // (the typed name then the old extension), or changed.
    void askBeforeChangingKind(const QString& oldName, const QString& newName);
    // Renames an item of the folder, saying why when it can't.
    void renameItem(const QString& oldName, const QString& newName);
    // Alt+Left and Backspace: back to the folder above, as the back button.
    void upClicked();
    // Places the edit mode's buttons along the toolbar.
    void layoutEditButtons();
    // The parts of the view, made once it loads.
    void makeSearchBar(platform::View* root);
    void makeDirectoryTable(platform::View* root);
    void makeToolBar(platform::View* root);
    void makeMenus(platform::View* root);
    bool isICloudFolder() const;
    bool isHomeOfItsKind() const;
    // A toolbar button; `name` is the localization key of its action's name.
    QToolButton* makeImageButton(
        const QString& imageName, const char* name, const QRect& frame, int autoresizing);
    void showTips();
    void observeNotifications();
    // Follows the local folder shown (for one appearance, with the
    // notification registrations), and removes the stale temporaries there.
    void watchFolder();
    void stopObserving();
    QStringList selectedNames() const;
    // What selectedFilePaths() gives for `names` in `folder`; it reads the
    // file system, so it may run on any thread.
    static QStringList filePaths(
        const QString& folder, const QStringList& names, bool withChildItems, bool withDirectory);
    void setEditButtonsEnabled(bool enabled);
    // Runs `work` on the file operation queue, then, on the main thread
    // while this browser still exists, brings the list up to date and runs
    // `finished`.
    void runFileOperation(std::function<void()> work, std::function<void()> finished);
    // The common end of an operation: out of edit mode.
    void finishOperation();
    void uploadTicked(CloudUploadViewController* panel, bool startAtOnce);
    // Saves a new document of the starting name's kind (unique in the folder
    // shown), then makes it the editing context's and shows it.
    void createDocument(const QString& startingName,
        std::function<std::shared_ptr<Document>(const QUrl&)> makeDocument,
        std::function<void(const std::shared_ptr<Document>&)> show, bool withSpinner = true);

    QString m_selectedFileName;
    int m_renamingRowIndex = -1;
    platform::ActivityIndicatorView* m_activityIndicatorView = nullptr;
    DocumentOpener* m_opener = nullptr;
    platform::View* m_toolBar = nullptr;
    QPointer<QToolButton> m_rubbishButton;
    QPointer<QToolButton> m_moveButton;
    QPointer<QToolButton> m_copyButton;
    QPointer<QToolButton> m_emailButton;
    QPointer<QToolButton> m_shareButton;
    QToolButton* m_newButton = nullptr;
    platform::ElidingLabel* m_directoryLabel = nullptr;
    QPointer<QToolButton> m_homeButton;
    TutorialView* m_tutorialView = nullptr;
    TutorialView* m_tutorialView2 = nullptr;
    QPointer<QWidget> m_newView; // the create panel
    QPointer<QWidget> m_moveView; // the move panel
    QPointer<QWidget> m_shareView; // the send panel
    bool m_longPressEnabled = false;
    // What lies above the list inside the screen: the search field. Tips
    // placed "below the bar" go below it.
    int m_headerHeight = 44;
    int m_footerHeight = 42;
    bool m_searchHadFocus = false;
    // The current row's item across a reload of the list (the row of a
    // document just closed, for one), so the keys go on from it.
    QString m_currentItemName;
    // The height the list gave up for the first-start tip below it.
    int m_tipSpace = 0;
    bool m_isLoadingFile = false;
    QString m_directoryPath;
    platform::TableView* m_directoryTableView = nullptr;
    DirectoryTableModel* m_model = nullptr;
    QPointer<platform::SearchBar> m_searchBar; // the view may go before the screen
    platform::MetadataQuery m_metadataQuery;
    QObject* m_observer = nullptr; // the notification registrations of one appearance
    QPointer<platform::AlertView> m_deleteItemsAlert;
    QPointer<platform::AlertView> m_listingFailureAlert;
    QPointer<platform::AlertView> m_deleteFileAlert;
    QString m_deleteFileName; // the item m_deleteFileAlert asks about
    bool m_runningFileOperation = false;
};
