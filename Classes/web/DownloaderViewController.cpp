#include "DownloaderViewController.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFrame>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineCookieStore>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineView>

#include "BookmarkManager.h"
#include "BookmarkViewController.h"
#include "DownloadManager.h"
#include "DownloadsViewController.h"
#include "ProfileManager.h"
#include "VideoPage.h"
#include "core/Configuration.h"
#include "core/Localization.h"
#include "core_ui/DocumentsNavigationController.h"
#include "core_ui/MainScreen.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "ui/AlertView.h"
#include "ui/BarButtonItem.h"
#include "ui/Device.h"
#include "ui/Image.h"
#include "ui/NavigationBar.h"
#include "ui/NavigationController.h"
#include "ui/NavigationItem.h"
#include "ui/Toolbar.h"
#include "ui/View.h"

namespace {

// Also used as the width of each toolbar button.
constexpr int kToolbarHeight = 44;
constexpr int kProgressHeight = 2;
// Both the progress bar's top and the vertical offset in cssPoint use this value; at 0 neither is
// shifted.
constexpr int kHeaderHeight = 0; // the navigation bar sits above the page, not over it
// Starting size of a list popover; showList widens it to the bar's full row width and shrinks it
// to fit the window.
const QSize kListSize(320, 480);

QString localized(const QString& key)
{
    return Localization::localizedString(key);
}

// Characters a URL can't carry as they stand; "%" stays, so escapes are kept.
bool needsEscape(QChar c)
{
    // Spaces and control characters (0x20 and below), DEL, all non-ASCII characters and the listed
    // punctuation are escaped; for example "a b" becomes "a%20b" and "é" becomes "%C3%A9".
    const ushort u = c.unicode();
    return u <= 0x20 || u >= 0x7f || QStringLiteral("\"<>\\^`{|}").contains(c);
}

QString jsTools()
{
    // The script is read from the resources again on every call. If it can't be opened the text is
    // empty, and openContextualMenuAt then only calls its callback.
    QFile file(QStringLiteral(":/scripts/JSTools.js"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

DownloaderViewController::DownloaderViewController(QObject* parent)
    : platform::ViewController(parent)
{
}

DownloaderViewController::~DownloaderViewController()
{
    // Live sheets, the web view and the watched engine input all call back into this object, so
    // each is cut off before the controller is destroyed.
    for (auto it = m_sheetAddresses.cbegin(); it != m_sheetAddresses.cend(); ++it)
        it.key()->setDelegate(nullptr);
    if (m_webView) {
        m_webView->setDelegate(nullptr);
        m_webView->stopLoading();
    }
    if (m_watchedInput)
        m_watchedInput->removeEventFilter(this);
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

QString DownloaderViewController::addressForTypedText(const QString& text, const QString& searchTemplate)
{
    if (text.contains(QLatin1Char('.')))
        return text;
    QString address = searchTemplate;
    const qsizetype mark = address.indexOf(QLatin1String("%@"));
    if (mark >= 0)
        address.replace(mark, 2, QString::fromLatin1(QUrl::toPercentEncoding(text)));
    return address;
}

QString DownloaderViewController::addressForLoading(const QString& text)
{
    // Only the characters needsEscape picks are encoded, and "%" is left alone, so an existing
    // escape such as "%20" passes through untouched.
    QString escaped;
    escaped.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!needsEscape(c)) {
            escaped += c;
            continue;
        }
        // A high surrogate and the character after it are encoded together, so an emoji becomes
        // its four UTF-8 bytes instead of two broken halves; i then skips the second half.
        const qsizetype length = c.isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        escaped += QString::fromLatin1(QUrl::toPercentEncoding(text.mid(i, length)));
        i += length - 1;
    }
    if (!text.contains(QLatin1String("://")))
        escaped.prepend(QStringLiteral("http://"));
    return escaped;
}

QString DownloaderViewController::fieldTextAfterLoad(
    const QString& address, const QString& launchUrl, const QString& displayUrl, bool editing)
{
    // The launch page, and any page that loads while the field has focus, show the search engine's
    // display text instead of an address.
    if (address == launchUrl || editing)
        return displayUrl;
    if (address.size() >= 8 && address.startsWith(QLatin1String("http://")))
        return address.mid(7);
    return address;
}

QString DownloaderViewController::listImageName(int count)
{
    // 1 to 9 select "list1" to "list9"; 0, negative counts and 10 or more all use the plain "list"
    // icon.
    return count >= 1 && count <= 9 ? QStringLiteral("list%1").arg(count) : QStringLiteral("list");
}

void DownloaderViewController::viewDidLoad()
{
    QWidget* root = view();
    const int width = root->width();
    const int height = root->height();

    m_menuButtonItem = new platform::BarButtonItem(
        platform::Image::icon(QStringLiteral("buttonMenu")), platform::BarButtonItem::Style::Plain,
        [this](platform::BarButtonItem* sender) { menuClicked(sender); }, this);
    m_menuButtonItem->setToolTip(localized(QStringLiteral("Menu")));

    // The web view is created before the progress bar, so the bar, being the later sibling, is
    // drawn on top of the page.
    m_webView = new platform::WebView(platform::WebView::browserProfile(), root);
    m_webView->setObjectName(QStringLiteral("browserWebView"));
    m_webView->setGeometry(0, 0, width, height - kToolbarHeight);
    platform::setAutoresizingMask(m_webView, platform::FlexibleSize);
    m_webView->setDelegate(this);
    QWebEngineView* engine = m_webView->engineView();
    // A right click opens the download offers for whatever is under the pointer, not the engine's
    // own menu; the point is converted to page coordinates first.
    engine->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(engine, &QWidget::customContextMenuRequested, this,
        [this](const QPoint& point) { openContextualMenuAt(cssPoint(point)); });
    connect(engine, &QWebEngineView::loadProgress, this,
        [this](int percent) { progressChanged(percent / 100.0); });
    // Every move in the history, a load the engine ends without telling
    // (a page also in the forward history) too, sets Back and Forward.
    connect(engine, &QWebEngineView::urlChanged, this, [this] { resetButtons(); });
    // Every full-screen request is rejected. Entering one counts as media starting to play, which
    // offers the page's address for download.
    connect(engine->page(), &QWebEnginePage::fullScreenRequested, this,
        [this](QWebEngineFullScreenRequest request) {
            const bool entering = request.toggleOn();
            request.reject();
            if (entering)
                mediaPlaybackStarted();
        });
    // Downloads from every page of the shared profile arrive here; engineDownloadRequested ignores
    // those from other pages.
    connect(platform::WebView::browserProfile(), &QWebEngineProfile::downloadRequested, this,
        &DownloaderViewController::engineDownloadRequested);
    // Cookies are copied before the first load, so the cookies that load sets reach the download
    // session too.
    shareCookiesWithDownloads();

    m_progressView = new QProgressBar(root);
    m_progressView->setObjectName(QStringLiteral("loadProgress"));
    // The 0 to 1000 range lets progressChanged keep tenths of a percent.
    m_progressView->setRange(0, 1000);
    m_progressView->setTextVisible(false);
    m_progressView->setGeometry(0, kHeaderHeight, width, kProgressHeight);
    platform::setAutoresizingMask(m_progressView, platform::FlexibleWidth);
    m_progressView->hide();

    auto* container = new QWidget;
    auto* containerLayout = new QVBoxLayout(container);
    containerLayout->setContentsMargins(0, 6, 0, 6);
    m_urlTextField = new QLineEdit(container);
    m_urlTextField->setObjectName(QStringLiteral("urlTextField"));
    m_urlTextField->setPlaceholderText(QStringLiteral("Search or enter URL"));
    // The same display text fieldTextAfterLoad shows for the launch page.
    m_urlTextField->setText(Configuration::current().currentSearchEngineDisplayUrl());
    m_urlTextField->setClearButtonEnabled(true);
    m_urlTextField->setMinimumWidth(platform::Device::isPad() ? 420 : 200);
    // Watched for focus changes: see eventFilter.
    m_urlTextField->installEventFilter(this);
    containerLayout->addWidget(m_urlTextField);
    // Alt+Left goes back a page from anywhere in the screen: the page, the
    // toolbar and the address field in the bar above it.
    for (QWidget* area : {root, container}) {
        auto* back = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Left), area);
        // The address field lives in the navigation bar, not under root, so each area gets its own
        // shortcut, and each fires only while focus is inside that area.
        back->setContext(Qt::WidgetWithChildrenShortcut);
        connect(back, &QShortcut::activated, this, [this] {
            if (m_webView && m_webView->engineView()->history()->canGoBack())
                backClicked();
        });
    }
    m_reloadAction = new QAction(
        platform::Image::icon(QStringLiteral("loading")), localized(QStringLiteral("Reload")), this);
    connect(m_reloadAction, &QAction::triggered, this, &DownloaderViewController::reloadClicked);
    // The reload icon sits at the field's end and is taken away while the field is being edited.
    m_urlTextField->addAction(m_reloadAction, QLineEdit::TrailingPosition);
    connect(
        m_urlTextField, &QLineEdit::returnPressed, this, &DownloaderViewController::textFieldShouldReturn);
    m_urlTextFieldItem = new platform::BarButtonItem(container, this);

    buildToolbar();

    // The layout of the bar after the view is in place.
    QTimer::singleShot(0, this, [this] {
        // The pad has no menu button in the bar; its side menu is opened in viewWillAppear.
        if (platform::Device::isPad())
            navigationItem()->setLeftBarButtonItems({m_urlTextFieldItem}, true);
        else
            navigationItem()->setLeftBarButtonItems({m_menuButtonItem, m_urlTextFieldItem}, true);
    });
    // The history signal may arrive before the toolbar exists, so the buttons are set again here,
    // with both disabled until there is history.
    resetButtons();

    // Both list controllers are built once and kept; on a pad, showList lends each one's view to a
    // popover.
    m_bookmarkViewController = new BookmarkViewController;
    m_bookmarkViewController->setBrowserDelegate(this);
    m_bookmarkViewNavigationController = new platform::NavigationController(m_bookmarkViewController, this);
    m_downloadsViewController = new DownloadsViewController;
    m_downloadsViewController->setBrowserDelegate(this);
    m_downloadsViewNavigationController = new platform::NavigationController(m_downloadsViewController, this);

    // Started on a left press in the page, stopped by release or by a move, and opens the offers
    // at the press point when it fires.
    m_longPress = new QTimer(this);
    m_longPress->setSingleShot(true);
    m_longPress->setInterval(kLongPressMs);
    connect(m_longPress, &QTimer::timeout, this, [this] { openContextualMenuAt(cssPoint(m_pressPoint)); });

    // The notification handler defers profileUpdated to the event loop, so it runs on this
    // object's thread after the post has finished.
    QTimer::singleShot(kProfileCheckDelayMs, this, [] { ProfileManager::shared().checkForUpdates(); });
    // Heard on the main thread; read after the post.
    platform::NotificationCenter::defaultCenter().addObserver(this,
        ProfileManager::profileUpdatedNotification(), &ProfileManager::shared(),
        [this](const platform::Notification&) { QTimer::singleShot(0, this, [this] { profileUpdated(); }); });

    // The launch address is loaded as given, without addressForLoading's escaping.
    m_webView->loadRequest(QUrl(Configuration::current().currentSearchEngineLaunchUrl()));
}

void DownloaderViewController::buildToolbar()
{
    // Each toolbar button uses its image name as object name, a localized tooltip and a square
    // width equal to the toolbar height.
    auto item = [this](const QString& image, const char* name,
                    std::function<void(platform::BarButtonItem*)> action) {
        auto* button = new platform::BarButtonItem(
            platform::Image::icon(image), platform::BarButtonItem::Style::Plain, std::move(action), this);
        button->setObjectName(image);
        button->setToolTip(localized(QLatin1String(name)));
        button->setWidth(kToolbarHeight);
        return button;
    };
    m_backButtonItem
        = item(QStringLiteral("back"), "Back", [this](platform::BarButtonItem*) { backClicked(); });
    m_forwardButtonItem
        = item(QStringLiteral("forward"), "Forward", [this](platform::BarButtonItem*) { forwardClicked(); });
    m_downloadButtonItem = item(
        QStringLiteral("download"), "Download", [this](platform::BarButtonItem*) { downloadClicked(); });
    m_bookmarkButtonItem = item(QStringLiteral("bookmark"), "Bookmarks",
        [this](platform::BarButtonItem* sender) { bookmarkClicked(sender); });
    m_addBookmarkButtonItem = new platform::BarButtonItem(
        platform::BarButtonItem::SystemItem::Add, [this](platform::BarButtonItem*) { addClicked(); }, this);
    m_addBookmarkButtonItem->setObjectName(QStringLiteral("add"));
    m_addBookmarkButtonItem->setToolTip(localized(QStringLiteral("Add Bookmark")));
    m_addBookmarkButtonItem->setWidth(kToolbarHeight);
    // The icon name in use is remembered, so downloadUpdated only rebuilds the toolbar when the
    // count changes which icon applies.
    m_filesButtonImageName = listImageName(0);
    m_filesButtonItem = new platform::BarButtonItem(
        platform::Image::icon(m_filesButtonImageName), platform::BarButtonItem::Style::Plain,
        [this](platform::BarButtonItem* sender) { downloadsClicked(sender); }, this);
    m_filesButtonItem->setObjectName(QStringLiteral("list"));
    m_filesButtonItem->setToolTip(localized(QStringLiteral("Downloads")));

    QWidget* root = view();
    m_toolBar = new platform::Toolbar(root);
    m_toolBar->setObjectName(QStringLiteral("browserToolbar"));
    // Placed along the root's bottom edge; the flexible top margin keeps it there when the view
    // resizes.
    m_toolBar->setGeometry(0, root->height() - kToolbarHeight, root->width(), kToolbarHeight);
    platform::setAutoresizingMask(m_toolBar, platform::FlexibleWidth | platform::FlexibleTopMargin);
    m_toolBar->setBarTintColor(DocumentsNavigationController::barTintColor());
    setToolbarItems();
}

void DownloaderViewController::setToolbarItems()
{
    // New flexible spaces, owned by this object, are made on every call. The order is back,
    // forward, download, bookmarks, then add (pad only), then files.
    QList<platform::BarButtonItem*> items {m_backButtonItem, platform::BarButtonItem::flexibleSpace(this),
        m_forwardButtonItem, platform::BarButtonItem::flexibleSpace(this), m_downloadButtonItem,
        platform::BarButtonItem::flexibleSpace(this), m_bookmarkButtonItem,
        platform::BarButtonItem::flexibleSpace(this)};
    if (platform::Device::isPad())
        items << m_addBookmarkButtonItem << platform::BarButtonItem::flexibleSpace(this);
    items << m_filesButtonItem;
    // Setting the items again also shows the files button's changed icon.
    m_toolBar->setItems(items);
}

QList<platform::BarButtonItem*> DownloaderViewController::toolbarButtonItems() const
{
    QList<platform::BarButtonItem*> buttons;
    // Empty before buildToolbar has run. Otherwise the five buttons on a phone and six on a pad,
    // in toolbar order.
    if (!m_toolBar)
        return buttons;
    for (platform::BarButtonItem* item : m_toolBar->items()) {
        if (!item->isSpace())
            buttons.append(item);
    }
    return buttons;
}

void DownloaderViewController::viewWillAppear(bool)
{
    // Heard on the main thread; read after the post.
    platform::NotificationCenter::defaultCenter().addObserver(this,
        DownloadManager::downloadsUpdatedNotification(), &DownloadManager::shared(),
        [this](
            const platform::Notification&) { QTimer::singleShot(0, this, [this] { downloadUpdated(); }); });
    // Catches downloads that changed while the screen was hidden.
    downloadUpdated();
    if (platform::Device::isPad()) {
        if (MainScreen* main = sideMenuDelegate())
            main->showLeftViewWithCompletionHandler([](bool) {});
    }
}

void DownloaderViewController::viewWillDisappear(bool)
{
    // Stops listening for download updates until the screen appears again.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

void DownloaderViewController::loadPage(const QString& text)
{
    if (!m_webView)
        return;
    // The address is already escaped, so tolerant parsing keeps its "%" sequences as escapes
    // instead of encoding them again.
    m_webView->loadRequest(QUrl::fromEncoded(addressForLoading(text).toUtf8(), QUrl::TolerantMode));
}

void DownloaderViewController::textFieldShouldReturn()
{
    loadPage(
        addressForTypedText(m_urlTextField->text(), Configuration::current().currentSearchEngineQuery()));
    // Dropping focus sends FocusOut, which puts the reload icon back.
    m_urlTextField->clearFocus();
}

void DownloaderViewController::reloadClicked()
{
    if (m_webView)
        m_webView->reload();
}

void DownloaderViewController::backClicked()
{
    if (m_webView)
        m_webView->engineView()->back();
}

void DownloaderViewController::forwardClicked()
{
    if (m_webView)
        m_webView->engineView()->forward();
}

void DownloaderViewController::menuClicked(QObject* sender)
{
    if (MainScreen* main = sideMenuDelegate())
        main->menuClicked(sender);
}

void DownloaderViewController::resetButtons()
{
    // Called from urlChanged, which is connected before the toolbar buttons exist.
    if (!m_webView || !m_backButtonItem || !m_forwardButtonItem)
        return;
    QWebEngineHistory* history = m_webView->engineView()->history();
    m_backButtonItem->setEnabled(history->canGoBack());
    m_forwardButtonItem->setEnabled(history->canGoForward());
}

void DownloaderViewController::progressChanged(double progress)
{
    // For example, 0.42 sets 420; the bar is visible only strictly between 0 and 1, so it hides at
    // 100%.
    m_progressView->setValue(int(progress * 1000));
    m_progressView->setVisible(progress > 0 && progress < 1);
}

void DownloaderViewController::webViewDidStartLoad(platform::WebView*)
{
    // The engine's input widget can be replaced during a load, so the press filter is checked
    // again at each start and finish.
    watchEngineInput();
    Configuration& configuration = Configuration::current();
    // The warning appears once: the flag is stored in the configuration the first time the address
    // contains the video site's host.
    if (!configuration.shownYoutubeWarning() && m_webView->url().toString().contains(VideoPage::siteHost())) {
        configuration.setShownYoutubeWarning(true);
        auto* alert = new platform::AlertView(localized(QStringLiteral("Youtube")),
            localized(QStringLiteral(
                "Youtube Terms of Use prevents some videos from being downloaded from this website.")),
            nullptr, localized(QStringLiteral("Ok")));
        alert->show();
    }
}

void DownloaderViewController::webViewDidFinishLoad(platform::WebView* webView)
{
    watchEngineInput();
    // The address may only be known now (a link followed inside the page).
    webViewDidStartLoad(webView);
    // Runs on the next turn of the event loop and reads the address and the field's focus at that
    // moment.
    QTimer::singleShot(0, this, [this] {
        if (!m_webView)
            return;
        Configuration& configuration = Configuration::current();
        m_urlTextField->setText(
            fieldTextAfterLoad(m_webView->url().toString(), configuration.currentSearchEngineLaunchUrl(),
                configuration.currentSearchEngineDisplayUrl(), m_urlTextField->hasFocus()));
    });
    resetButtons();
}

void DownloaderViewController::watchEngineInput()
{
    // The engine view's focus proxy is the widget that receives its mouse input; the filter moves
    // from the old one to the new one.
    QWidget* input = m_webView ? m_webView->engineView()->focusProxy() : nullptr;
    if (!input || input == m_watchedInput)
        return;
    if (m_watchedInput)
        m_watchedInput->removeEventFilter(this);
    m_watchedInput = input;
    input->installEventFilter(this);
}

QPointF DownloaderViewController::cssPoint(const QPoint& widgetPoint) const
{
    const qreal zoom = m_webView ? m_webView->zoomFactor() : 1.0;
    // Divides by the zoom: at zoom 1.25, widget point (250, 100) becomes page point (200, 80).
    return QPointF(widgetPoint.x() / zoom, (widgetPoint.y() - kHeaderHeight) / zoom);
}

bool DownloaderViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_urlTextField) {
        // Editing selects the whole text and hides the reload button.
        if (event->type() == QEvent::FocusIn) {
            m_urlTextField->removeAction(m_reloadAction);
            // Deferred so that the click that gave the field focus has placed its cursor first;
            // otherwise that click would undo the selection.
            QTimer::singleShot(0, m_urlTextField, [field = m_urlTextField] { field->selectAll(); });
        } else if (event->type() == QEvent::FocusOut) {
            // Later, not while the focus moves: the focus also leaves when the
            // window closes, and no button is made in a closing window.
            QTimer::singleShot(0, m_urlTextField, [this] {
                // The field may have regained focus by the time this runs, and the icon is added
                // only if it is not already there.
                if (!m_urlTextField->hasFocus() && !m_urlTextField->actions().contains(m_reloadAction))
                    m_urlTextField->addAction(m_reloadAction, QLineEdit::TrailingPosition);
            });
        }
        return false;
    }
    // A popover that hides for any reason ends up here, whether from a choice, from dismissList or
    // from a click outside.
    if (auto* popup = qobject_cast<QFrame*>(watched);
        popup && popup->objectName() == QLatin1String("listPopover") && event->type() == QEvent::Hide) {
        popoverClosed(popup);
        return false;
    }
    if (watched == m_watchedInput) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton) {
                // Mapped to engine view coordinates, the same space as the context-menu signal's
                // point, so both reach cssPoint the same way.
                m_pressPoint = m_webView->engineView()->mapFromGlobal(mouse->globalPosition().toPoint());
                m_longPress->start();
            }
            break;
        }
        case QEvent::MouseMove: {
            const QPoint point = m_webView->engineView()->mapFromGlobal(
                static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
            // Moving farther than the drag distance cancels the long press, so drags and text
            // selections do not open offers.
            if ((point - m_pressPoint).manhattanLength() > QApplication::startDragDistance())
                m_longPress->stop();
            break;
        }
        case QEvent::MouseButtonRelease:
            m_longPress->stop();
            break;
        default:
            break;
        }
    }
    // Nothing is consumed here; every event still reaches its widget.
    return platform::ViewController::eventFilter(watched, event);
}

