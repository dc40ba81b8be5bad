#pragma once

#include <memory>

#include <QPointer>
#include <QString>

#include <gtest/gtest.h>

#include "app/PreviewViewController.h"
#include "ui/NavigationController.h"
#include "ui/Window.h"

// A shown main window with a navigation controller, into which previews of
// files are pushed; counts the load results of each preview's web view.
class PreviewTest : public ::testing::Test, public platform::WebViewDelegate
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Pushes a preview of the file as the editing context's document and
    // waits until its web view has finished (or failed) loading.
    PreviewViewController* pushPreview(const QString& path);
    // A PDF of `pages` pages, each with its number written on it.
    static QString makePdf(const QString& path, int pages);

    void webViewDidStartLoad(platform::WebView* webView) override;
    void webViewDidFinishLoad(platform::WebView* webView) override;
    void webViewDidFailLoadWithError(platform::WebView* webView, const platform::Error& error) override;

    int m_finished = 0;
    int m_failed = 0;
    QPointer<PreviewViewController> m_preview;
    QPointer<platform::NavigationController> m_navigation;
    std::unique_ptr<platform::Window> m_window;
};
