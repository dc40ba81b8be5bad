#pragma once

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include "DelegatePointer.h"
#include "foundation/Error.h"

class QPdfDocument;
class QPdfView;
class QWebEngineProfile;
class QWebEngineView;

namespace platform {

class WebView;

class WebViewDelegate
{
public:
    virtual ~WebViewDelegate() = default;
    virtual void webViewDidStartLoad(WebView* webView) { }
    virtual void webViewDidFinishLoad(WebView* webView) { }
    virtual void webViewDidFailLoadWithError(WebView* webView, const Error& error) { }
    // The engine cannot show what the view was asked to load (it would be
    // saved instead): the load ends without a page.
    virtual void webViewCannotShowContent(WebView* webView) { }
};

// A web view over Qt WebEngine that shows local files and web pages: images,
// text and HTML. A preview view (the first constructor) draws a local PDF's
// pages itself, at the screen's own pixel density, one below the other and
// as wide as the view; a PDF it cannot open goes to the engine's viewer.
// There each local file is shown alone, on an off-the-record profile of its
// own, without scripts: it reaches no other file and no network. It
// loads only file, http and https addresses (pages can't navigate anywhere
// else either). With scalesPageToFit a page wider than the view is zoomed out
// to fit its width.
class WebView : public QWidget
{
    Q_OBJECT
public:
    // NotShowable, or the code the page's load failed with.
    enum ErrorCode : int { NotShowable = 1 };
    static QString errorDomain(); // "WebView"

    explicit WebView(QWidget* parent = nullptr);
    // A view on the given profile (the browser's persistent one below)
    // instead of the off-the-record profile of previews.
    explicit WebView(QWebEngineProfile* profile, QWidget* parent = nullptr);
    ~WebView() override;

    // The web browser's profile: cookies, cache and site data kept on disk in
    // the application's data folder ("browser"); the same scheme limits.
    static QWebEngineProfile* browserProfile();

    // Sets the engine's switches before its first use: the browser sandbox is
    // turned off only when the process runs as root (where it can't start);
    // headless platforms also get software rendering. Called by the first
    // WebView; call it earlier (before the application object) to be sure.
    static void prepareEnvironment();
    // Whether a page may load this address.
    static bool isAllowedUrl(const QUrl& url);

    WebViewDelegate* delegate() const { return m_delegate.get(); }
    void setDelegate(WebViewDelegate* delegate) { m_delegate = delegate; }
    bool scalesPageToFit() const { return m_scalesPageToFit; }
    void setScalesPageToFit(bool scales) { m_scalesPageToFit = scales; }

    // Starts loading the address; one that isn't allowed fails at once
    // (start and fail are still both reported).
    void loadRequest(const QUrl& url);
    void stopLoading();
    void reload();
    bool isLoading() const { return m_loading; }
    QUrl url() const;
    qreal zoomFactor() const;

    // The engine's view (tests and script evaluation).
    QWebEngineView* engineView() const { return m_view; }
    // The view of the PDF shown, if one is; none while the engine shows the page.
    QPdfView* pdfView() const;

private:
    static QWebEngineProfile* profile();
    // A new profile that shows the local file `document` and nothing else.
    static QWebEngineProfile* documentProfile(const QUrl& document, QObject* parent);
    // Puts a new page on `profile` into the engine's view.
    void usePage(QWebEngineProfile* profile);
    // A preview's page for the address: a local file gets a profile of its
    // own, a web page the shared one.
    void confineTo(const QUrl& url);
    void loadStarted();
    void loadFinished();
    void fitToWidth();
    // Shows the file when it is a PDF that opens; false leaves it to the engine.
    bool showPdf(const QUrl& url);
    void showEnginePage();

    QWebEngineView* m_view = nullptr;
    bool m_drawsPdf = false; // a preview view
    QPdfDocument* m_pdf = nullptr;
    QPdfView* m_pdfView = nullptr;
    QUrl m_pdfUrl; // the PDF shown; empty while the engine shows the page
    QPointer<QWebEngineProfile> m_documentProfile; // the local file's own
    QUrl m_documentUrl;
    QMetaObject::Connection m_downloadRequests;
    DelegatePointer<WebViewDelegate> m_delegate;
    bool m_scalesPageToFit = false;
    bool m_loading = false;
};

inline QString errorDomainOf(WebView::ErrorCode)
{
    return WebView::errorDomain();
}

} // namespace platform
