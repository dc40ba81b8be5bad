#include "WebView.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPdfDocument>
#include <QPdfView>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWebEngineDownloadRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include "foundation/Log.h"
#include "foundation/StandardLocations.h"

namespace platform {

namespace {

constexpr qreal kMinimumZoom = 0.25; // the engine's own lower bound

bool isHeadless()
{
    const QString platform = QGuiApplication::instance() ? QGuiApplication::platformName()
                                                         : qEnvironmentVariable("QT_QPA_PLATFORM");
    return platform.startsWith(QLatin1String("offscreen")) || platform.startsWith(QLatin1String("minimal"));
}

void addChromiumFlag(QByteArray& flags, const QByteArray& flag)
{
    if (flags.split(' ').contains(flag))
        return;
    if (!flags.isEmpty())
        flags += ' ';
    flags += flag;
}

// The engine's own schemes (its PDF viewer is an extension page) and inline
// data stay usable inside a page; everything else outside file and http(s)
// is refused.
bool isAllowedSubresource(const QUrl& url)
{
    const QString scheme = url.scheme();
    return WebView::isAllowedUrl(url) || scheme == QLatin1String("data") || scheme == QLatin1String("blob")
        || scheme == QLatin1String("chrome-extension") || scheme == QLatin1String("chrome")
        || scheme == QLatin1String("qrc") || scheme == QLatin1String("about");
}

class SchemeInterceptor : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        if (!isAllowedSubresource(info.requestUrl())) {
            qCInfo(lcUi) << "Web view refused a request with the scheme" << info.requestUrl().scheme();
            info.block(true);
        }
    }
};

// A local document's own requests: the document itself, inline data and the
// engine's own pages; no other file and nothing from the network.
class DocumentInterceptor : public QWebEngineUrlRequestInterceptor
{
public:
    DocumentInterceptor(const QUrl& document, QObject* parent)
        : QWebEngineUrlRequestInterceptor(parent)
        , m_document(document.adjusted(kDocumentParts))
    {
    }

    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        const QUrl url = info.requestUrl();
        const QString scheme = url.scheme();
        const bool engineOwn = scheme == QLatin1String("data") || scheme == QLatin1String("blob")
            || scheme == QLatin1String("chrome-extension") || scheme == QLatin1String("chrome")
            || scheme == QLatin1String("qrc") || scheme == QLatin1String("about");
        if (engineOwn || url.adjusted(kDocumentParts) == m_document)
            return;
        qCInfo(lcUi) << "Web view refused a request of a shown file beyond itself, scheme" << scheme;
        info.block(true);
    }

private:
    static constexpr QUrl::FormattingOptions kDocumentParts
        = QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::NormalizePathSegments;
    QUrl m_document;
};

bool isPdfFile(const QUrl& url)
{
    return QFileInfo(url.toLocalFile()).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0;
}

class RestrictedPage : public QWebEnginePage
{
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        const bool allowed = isMainFrame
            ? WebView::isAllowedUrl(url) || url == QUrl(QStringLiteral("about:blank"))
            : isAllowedSubresource(url);
        if (!allowed)
            qCInfo(lcUi) << "Web view refused to navigate to the scheme" << url.scheme();
        return allowed;
    }
};

// Before main(): the engine's switches and the shared graphics contexts must
// be set before the application object exists.
void prepareWebEngineEnvironment()
{
    WebView::prepareEnvironment();
}
Q_CONSTRUCTOR_FUNCTION(prepareWebEngineEnvironment)

} // namespace

QString WebView::errorDomain()
{
    return QStringLiteral("WebView");
}

void WebView::prepareEnvironment()
{
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (geteuid() == 0) {
        // Chromium's sandbox refuses to run as root.
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        addChromiumFlag(flags, "--no-sandbox");
    }
    if (isHeadless()) {
        addChromiumFlag(flags, "--disable-gpu");
        addChromiumFlag(flags, "--disable-gpu-compositing");
    }
    if (!flags.isEmpty())
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    if (!QCoreApplication::instance())
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

bool WebView::isAllowedUrl(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid()
        && (scheme == QLatin1String("file") || scheme == QLatin1String("http")
            || scheme == QLatin1String("https"));
}

QWebEngineProfile* WebView::profile()
{
    static QPointer<QWebEngineProfile> shared;
    if (!shared) {
        prepareEnvironment();
        // Off the record: nothing of what is previewed is kept on disk.
        shared = new QWebEngineProfile(QCoreApplication::instance());
        shared->setUrlRequestInterceptor(new SchemeInterceptor(shared));
        QWebEngineSettings* settings = shared->settings();
        settings->setAttribute(QWebEngineSettings::PluginsEnabled, true);
        settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, true);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    }
    return shared;
}