void DownloaderViewController::openContextualMenuAt(const QPointF& point, std::function<void()> done)
{
    const QString tools = jsTools();
    if (!m_webView || tools.isEmpty()) {
        if (done)
            done();
        return;
    }
    // The page functions are called with whole CSS pixels.
    const int x = int(point.x());
    const int y = int(point.y());
    const QString script = tools
        + QStringLiteral("\n[MyAppGetHTMLElementsAtPoint(%1,%2), MyAppGetHTMLHRefAtPoint(%1,%2), "
                         "MyAppGetHTMLSrcAtPoint(%1,%2)];")
              .arg(x)
              .arg(y);
    QPointer<DownloaderViewController> self(this);
    // Runs in the application world, apart from the page's own scripts. The result must be a
    // three-item list: the element names, a link address and an image source.
    m_webView->engineView()->page()->runJavaScript(
        script, QWebEngineScript::ApplicationWorld, [self, done](const QVariant& result) {
            // The controller may be gone when the answer comes back; done is still called.
            if (self) {
                const QVariantList answers = result.toList();
                const QString elements = answers.value(0).toString();
                const QString href = answers.value(1).toString();
                const QString src = answers.value(2).toString();
                // A link inside an image can queue two offers, the link first and then the image.
                if (elements.contains(QLatin1String(",A,")) && !href.isEmpty())
                    self->offerDownload(href, href, QStringLiteral("Download"));
                if (elements.contains(QLatin1String(",IMG,")) && !src.isEmpty())
                    self->offerDownload(src, src, QStringLiteral("Save Image"));
            }
            if (done)
                done();
        });
}

