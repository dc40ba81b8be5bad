/*
 * Before each test, SetUp resets the shared application and context and shows a 768×1024 window
 * whose navigation controller starts with a plain screen. pushPreview builds a preview for a file
 * and makes the fixture its web view's delegate. It then pushes the preview and waits for the next
 * load result. The delegate callbacks count finished and failed loads and pass each one on to the
 * preview. TearDown clears the print hook and destroys the window. It then flushes deferred
 * deletions and resets the same shared state again.
 */
#include "PreviewFixture.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPdfWriter>

#include "core/Context.h"
#include "document/Document.h"
#include "support/TestEnvironment.h"
#include "ui/Application.h"
#include "ui/PrintInteractionController.h"

namespace {
// The engine's first start, and its PDF viewer, are slow on a loaded machine.
constexpr int kLoadTimeoutMs = 120000;
} // namespace

void PreviewTest::SetUp()
{
    platform::Application::shared().reset();
    Context::setCurrent(nullptr);
    m_navigation = new platform::NavigationController(new platform::ViewController);
    m_window = std::make_unique<platform::Window>();
    m_window->resize(768, 1024);
    m_window->setRootViewController(m_navigation);
    m_window->makeKeyAndVisible();
}

void PreviewTest::TearDown()
{
    // The tests' hooks capture their own local counters by reference, so a hook left installed
    // would write to dead stack variables in a later test.
    platform::PrintInteractionController::setPanelHook({});
    m_window.reset();
    // Destroys objects queued with deleteLater by the window teardown now, before the shared
    // application is reset beneath them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    platform::Application::shared().reset();
    Context::setCurrent(nullptr);
}

PreviewViewController* PreviewTest::pushPreview(const QString& path)
{
    auto* preview = new PreviewViewController(std::make_shared<Document>(QUrl::fromLocalFile(path)));
    preview->setTitle(QUrl::fromLocalFile(path).fileName());
    preview->view(); // builds the web view, so its results can be watched
    // The fixture takes the delegate role so it can count results; the callbacks below forward
    // each one so the preview still sees it.
    preview->webView()->setDelegate(this);
    m_preview = preview;
    // The counters add up over the whole test, so the wait compares with the sum before this push:
    // a second push that starts at 1 waits for 2.
    const int before = m_finished + m_failed;
    m_navigation->pushViewController(preview, false);
    // EXPECT rather than ASSERT, so the preview is still returned after a timeout.
    EXPECT_TRUE(testsupport::waitFor([&] { return m_finished + m_failed > before; }, kLoadTimeoutMs))
        << "the preview did not finish loading " << path.toStdString();
    return preview;
}

QString PreviewTest::makePdf(const QString& path, int pages)
{
    QPdfWriter writer(path);
    writer.setTitle(QStringLiteral("Fixture"));
    QPainter painter(&writer);
    for (int page = 1; page <= pages; ++page) {
        // The writer starts with one page already open, so a new page is added only between pages:
        // 3 gives exactly 3 pages.
        if (page > 1)
            writer.newPage();
        painter.setFont(QFont(QStringLiteral("Sans"), 48));
        painter.drawText(QRect(0, 0, writer.width(), writer.height() / 4), Qt::AlignCenter,
            QStringLiteral("Page %1").arg(page));
    }
    // Finishes the file before the path is handed back to readers.
    painter.end();
    return path;
}

// The preview still hears about every load: it drives the spinner.
void PreviewTest::webViewDidStartLoad(platform::WebView* webView)
{
    // m_preview is a QPointer, so once the preview is destroyed, later callbacks are only counted.
    if (m_preview)
        m_preview->webViewDidStartLoad(webView);
}

void PreviewTest::webViewDidFinishLoad(platform::WebView* webView)
{
    ++m_finished;
    if (m_preview)
        m_preview->webViewDidFinishLoad(webView);
}

void PreviewTest::webViewDidFailLoadWithError(platform::WebView* webView, const platform::Error& error)
{
    ++m_failed;
    if (m_preview)
        m_preview->webViewDidFailLoadWithError(webView, error);
}
