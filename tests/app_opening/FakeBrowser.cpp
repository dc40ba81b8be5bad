/*
 * Test support for opening files. FakeBrowser turns a tap into a File for the joined path and
 * hands it to its DocumentOpener. BrowserTest builds a shown window with a navigation controller
 * rooted at the browser before each test, and tears it down after. settle, which tests call after
 * each action, drains the document queue and the main thread's events together, and
 * saveAsWithTheSaveRow drives the Save As screen by the same polling.
 */
#include "FakeBrowser.h"

#include <QCoreApplication>
#include <QLineEdit>

#include "core/Context.h"
#include "core/File.h"
#include "core_ui/FilePropertyViewController.h"
#include "core_ui/PropertyTable.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Paths.h"
#include "support/TestEnvironment.h"
#include "ui/AlertView.h"
#include "ui/Application.h"

FakeBrowser::FakeBrowser(const QString& directoryPath)
    : m_directoryPath(directoryPath)
    , m_opener(new DocumentOpener(this, this))
{
    // Parented to the browser's view; m_spinner is a QPointer, so it reads null if that view
    // deletes it.
    m_spinner = new platform::ActivityIndicatorView(platform::ActivityIndicatorView::Style::Gray, view());
}

void FakeBrowser::tap(const QString& name, bool downloaded)
{
    File item(platform::Paths::join(m_directoryPath, name));
    // Tests pass false to mimic an item not yet downloaded.
    item.setIsDownloaded(downloaded);
    m_opener->didSelectItem(name, item);
}

void BrowserTest::SetUp()
{
    DocumentScreens::registerStandardScreens();
    // Shared application state and the current context are reset on both sides of each test, so
    // one test's document cannot reach the next.
    platform::Application::shared().reset();
    Context::setCurrent(nullptr);
    m_folder = testsupport::documentsFolder();
    m_browser = new FakeBrowser(m_folder);
    m_navigation = new platform::NavigationController(m_browser);
    m_window = std::make_unique<platform::Window>();
    m_window->resize(768, 1024);
    m_window->setRootViewController(m_navigation);
    m_window->makeKeyAndVisible();
}

void BrowserTest::TearDown()
{
    settle();
    // Alerts are answered before the window goes, so none outlive it.
    for (platform::AlertView* alert : platform::AlertView::visibleAlerts())
        alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex());
    m_window.reset();
    // Objects released with deleteLater are destroyed now, before the next test starts.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    platform::Application::shared().reset();
    Context::setCurrent(nullptr);
}

void BrowserTest::settle()
{
    // Three rounds, since queue work can post main-thread events that in turn queue more work; one
    // pass could stop between them.
    for (int round = 0; round < 3; ++round) {
        Context::iCloudQueue().waitUntilIdle();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
    }
}

bool BrowserTest::saveAsWithTheSaveRow(platform::ViewController* editor, const QString& name)
{
    auto* property = qobject_cast<FilePropertyViewController*>(top());
    if (!property)
        return false;
    // Only a null name keeps the proposal; an empty non-null one clears the field.
    if (!name.isNull())
        property->nameField()->setText(name);
    property->propertiesTable()->selectRow(1, 0); // Save
    // Polled with settle in between, until the editor is back on top or waitFor gives up.
    return testsupport::waitFor([&] {
        settle();
        return top() == editor;
    });
}