void DownloaderViewController::downloadClicked()
{
    // The address is read when the deferred call runs, and an empty one offers nothing.
    QTimer::singleShot(0, this, [this] {
        const QString address = m_webView->url().toString();
        if (!address.isEmpty())
            offerDownload(address, address, QStringLiteral("Download"));
    });
}

void DownloaderViewController::mediaPlaybackStarted()
{
    downloadClicked();
}

void DownloaderViewController::shareCookiesWithDownloads()
{
    // The download manager makes its own requests: it gets the browser
    // profile's cookies, so that what a page shows downloads as it would in
    // the page (a session cookie, a signed-in site).
    QWebEngineCookieStore* store = platform::WebView::browserProfile()->cookieStore();
    connect(store, &QWebEngineCookieStore::cookieAdded, this, [](const QNetworkCookie& cookie) {
        DownloadManager::shared().backgroundSession().setCookie(cookie);
    });
    connect(store, &QWebEngineCookieStore::cookieRemoved, this, [](const QNetworkCookie& cookie) {
        DownloadManager::shared().backgroundSession().removeCookie(cookie);
    });
    // Loading makes the store emit cookieAdded for each existing cookie, so the session also gets
    // the cookies set before this point.
    store->loadAllCookies();
}

void DownloaderViewController::engineDownloadRequested(QWebEngineDownloadRequest* download)
{
    // Requests from other pages that share the profile are left to their own handlers.
    if (!m_webView || download->page() != m_webView->engineView()->page())
        return;
    // The engine saves nothing itself: the user chooses, the manager downloads.
    const QString address = download->url().toString();
    download->cancel();
    offerDownload(address, address, QStringLiteral("Download"));
}

