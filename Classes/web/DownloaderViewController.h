#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QUrl>

#include "core_ui/SideMenuDelegate.h"
#include "ui/ActionSheet.h"
#include "ui/ViewController.h"
#include "ui/WebView.h"

class BookmarkViewController;
class DownloadsViewController;
class QFrame;
class QLineEdit;
class QProgressBar;
class QTimer;
class QWebEngineDownloadRequest;

namespace platform {
class BarButtonItem;
class NavigationController;
class Toolbar;
} // namespace platform

// The web browser: an address and search field over one web view on the
// browser's own persistent profile, a thin load progress bar and a toolbar
// (back, forward, download the page, bookmarks, add a bookmark on the tablet
// layout, the downloads list). A right click or a one-second press offers the
// link or image under the pointer for download; so does a download the page
// starts itself and a page video going full screen. Nothing is saved without
// the user's choice, and every download goes to the DownloadManager.
class DownloaderViewController : public platform::ViewController,
                                 public SideMenuDelegate,
                                 public platform::WebViewDelegate,
                                 public platform::ActionSheetDelegate
{
    Q_OBJECT
public:
    static constexpr int kLongPressMs = 1000;
    static constexpr int kProfileCheckDelayMs = 10 * 1000;

    explicit DownloaderViewController(QObject* parent = nullptr);
    ~DownloaderViewController() override;

    // The address typed text leads to: the text itself when it holds a ".",
    // else the search template with "%@" replaced by the text encoded as a
    // query component.
    static QString addressForTypedText(const QString& text, const QString& searchTemplate);
    // The address a text is loaded as: characters a URL can't hold escaped,
    // escapes kept, "http://" put in front when it names no scheme.
    static QString addressForLoading(const QString& text);
    // What the address field shows after a page loaded.
    static QString fieldTextAfterLoad(
        const QString& address, const QString& launchUrl, const QString& displayUrl, bool editing);
    // The downloads-list button's image for `count` unfinished downloads.
    static QString listImageName(int count);

    void loadPage(const QString& text);
    void bookmarkPage();
    void showDownloadsFolder();
    // Opens a downloaded file through the main screen.
    void showOpenedFile(const QUrl& url);
    // Closes the list (popover or modal screen) shown from the toolbar.
    void dismissList();

    void textFieldShouldReturn();
    void reloadClicked();
    void backClicked();
    void forwardClicked();
    void downloadClicked();
    void addClicked();
    void bookmarkClicked(platform::BarButtonItem* sender);
    void downloadsClicked(platform::BarButtonItem* sender);
    void menuClicked(QObject* sender);
    // Offers the link and image at a point of the page (CSS pixels of the
    // viewport); `done` runs once the page answered (tests).
    void openContextualMenuAt(const QPointF& point, std::function<void()> done = {});
    void mediaPlaybackStarted();
    void downloadUpdated();
    void profileUpdated();
    void resetButtons();

    platform::WebView* webView() const { return m_webView.data(); }
    QLineEdit* urlTextField() const { return m_urlTextField; }
    QProgressBar* progressView() const { return m_progressView; }
    platform::Toolbar* toolBar() const { return m_toolBar; }
    QString filesButtonImageName() const { return m_filesButtonImageName; }
    QList<platform::BarButtonItem*> toolbarButtonItems() const;
    BookmarkViewController* bookmarkViewController() const { return m_bookmarkViewController; }
    DownloadsViewController* downloadsViewController() const { return m_downloadsViewController; }
    QWidget* popover() const;

    // WebViewDelegate
    void webViewDidStartLoad(platform::WebView* webView) override;
    void webViewDidFinishLoad(platform::WebView* webView) override;
    // ActionSheetDelegate
    void actionSheetClickedButtonAtIndex(platform::ActionSheet* actionSheet, int buttonIndex) override;
    void actionSheetDidDismissWithButtonIndex(platform::ActionSheet* actionSheet, int buttonIndex) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildToolbar();
    void setToolbarItems();
    void progressChanged(double progress);
    void showList(platform::NavigationController* list, platform::BarButtonItem* sender);
    void popoverClosed(QFrame* popup);
    // Queues the sheet; sheets show one at a time, each offering its own address.
    void offerDownload(const QString& title, const QString& address, const QString& buttonTitle);
    void showNextSheet();
    void engineDownloadRequested(QWebEngineDownloadRequest* download);
    void watchEngineInput();
    QPointF cssPoint(const QPoint& widgetPoint) const;
    QString pageTitle() const;

    QPointer<platform::WebView> m_webView;
    QProgressBar* m_progressView = nullptr;
    QLineEdit* m_urlTextField = nullptr;
    QAction* m_reloadAction = nullptr;
    platform::Toolbar* m_toolBar = nullptr;
    platform::BarButtonItem* m_menuButtonItem = nullptr;
    platform::BarButtonItem* m_urlTextFieldItem = nullptr;
    platform::BarButtonItem* m_backButtonItem = nullptr;
    platform::BarButtonItem* m_forwardButtonItem = nullptr;
    platform::BarButtonItem* m_downloadButtonItem = nullptr;
    platform::BarButtonItem* m_bookmarkButtonItem = nullptr;
    platform::BarButtonItem* m_addBookmarkButtonItem = nullptr;
    platform::BarButtonItem* m_filesButtonItem = nullptr;
    QString m_filesButtonImageName;
    BookmarkViewController* m_bookmarkViewController = nullptr;
    platform::NavigationController* m_bookmarkViewNavigationController = nullptr;
    DownloadsViewController* m_downloadsViewController = nullptr;
    platform::NavigationController* m_downloadsViewNavigationController = nullptr;
    QPointer<QFrame> m_recentPopover;
    QPointer<platform::NavigationController> m_shownList;
    QTimer* m_longPress = nullptr;
    QPoint m_pressPoint;
    QPointer<QWidget> m_watchedInput;

    void shareCookiesWithDownloads();
    struct PendingSheet
    {
        QString title;
        QString address;
        QString buttonTitle;
        QUrl page; // where the address was found
    };
    QList<PendingSheet> m_pendingSheets;
    QHash<platform::ActionSheet*, PendingSheet> m_sheetAddresses;
    QPointer<platform::ActionSheet> m_shownSheet;
};