QWebEngineProfile* WebView::documentProfile(const QUrl& document, QObject* parent)
{
    prepareEnvironment();
    // Off the record and the document's alone: no storage, cache or cookie
    // is shared with another document.
    auto* own = new QWebEngineProfile(parent);
    own->setUrlRequestInterceptor(new DocumentInterceptor(document, own));
    QWebEngineSettings* settings = own->settings();
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, true);
    settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, true);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
    settings->setAttribute(QWebEngineSettings::HyperlinkAuditingEnabled, false);
    settings->setAttribute(QWebEngineSettings::WebRTCPublicInterfacesOnly, true);
    // A document is shown, not run: its scripts could still reach the
    // network through WebRTC (TURN servers and the names of ICE servers),
    // which no request interceptor sees. The engine's own PDF viewer is a
    // page of scripts, and a PDF's contents are no script of the page.
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, isPdfFile(document));
    return own;
}

QWebEngineProfile* WebView::browserProfile()
{
    static QPointer<QWebEngineProfile> shared;
    if (!shared) {
        prepareEnvironment();
        shared = new QWebEngineProfile(QStringLiteral("browser"), QCoreApplication::instance());
        const QString folder = StandardLocations::dataFolder() + QStringLiteral("/browser");
        shared->setPersistentStoragePath(folder + QStringLiteral("/storage"));
        shared->setCachePath(folder + QStringLiteral("/cache"));
        shared->setUrlRequestInterceptor(new SchemeInterceptor(shared));
        QWebEngineSettings* settings = shared->settings();
        settings->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    }
    return shared;
}

WebView::WebView(QWidget* parent)
    : WebView(profile(), parent)
{
    // The engine's PDF viewer is a browser page of its own: at two pixels a
    // point (a high-density screen, or QT_SCALE_FACTOR=2) it took five times
    // as long as at one to show the first page (12 s against 2.3 s, a
    // 2048x1536 X screen).
    m_drawsPdf = true;
}

WebView::WebView(QWebEngineProfile* profile, QWidget* parent)
    : QWidget(parent)
{
    prepareEnvironment();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new QWebEngineView(this);
    layout->addWidget(m_view);
    usePage(profile);
}

void WebView::usePage(QWebEngineProfile* profile)
{
    // The view deletes the page it replaces (its child).
    m_view->setPage(new RestrictedPage(profile, m_view));
    // A download request for this view's page: the engine has no way to show
    // the content. Nothing is saved unless the profile's owner accepts it.
    disconnect(m_downloadRequests);
    m_downloadRequests = connect(
        profile, &QWebEngineProfile::downloadRequested, this, [this](QWebEngineDownloadRequest* request) {
            if (request->page() != m_view->page())
                return;
            if (auto* delegate = m_delegate.get())
                delegate->webViewCannotShowContent(this);
        });
    connect(m_view->page(), &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        switch (info.status()) {
        case QWebEngineLoadingInfo::LoadStartedStatus:
            loadStarted();
            break;
        case QWebEngineLoadingInfo::LoadSucceededStatus:
            loadFinished();
            break;
        case QWebEngineLoadingInfo::LoadStoppedStatus:
        case QWebEngineLoadingInfo::LoadFailedStatus:
            if (!m_loading)
                break;
            m_loading = false;
            if (auto* delegate = m_delegate.get()) {
                delegate->webViewDidFailLoadWithError(this,
                    Error {ErrorCode(info.errorCode()),
                        info.status() == QWebEngineLoadingInfo::LoadStoppedStatus
                            ? QStringLiteral("cancelled")
                            : info.errorString()});
            }
            break;
        }
    });
}

void WebView::confineTo(const QUrl& url)
{
    if (url.isLocalFile() && m_documentProfile && m_documentUrl == url)
        return;
    QPointer<QWebEngineProfile> previous = m_documentProfile;
    if (url.isLocalFile()) {
        m_documentProfile = documentProfile(url, this);
        m_documentUrl = url;
        usePage(m_documentProfile);
    } else if (previous) {
        // A web page (a cloud document's) is no file of the user's.
        m_documentProfile = nullptr;
        m_documentUrl.clear();
        usePage(profile());
    }
    // Its page went with usePage().
    if (previous)
        previous->deleteLater();
}