void DownloaderViewController::offerDownload(
    const QString& title, const QString& address, const QString& buttonTitle)
{
    // The page is recorded when the offer is made, so the Referer is the page the address was
    // found on even if the view navigates before the choice.
    m_pendingSheets.append(
        {title, address, buttonTitle, m_webView ? m_webView->engineView()->url() : QUrl()});
    if (!m_shownSheet)
        showNextSheet();
}

void DownloaderViewController::showNextSheet()
{
    // Offers are shown strictly one at a time, in the order they were made.
    if (m_shownSheet || m_pendingSheets.isEmpty())
        return;
    const PendingSheet next = m_pendingSheets.takeFirst();
    auto* sheet = new platform::ActionSheet(
        next.title, this, localized(QStringLiteral("Cancel")), QString(), {localized(next.buttonTitle)});
    // The sheet is mapped to its offer so the click and dismiss handlers can recover the address
    // and page.
    m_sheetAddresses.insert(sheet, next);
    m_shownSheet = sheet;
    sheet->showInView(m_webView);
}

void DownloaderViewController::actionSheetClickedButtonAtIndex(
    platform::ActionSheet* actionSheet, int buttonIndex)
{
    const PendingSheet offered = m_sheetAddresses.value(actionSheet);
    // Only button index 0 queues. The manager ignores addresses that are not http or https.
    if (buttonIndex == 0 && !offered.address.isEmpty())
        DownloadManager::shared().queue(offered.address, offered.page);
}

