// The preview offscreen: a text file in a real web engine, a PDF drawn by
// the view itself, and the share sheet's "Print" heard only while the
// preview is shown.
#include <QDir>
#include <QPdfDocument>
#include <QPdfView>
#include <QPrinter>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "PreviewFixture.h"
#include "foundation/NotificationCenter.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/PrintInteractionController.h"

namespace {

QVariant evaluate(platform::WebView* webView, const QString& script)
{
    QVariant result;
    bool done = false;
    webView->engineView()->page()->runJavaScript(script, [&](const QVariant& value) {
        result = value;
        done = true;
    });
    testsupport::waitFor([&] { return done; }, 60000);
    return result;
}

TEST_F(PreviewTest, ShowsATextFileAndAPdf)
{
    const QString text = testfiles::makeFile(
        testsupport::documentsFolder(), QStringLiteral("notes.txt"), "Plain words for the preview.\n");
    PreviewViewController* preview = pushPreview(text);
    EXPECT_EQ(m_failed, 0);
    EXPECT_FALSE(preview->activityIndicatorView()->isAnimating());
    EXPECT_EQ(preview->title(), QStringLiteral("notes.txt"));
    EXPECT_TRUE(evaluate(preview->webView(), QStringLiteral("document.body.innerText"))
                    .toString()
                    .contains(QStringLiteral("Plain words for the preview.")));

    const QString pdf
        = makePdf(QDir(testsupport::documentsFolder()).filePath(QStringLiteral("pages.pdf")), 2);
    preview = pushPreview(pdf);
    EXPECT_EQ(m_failed, 0);
    EXPECT_FALSE(preview->activityIndicatorView()->isAnimating());
    // Its pages are drawn by the view itself, in place of the engine's page.
    QPdfView* pages = preview->webView()->pdfView();
    ASSERT_TRUE(pages);
    EXPECT_TRUE(pages->isVisible());
    EXPECT_FALSE(preview->webView()->engineView()->isVisible());
    EXPECT_EQ(pages->document()->pageCount(), 2);
    EXPECT_EQ(preview->webView()->url(), QUrl::fromLocalFile(pdf));
}

TEST_F(PreviewTest, PrintIsHeardOnlyWhileThePreviewIsShown)
{
    int panels = 0;
    platform::PrintInteractionController::setPanelHook([&](QPrinter&) {
        ++panels;
        return false; // the user closes the panel
    });
    const QString file = testfiles::makeFile(testsupport::documentsFolder(), QStringLiteral("a.txt"), "text");
    pushPreview(file);

    platform::NotificationCenter::defaultCenter().post(QStringLiteral("Print"));
    EXPECT_EQ(panels, 1);

    // Another screen covers the preview.
    m_navigation->pushViewController(new platform::ViewController, false);
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("Print"));
    EXPECT_EQ(panels, 1);

    // Back on screen, it listens again (and loads the file anew).
    const int loads = m_finished + m_failed;
    m_navigation->popViewController(false);
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("Print"));
    EXPECT_EQ(panels, 2);
    EXPECT_TRUE(testsupport::waitFor([&] { return m_finished + m_failed > loads; }, 120000));
}

} // namespace
