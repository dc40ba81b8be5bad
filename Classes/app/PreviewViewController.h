#pragma once

#include <memory>

#include <QPointer>

#include "ui/PrintInteractionController.h"
#include "ui/ViewController.h"
#include "ui/WebView.h"

namespace platform {
class ActivityIndicatorView;
class BarButtonItem;
class DocumentInteractionController;
} // namespace platform
class Document;

// Shows a file that has no editor of its own in a web view (PDF, office
// files, HTML, pictures, text), read again each time the screen appears; a
// file the web view cannot show gets its name and size and a line saying so.
// Its share button opens the share sheet, whose Print and Open With come
// back here as the "Print" and "OpenWith" notifications, heard only while
// the screen is shown.
class PreviewViewController : public platform::ViewController,
                              public platform::WebViewDelegate,
                              public platform::PrintInteractionControllerDelegate
{
    Q_OBJECT
public:
    // Takes the editing context's document.
    explicit PreviewViewController(std::shared_ptr<Document> document, QObject* parent = nullptr);
    ~PreviewViewController() override;

    std::shared_ptr<Document> document() const { return m_document; }
    void setDocument(std::shared_ptr<Document> document);
    platform::WebView* webView() const { return m_webView; }
    platform::ActivityIndicatorView* activityIndicatorView() const;
    platform::BarButtonItem* shareButton() const;

    void actionClicked();
    void openWith();
    void print();

    void webViewDidStartLoad(platform::WebView* webView) override;
    void webViewDidFinishLoad(platform::WebView* webView) override;
    void webViewDidFailLoadWithError(platform::WebView* webView, const platform::Error& error) override;
    void webViewCannotShowContent(platform::WebView* webView) override;
    QWidget* printInteractionControllerParentWidget(
        platform::PrintInteractionController* controller) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeBackButtonBeforePage();
    bool isPdf() const;

    std::shared_ptr<Document> m_document;
    QPointer<platform::WebView> m_webView;
    QPointer<QWidget> m_cannotShowView;
    QPointer<QWidget> m_pageInput; // the engine's widget that takes the keys
    QPointer<platform::ActivityIndicatorView> m_spinner;
    QPointer<platform::BarButtonItem> m_shareButton;
    QPointer<platform::DocumentInteractionController> m_openInController;
};
