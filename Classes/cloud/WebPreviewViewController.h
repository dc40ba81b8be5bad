#pragma once

#include <QPointer>
#include <QUrl>

#include "ui/ActivityIndicatorView.h"
#include "ui/ViewController.h"
#include "ui/WebView.h"

// A web view that shows a cloud document's web page, fitted to the view,
// with a spinner while it loads. Only http and https addresses are loaded.
class WebPreviewViewController : public platform::ViewController, public platform::WebViewDelegate
{
    Q_OBJECT
public:
    explicit WebPreviewViewController(QObject* parent = nullptr);
    ~WebPreviewViewController() override;

    // Loads the page (once the view is made, when it is not yet).
    void loadPreviewUrl(const QUrl& url);
    platform::WebView* webView() const { return m_webView; }
    platform::ActivityIndicatorView* activityIndicatorView() const { return m_activityIndicatorView; }

    void webViewDidStartLoad(platform::WebView* webView) override;
    void webViewDidFinishLoad(platform::WebView* webView) override;
    void webViewDidFailLoadWithError(platform::WebView* webView, const platform::Error& error) override;

protected:
    void loadView() override;

private:
    QPointer<platform::WebView> m_webView;
    QPointer<platform::ActivityIndicatorView> m_activityIndicatorView;
};