WebView::~WebView()
{
    m_delegate = nullptr;
    if (m_view)
        m_view->page()->triggerAction(QWebEnginePage::Stop);
}

void WebView::loadRequest(const QUrl& url)
{
    if (!isAllowedUrl(url)) {
        qCInfo(lcUi) << "Web view refused to load the scheme" << url.scheme();
        if (auto* delegate = m_delegate.get())
            delegate->webViewDidStartLoad(this);
        if (auto* delegate = m_delegate.get())
            delegate->webViewDidFailLoadWithError(
                this, Error {NotShowable, QStringLiteral("Only local files and web pages can be shown.")});
        return;
    }
    if (m_drawsPdf && showPdf(url))
        return;
    showEnginePage();
    if (m_drawsPdf)
        confineTo(url);
    m_view->setZoomFactor(1.0);
    m_view->load(url);
}

bool WebView::showPdf(const QUrl& url)
{
    if (!url.isLocalFile()
        || QFileInfo(url.toLocalFile()).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) != 0)
        return false;
    if (!m_pdfView) {
        m_pdf = new QPdfDocument(this);
        m_pdfView = new QPdfView(this);
        m_pdfView->setObjectName(QStringLiteral("pdfView"));
        m_pdfView->setPageMode(QPdfView::PageMode::MultiPage);
        m_pdfView->setZoomMode(QPdfView::ZoomMode::FitToWidth);
        m_pdfView->hide();
        layout()->addWidget(m_pdfView);
    }
    // The view draws each page as it comes into sight, for the window's pixel
    // density.
    m_pdfView->setDocument(nullptr);
    if (m_pdf->load(url.toLocalFile()) != QPdfDocument::Error::None || m_pdf->pageCount() < 1) {
        // One with a password, or one pdfium can't read: the engine's viewer
        // asks for the password or says what is wrong.
        qCInfo(lcUi) << "Web view leaves a PDF it cannot open to the engine:" << m_pdf->status();
        m_pdf->close();
        return false;
    }
    m_view->stop();
    m_view->hide();
    m_pdfView->setDocument(m_pdf);
    m_pdfView->verticalScrollBar()->setValue(0);
    m_pdfView->show();
    m_pdfUrl = url;
    loadStarted();
    loadFinished();
    return true;
}

void WebView::showEnginePage()
{
    if (m_pdfUrl.isEmpty())
        return;
    m_pdfUrl.clear();
    m_pdfView->hide();
    m_pdfView->setDocument(nullptr);
    m_pdf->close();
    m_view->show();
}

QPdfView* WebView::pdfView() const
{
    return m_pdfUrl.isEmpty() ? nullptr : m_pdfView;
}

void WebView::stopLoading()
{
    m_view->stop();
}

void WebView::reload()
{
    if (!m_pdfUrl.isEmpty())
        loadRequest(m_pdfUrl);
    else
        m_view->reload();
}

QUrl WebView::url() const
{
    return m_pdfUrl.isEmpty() ? m_view->url() : m_pdfUrl;
}

qreal WebView::zoomFactor() const
{
    return m_pdfUrl.isEmpty() ? m_view->zoomFactor() : m_pdfView->zoomFactor();
}

void WebView::loadStarted()
{
    m_loading = true;
    if (auto* delegate = m_delegate.get())
        delegate->webViewDidStartLoad(this);
}

void WebView::loadFinished()
{
    if (!m_loading)
        return;
    m_loading = false;
    if (m_scalesPageToFit && m_pdfUrl.isEmpty())
        fitToWidth();
    if (auto* delegate = m_delegate.get())
        delegate->webViewDidFinishLoad(this);
}

void WebView::fitToWidth()
{
    const qreal zoom = m_view->zoomFactor();
    const qreal contentWidth = m_view->page()->contentsSize().width() / (zoom > 0 ? zoom : 1.0);
    if (contentWidth <= 0 || width() <= 0)
        return;
    const qreal fit = qreal(width()) / contentWidth;
    m_view->setZoomFactor(fit < 1.0 ? qMax(fit, kMinimumZoom) : 1.0);
}

} // namespace platform
