/*
 * Shows a cloud document's web page in a WebView that fills the root view, with a gray spinner
 * placed above its centre. The controller is the web view's delegate: the start of a load starts
 * the spinner, and a finish or a failure stops it. loadPreviewUrl refuses addresses other than
 * http and https and makes the view before loading.
 */
#include "WebPreviewViewController.h"

#include "foundation/Log.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/View.h"

WebPreviewViewController::WebPreviewViewController(QObject* parent)
    : platform::ViewController(parent)
{
}

WebPreviewViewController::~WebPreviewViewController()
{
    // Detaches as delegate before stopping the load, so no callback reaches a controller that is
    // being destroyed.
    if (m_webView) {
        m_webView->setDelegate(nullptr);
        m_webView->stopLoading();
    }
}

void WebPreviewViewController::loadView()
{
    auto* root = new platform::View;
    root->resize(320, 480);
    m_webView = new platform::WebView(root);
    m_webView->setGeometry(root->rect());
    platform::setAutoresizingMask(m_webView, platform::FlexibleSize);
    m_webView->setDelegate(this);
    m_webView->setScalesPageToFit(true);
    m_activityIndicatorView
        = new platform::ActivityIndicatorView(platform::ActivityIndicatorView::Style::Gray, root);
    // In the 320x480 root the 20-point spinner lands at (150, 218), 12 points above the true
    // centre; flexible margins keep it in place when the view resizes.
    m_activityIndicatorView->setGeometry(root->width() / 2 - 10, root->height() / 2 - 10 - 12, 20, 20);
    platform::setAutoresizingMask(m_activityIndicatorView, platform::FlexibleMargins);
    setView(root);
}

void WebPreviewViewController::loadPreviewUrl(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    // The scheme is compared lower-cased, so "HTTPS" passes; any other scheme is only logged.
    if (scheme != u"http" && scheme != u"https") {
        qCWarning(lcCloud) << "the document has no web page to preview";
        return;
    }
    // Makes the view through loadView when it does not exist yet, so m_webView is set before
    // loading.
    view();
    m_webView->loadRequest(url);
}

void WebPreviewViewController::webViewDidStartLoad(platform::WebView*)
{
    // The QPointer check keeps a callback from touching a spinner that is gone.
    if (m_activityIndicatorView)
        m_activityIndicatorView->startAnimating();
}

void WebPreviewViewController::webViewDidFinishLoad(platform::WebView*)
{
    if (m_activityIndicatorView)
        m_activityIndicatorView->stopAnimating();
}

void WebPreviewViewController::webViewDidFailLoadWithError(platform::WebView*, const platform::Error&)
{
    if (m_activityIndicatorView)
        m_activityIndicatorView->stopAnimating();
}