void DownloaderViewController::actionSheetDidDismissWithButtonIndex(platform::ActionSheet* actionSheet, int)
{
    m_sheetAddresses.remove(actionSheet);
    if (m_shownSheet == actionSheet)
        m_shownSheet = nullptr;
    // The next offer is shown on the next turn of the event loop, after this sheet's dismissal has
    // finished.
    QTimer::singleShot(0, this, [this] { showNextSheet(); });
}

QString DownloaderViewController::pageTitle() const
{
    const QString title = m_webView ? m_webView->engineView()->title() : QString();
    // The engine names an untitled page by its address.
    const QUrl url = m_webView ? m_webView->url() : QUrl();
    // The engine gives an untitled page its address as its title, either in full or without scheme
    // and host, and such a page gets an empty title instead.
    if (title == url.toString() || title == url.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority))
        return QString();
    return title;
}

void DownloaderViewController::bookmarkPage()
{
    if (!m_webView)
        return;
    BookmarkManager::shared().bookmarks().insert(pageTitle(), m_webView->url().toString());
    // Saved right after every insert.
    BookmarkManager::shared().save();
}

void DownloaderViewController::addClicked()
{
    if (!m_webView)
        return;
    bookmarkPage();
    // An untitled page shows as " - " followed by its address.
    auto* alert = new platform::AlertView(localized(QStringLiteral("Bookmark Added")),
        QStringLiteral("%1 - %2").arg(pageTitle(), m_webView->url().toString()), nullptr,
        localized(QStringLiteral("Ok")));
    alert->show();
}

