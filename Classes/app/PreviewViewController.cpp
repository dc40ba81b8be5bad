/*
 * The preview screen is built on load: a web view filling it, a spinner near its middle, a share
 * button on the right of the navigation bar and an Open In controller for the document's file.
 * Each appearance reloads the file and starts listening for the share sheet's print and open-with
 * requests, and the screen stops listening as it disappears. The web view's delegate calls drive
 * the spinner. When the content cannot be shown, they swap the web view for a page giving the
 * file's name and size. After each appearance and each load, the back button becomes the Tab stop
 * before the page. For a PDF, a filter on the page's input widget moves Tab and Shift+Tab out of
 * the page.
 */
#include "PreviewViewController.h"

#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPdfView>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineView>

#include "core/Localization.h"
#include "core_ui/DocumentPrinter.h"
#include "core_ui/MainScreen.h"
#include "document/Document.h"
#include "foundation/NotificationCenter.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/BarButtonItem.h"
#include "ui/DocumentInteractionController.h"
#include "ui/NavigationBar.h"
#include "ui/NavigationController.h"
#include "ui/NavigationItem.h"
#include "ui/View.h"

namespace {
constexpr int kPreviewSpinnerSize = 20;
constexpr int kPageMargin = 40;
} // namespace

PreviewViewController::PreviewViewController(std::shared_ptr<Document> document, QObject* parent)
    : platform::ViewController(parent)
    , m_document(std::move(document))
{
}

PreviewViewController::~PreviewViewController()
{
    // Removes any observers still registered and detaches the web view, so no delegate call
    // reaches a controller being destroyed.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    if (m_webView) {
        m_webView->setDelegate(nullptr);
        m_webView->stopLoading();
    }
}

void PreviewViewController::setDocument(std::shared_ptr<Document> document)
{
    m_document = std::move(document);
    // The Open In controller exists only after viewDidLoad; a null document leaves it on the
    // previous file.
    if (m_openInController && m_document)
        m_openInController->setUrl(m_document->fileURL());
}

platform::ActivityIndicatorView* PreviewViewController::activityIndicatorView() const
{
    return m_spinner;
}

platform::BarButtonItem* PreviewViewController::shareButton() const
{
    return m_shareButton;
}

void PreviewViewController::viewDidLoad()
{
    QWidget* root = view();
    // The navigation controller lays screens out below its bar, so the web
    // view starts at the top of the screen's own view.
    m_webView = new platform::WebView(root);
    m_webView->setGeometry(root->rect());
    platform::setAutoresizingMask(m_webView, platform::FlexibleSize);
    m_webView->setScalesPageToFit(true);
    m_webView->setDelegate(this);

    m_spinner = new platform::ActivityIndicatorView(platform::ActivityIndicatorView::Style::Gray, root);
    // Centred across; its top is 22 pixels above the middle, so in a view 400 high it sits at y =
    // 178.
    m_spinner->setGeometry(root->width() / 2 - kPreviewSpinnerSize / 2, root->height() / 2 - 22,
        kPreviewSpinnerSize, kPreviewSpinnerSize);
    platform::setAutoresizingMask(m_spinner, platform::FlexibleMargins);

    m_shareButton = new platform::BarButtonItem(
        platform::BarButtonItem::SystemItem::Action, [this](platform::BarButtonItem*) { actionClicked(); },
        this);
    navigationItem()->setRightBarButtonItem(m_shareButton);

    // Made with an empty URL when there is no document; setDocument points it at the file later.
    m_openInController
        = new platform::DocumentInteractionController(m_document ? m_document->fileURL() : QUrl(), this);

    // The page shown takes the keys it does not use too: Escape and Alt+Left
    // leave the preview from anywhere in it, as its back button does.
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::ALT | Qt::Key_Left)}) {
        auto* shortcut = new QShortcut(keys, root);
        // Active while the focus is anywhere inside the screen's view, the web page included.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            // Pops only when this preview is the top screen, so the keys do nothing here while
            // another screen lies over it.
            if (navigationController() && navigationController()->topViewController() == this)
                navigationController()->popViewController(true);
        });
    }
}

void PreviewViewController::viewWillAppear(bool)
{
    // Removes any cannot-show page left from an earlier appearance so the reload starts on the web
    // view again; this does nothing when the pointer is null.
    delete m_cannotShowView;
    m_webView->show();
    if (m_document)
        m_webView->loadRequest(m_document->fileURL());
    // Registered on each appearance and removed in viewWillDisappear, so only the preview on show
    // answers the share sheet.
    DocumentPrinter::observeShareRequests(
        this, [this] { openWith(); }, [this] { print(); });
}

void PreviewViewController::viewDidAppear(bool)
{
    placeBackButtonBeforePage();
}

// The keys land in the page, and its back button is the Tab stop just
// before it, not a walk through the places column away. A PDF is one stop,
// also one the engine shows (it can't be drawn here): the engine's viewer
// would hold Tab and Shift+Tab among its own buttons.
// The engine may make the widget that takes its keys anew with each load.
void PreviewViewController::placeBackButtonBeforePage()
{
    platform::NavigationController* navigation = navigationController();
    // Does nothing before the web view exists or while another screen is on top.
    if (!m_webView || !navigation || navigation->topViewController() != this)
        return;
    QWidget* back = navigation->navigationBar()->backButton();
    QWidget* page = m_webView->engineView();
    // The widget that actually takes the keys is the engine view's focus proxy, when it has one.
    if (QWidget* input = page->focusProxy())
        page = input;
    if (back && !back->isHidden()) {
        // Done only while the back button is shown, since a hidden button is no Tab stop.
        QWidget::setTabOrder(back, page);
        // A PDF the view draws itself is one stop of its own.
        if (QWidget* pdf = m_webView->pdfView())
            QWidget::setTabOrder(back, pdf);
    }
    // When a load brings a new input widget, the filter moves off the old widget, so only the
    // current one is watched.
    if (page != m_pageInput) {
        if (m_pageInput)
            m_pageInput->removeEventFilter(this);
        m_pageInput = page;
        page->installEventFilter(this);
    }
}