void DownloaderViewController::bookmarkClicked(platform::BarButtonItem* sender)
{
    showList(m_bookmarkViewNavigationController, sender);
}

void DownloaderViewController::downloadsClicked(platform::BarButtonItem* sender)
{
    showList(m_downloadsViewNavigationController, sender);
}

QWidget* DownloaderViewController::popover() const
{
    return m_recentPopover;
}

void DownloaderViewController::showList(platform::NavigationController* list, platform::BarButtonItem* sender)
{
    if (!list)
        return;
    // A phone presents the list modally; a pad shows it in a popover.
    if (!platform::Device::isPad()) {
        m_shownList = list;
        presentViewController(list, true);
        return;
    }
    // A second tap on the same or the other list button closes the open popover and opens nothing.
    if (m_recentPopover) {
        dismissList();
        return;
    }
    auto* popup = new QFrame(view(), Qt::Popup);
    popup->setObjectName(QStringLiteral("listPopover"));
    auto* layout = new QVBoxLayout(popup);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget* listView = list->view();
    listView->setParent(popup);
    layout->addWidget(listView);
    listView->show();
    // Above its button, inside the window: moved in from the window's
    // edges, wide enough for its bar's title to read whole, and made smaller
    // only where the window is smaller.
    const QWidget* window = view()->window();
    const QRect inside(window->mapToGlobal(QPoint(0, 0)), window->size());
    const QSize wanted(
        std::max(kListSize.width(), list->navigationBar()->wholeRowWidth()), kListSize.height());
    const QSize size = wanted.boundedTo(inside.size());
    QWidget* anchor = sender ? sender->shownWidget() : nullptr;
    const QPoint top = anchor ? anchor->mapToGlobal(QPoint(anchor->width() / 2, 0))
                              : view()->mapToGlobal(view()->rect().center());
    // For example, a 320x480 list over a button whose top centre is at (600, 900), in an 800x600
    // window at (0, 0): the rectangle starts at (440, 420). Left is clamped to 0..480 and stays
    // 440; top is clamped to 0..120 and becomes 120.
    QRect placed(QPoint(top.x() - size.width() / 2, top.y() - size.height()), size);
    placed.moveLeft(std::clamp(placed.left(), inside.left(), inside.right() + 1 - size.width()));
    placed.moveTop(std::clamp(placed.top(), inside.top(), inside.bottom() + 1 - size.height()));
    popup->setGeometry(placed);
    m_recentPopover = popup;
    m_shownList = list;
    // The appearance calls bracket the show, so the list hears that it will appear and that it
    // did.
    list->beginAppearanceTransition(true, false);
    popup->show();
    list->endAppearanceTransition();
    // The popover's hiding is caught in eventFilter.
    popup->installEventFilter(this);
}