bool PreviewViewController::isPdf() const
{
    // Only a case-insensitive .pdf ending on the URL path is checked: Report.PDF counts, and a PDF
    // saved under another extension does not.
    return m_document && m_document->fileURL().path().endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive);
}

bool PreviewViewController::eventFilter(QObject* watched, QEvent* event)
{
    // Anything other than a key press on the current page input of a PDF goes to the base filter.
    if (watched != m_pageInput || event->type() != QEvent::KeyPress || !isPdf())
        return platform::ViewController::eventFilter(watched, event);
    const auto* press = static_cast<QKeyEvent*>(event);
    const bool backward = press->key() == Qt::Key_Backtab
        || (press->key() == Qt::Key_Tab && press->modifiers().testFlag(Qt::ShiftModifier));
    // Only plain Tab or a backward Tab is handled; Tab with Ctrl or other modifiers goes to the
    // page untouched.
    if (!backward && (press->key() != Qt::Key_Tab || press->modifiers() != Qt::NoModifier))
        return false;
    // The next or previous stop outside the page.
    QWidget* page = m_webView->engineView();
    QWidget* next = m_pageInput;
    // Walks the focus chain from the page input, skipping the engine view and its children and any
    // hidden, disabled or non-Tab widget. Arriving back at the start means there is no stop
    // outside the page.
    do {
        next = backward ? next->previousInFocusChain() : next->nextInFocusChain();
    } while (next && next != m_pageInput
        && (next == page || page->isAncestorOf(next) || !next->isVisible() || !next->isEnabled()
            || !(next->focusPolicy() & Qt::TabFocus)));
    // With no stop outside the page, the key goes on to the page.
    if (!next || next == m_pageInput)
        return false;
    next->setFocus(backward ? Qt::BacktabFocusReason : Qt::TabFocusReason);
    // Consumed, so the engine's viewer never moves the focus among its own buttons.
    return true;
}

void PreviewViewController::viewWillDisappear(bool)
{
    // A load still running is stopped as the screen leaves; viewWillAppear starts a new one.
    if (m_webView)
        m_webView->stopLoading();
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

void PreviewViewController::webViewDidStartLoad(platform::WebView*)
{
    m_spinner->startAnimating();
    // Raised above its siblings so the web view does not cover it.
    m_spinner->raise();
}

void PreviewViewController::webViewDidFinishLoad(platform::WebView*)
{
    m_spinner->stopAnimating();
    placeBackButtonBeforePage();
}

void PreviewViewController::webViewDidFailLoadWithError(platform::WebView*, const platform::Error&)
{
    m_spinner->stopAnimating();
}

void PreviewViewController::webViewCannotShowContent(platform::WebView*)
{
    m_spinner->stopAnimating();
    // At most one such page exists at a time: a second report, or one with no document, only stops
    // the spinner.
    if (m_cannotShowView || !m_document)
        return;
    QWidget* root = view();
    auto* page = new QWidget(root);
    page->setObjectName(QStringLiteral("cannotShowView"));
    page->setGeometry(root->rect());
    platform::setAutoresizingMask(page, platform::FlexibleSize);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(kPageMargin, kPageMargin, kPageMargin, kPageMargin);
    layout->addStretch();
    const QFileInfo file(m_document->filePath());
    QString bytes = Localization::localizedString(QStringLiteral("%i bytes"));
    // The byte count, in the locale's digits, replaces the localized template's %i; in English,
    // 1234567 reads 1,234,567.
    bytes.replace(QLatin1String("%i"), QLocale().toString(file.size()));
    const QString lines[] = {
        file.fileName(),
        QStringLiteral("%1 (%2)").arg(QLocale().formattedDataSize(file.size()), bytes),
        Localization::localizedString(QStringLiteral("This file cannot be shown here.")),
    };
    for (const QString& line : lines) {
        auto* label = new QLabel(line, page);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(label);
    }
    // Item 1 is the file-name label, because item 0 is the leading stretch; the name is made bold
    // at 1.3 times its size, so 10 pt becomes 13 pt.
    QFont nameFont = layout->itemAt(1)->widget()->font();
    nameFont.setBold(true);
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.3);
    layout->itemAt(1)->widget()->setFont(nameFont);
    layout->addStretch();
    // The web view is hidden, not deleted; viewWillAppear shows it again and deletes this page.
    m_webView->hide();
    page->show();
    m_cannotShowView = page;
}

void PreviewViewController::actionClicked()
{
    if (!m_document)
        return;
    if (MainScreen* main = MainScreen::shared())
        main->presentShareSheet(m_document);
}

void PreviewViewController::openWith()
{
    // The Open In menu is anchored to the share button and does nothing before viewDidLoad has
    // created the controller.
    if (m_openInController)
        m_openInController->presentOpenInMenuFromBarButtonItem(m_shareButton, true);
}

void PreviewViewController::print()
{
    DocumentPrinter::print(m_document, this, this);
}

QWidget* PreviewViewController::printInteractionControllerParentWidget(platform::PrintInteractionController*)
{
    return viewIfLoaded();
}