// A popover closes by a choice in it, a second tap on its button or a click
// outside; each time the list keeps its view and the next tap opens it again.
void DownloaderViewController::popoverClosed(QFrame* popup)
{
    popup->removeEventFilter(this);
    if (m_recentPopover == popup)
        m_recentPopover = nullptr;
    if (platform::NavigationController* list = m_shownList) {
        list->beginAppearanceTransition(false, false);
        if (QWidget* listView = list->viewIfLoaded()) {
            listView->hide();
            // The list's view is moved back under this view before the popover is deleted, so it
            // is not deleted with the popover and can be lent again.
            listView->setParent(view());
        }
        list->endAppearanceTransition();
    }
    popup->deleteLater();
}

void DownloaderViewController::dismissList()
{
    if (m_recentPopover) {
        // Closing hides the popup, and eventFilter then runs popoverClosed.
        m_recentPopover->close();
        return;
    }
    if (m_shownList && m_shownList->presentingViewController())
        m_shownList->dismissViewController(true);
}

void DownloaderViewController::showDownloadsFolder()
{
    if (MainScreen* main = sideMenuDelegate())
        main->showDownloadsDirectory();
}

void DownloaderViewController::showOpenedFile(const QUrl& url)
{
    if (MainScreen* main = sideMenuDelegate())
        main->showOpenedFile(url);
}

void DownloaderViewController::downloadUpdated()
{
    if (!m_filesButtonItem)
        return;
    // For example, going from 3 to 4 unfinished records changes the icon, while 12 to 15 keeps
    // "list" and does nothing.
    const QString name = listImageName(int(DownloadManager::shared().downloadList().size()));
    if (name == m_filesButtonImageName)
        return;
    m_filesButtonImageName = name;
    m_filesButtonItem->setImage(platform::Image::icon(name));
    setToolbarItems();
}

void DownloaderViewController::profileUpdated()
{
    loadPage(Configuration::current().currentSearchEngineLaunchUrl());
}
